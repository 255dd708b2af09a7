# What Debian asks of every package beyond its files: a copyright file in the
# machine-readable format and a changelog, both in /usr/share/doc/<package>/,
# and the control fields. Used by package.cmake, for Linux builds only.
#
# quenvar_debian_package(COMPONENT PACKAGE SECTION s SUMMARY s DESCRIPTION s
#                        [DEPENDS s] [SUGGESTS s] [SHARED_LIBRARY] [PYTHON_MODULES])
# makes the install component COMPONENT the Debian package PACKAGE (a CPack
# component group of that name), adding its copyright and changelog as the
# component COMPONENT_debian, which a plain `cmake --install` leaves out.
# DEPENDS is added to what dpkg-shlibdeps finds; SUGGESTS names packages that
# some of its files need and the rest does without; SHARED_LIBRARY gives the
# package the ldconfig trigger that a package of a shared library needs, and
# PYTHON_MODULES the scripts that compile its Python modules on install and
# clean them on removal.

set(QUENVAR_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
set(QUENVAR_MAINTAINER "The Quenvar Developers <maintainers@quenvar.example>")

# debian/copyright, from LICENSE: its copyright line, and its text as the
# licence paragraph (Debian's name of this licence is Expat).
function(quenvar_write_debian_copyright)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/LICENSE)
    if(NOT license MATCHES "^MIT License\n+Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
        message(FATAL_ERROR "LICENSE is not the MIT licence text with one copyright line")
    endif()
    set(holders "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_2}")
    # Paragraph lines begin with a blank; an empty line is written " .".
    string(REPLACE "\n" "\n " text " ${text}")
    string(REPLACE "\n \n" "\n .\n" text "${text}")
    file(WRITE ${QUENVAR_DEBIAN_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quenvar
Upstream-Contact: ${QUENVAR_MAINTAINER}

Files: *
Copyright: ${holders}
License: Expat

License: Expat
${text}
")
endfunction()

# debian/changelog.gz: one entry for this version, dated when the build was
# configured (or at SOURCE_DATE_EPOCH, for a reproducible package).
function(quenvar_write_debian_changelog)
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    file(WRITE ${QUENVAR_DEBIAN_DIR}/changelog
"quenvar (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}: the quenvar program, the shared and static
    libraries, and their development files.

 -- ${QUENVAR_MAINTAINER}  ${date}
")
    quenvar_gzip(${QUENVAR_DEBIAN_DIR}/changelog ${QUENVAR_DEBIAN_DIR}/changelog.gz)
endfunction()

quenvar_write_debian_copyright()
quenvar_write_debian_changelog()
# dpkg runs ldconfig once after all packages that activate this trigger.
file(WRITE ${QUENVAR_DEBIAN_DIR}/triggers "activate-noawait ldconfig\n")

# The maintainer scripts of a package of Python modules, as Debian's own have
# them: postinst byte-compiles the package's modules for the Python 3
# versions installed, prerm removes what was compiled (then, or by an import
# as root), so that removing the package leaves no folder of it behind. Each
# is guarded as Debian's helpers write them: py3compile and py3clean may be
# missing while the package is being unpacked or half removed. Sets out_var
# to the scripts' paths.
function(quenvar_write_python_maintainer_scripts out_var package)
    set(dir ${QUENVAR_DEBIAN_DIR}/${package})
    # The package's folder of modules (the packages' prefix is /usr).
    set(modules /usr/${QUENVAR_PYTHON_INSTALL_DIR}/quenvar)
    file(WRITE ${dir}/postinst
"#!/bin/sh
set -e

if command -v py3compile >/dev/null 2>&1; then
	py3compile -p ${package}
fi
")
    file(WRITE ${dir}/prerm
"#!/bin/sh
set -e

if command -v py3clean >/dev/null 2>&1; then
	py3clean -p ${package}
else
	dpkg -L ${package} | sed -n 's,^\\(.*\\)/\\([^/]*\\)\\.py$,\\1/__pycache__/\\2,p' | while read -r stem; do
		rm -f \"$stem\".*.pyc
	done
	[ ! -d ${modules} ] || find ${modules} -depth -type d -name __pycache__ -empty -delete
fi
")
    set(${out_var} ${dir}/postinst ${dir}/prerm PARENT_SCOPE)
endfunction()

function(quenvar_debian_package component package)
    cmake_parse_arguments(PARSE_ARGV 2 arg "SHARED_LIBRARY;PYTHON_MODULES" "SECTION;SUMMARY;DESCRIPTION;DEPENDS;SUGGESTS" "")
    install(FILES ${QUENVAR_DEBIAN_DIR}/copyright ${QUENVAR_DEBIAN_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
        COMPONENT ${component}_debian EXCLUDE_FROM_ALL)

    string(TOUPPER ${component} component_var)
    string(TOUPPER ${package} package_var)
    set(CPACK_COMPONENT_${component_var}_GROUP ${package} PARENT_SCOPE)
    set(CPACK_COMPONENT_${component_var}_DEBIAN_GROUP ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${package_var}_PACKAGE_NAME ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${package_var}_FILE_NAME DEB-DEFAULT PARENT_SCOPE)
    set(CPACK_DEBIAN_${package_var}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
    # The first line is the synopsis; CPack indents the others and writes an
    # empty one as " .".
    string(STRIP "${arg_DESCRIPTION}" description)
    set(CPACK_DEBIAN_${package_var}_DESCRIPTION "${arg_SUMMARY}\n${description}" PARENT_SCOPE)
    if(arg_DEPENDS)
        set(CPACK_DEBIAN_${package_var}_PACKAGE_DEPENDS "${arg_DEPENDS}" PARENT_SCOPE)
    endif()
    if(arg_SUGGESTS)
        set(CPACK_DEBIAN_${package_var}_PACKAGE_SUGGESTS "${arg_SUGGESTS}" PARENT_SCOPE)
    endif()
    if(arg_SHARED_LIBRARY)
        set(CPACK_DEBIAN_${package_var}_PACKAGE_CONTROL_EXTRA ${QUENVAR_DEBIAN_DIR}/triggers PARENT_SCOPE)
        set(CPACK_DEBIAN_${package_var}_PACKAGE_CONTROL_STRICT_PERMISSION ON PARENT_SCOPE)
    endif()
    if(arg_PYTHON_MODULES)
        quenvar_write_python_maintainer_scripts(scripts ${package})
        set(CPACK_DEBIAN_${package_var}_PACKAGE_CONTROL_EXTRA ${scripts} PARENT_SCOPE)
        set(CPACK_DEBIAN_${package_var}_PACKAGE_CONTROL_STRICT_PERMISSION ON PARENT_SCOPE)
    endif()
    set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} ${component}_debian PARENT_SCOPE)
endfunction()
