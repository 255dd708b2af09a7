# Release packages, both in packages/ of the build tree.
#
# Linux: `cpack -G DEB` makes one Debian package of each install component
# (cmake/install.cmake), each file named NAME_VERSION_ARCH.deb:
#   quenvar         program      the program and its manual page
#   libquenvar2     library      libquenvar.so.2
#   libquenvar-dev  development  headers, libquenvar.a, libquenvar.so, the
#                                CMake package and quenvar.pc
# The program links the archive, so quenvar needs no libquenvar2; the
# development files need the shared library of exactly their version.
#
# Windows: `cpack -G ZIP` in a Windows build tree makes a .zip of
# quenvar.exe, stripped, with README.txt and LICENSE.txt:
# quenvar-VERSION-win64.zip from the 64-bit build, quenvar-VERSION-win32.zip
# from the 32-bit one.
set(CPACK_PACKAGE_NAME quenvar)
set(CPACK_PACKAGE_VENDOR "The Quenvar Developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
# Programs and shared libraries without their symbol tables and debug sections.
set(CPACK_STRIP_FILES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_PACKAGE_FILE_NAME quenvar-${PROJECT_VERSION}-win64)
    else()
        set(CPACK_PACKAGE_FILE_NAME quenvar-${PROJECT_VERSION}-win32)
    endif()
    set(CPACK_COMPONENTS_ALL program)
    include(CPack)
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENVAR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE quenvar)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Each package's run-time needs come from its own links (the C++ runtime, the
# C library); a shared library's users depend on a version at least as new.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Each package's description carries its own synopsis line, not the project's.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_options.cmake)
set(CPACK_COMPONENTS_ALL "")

set(library_package libquenvar${PROJECT_VERSION_MAJOR})
quenvar_debian_package(program quenvar SECTION utils
    SUMMARY "compute and check 384-bit message digests"
    DESCRIPTION [[
quenvar prints the 384-bit (48-byte) digest of files or of standard input,
computed by a byte-wise hash function of its own, in hexadecimal, Base64 or
Base85, one line per file, and checks such lists of digests.

It digests many files at once, on worker threads, and whole directory trees,
shows its progress on a terminal, and has options for scripts. A self-test
checks the hash function's tables and known answers, and a stress test
reports collisions and how evenly the digest bytes occur.]])
if(TARGET quenvar_shared)
    quenvar_debian_package(library ${library_package} SECTION libs SHARED_LIBRARY
        SUMMARY "384-bit byte-wise message digest library"
        DESCRIPTION [[
The shared library of the Quenvar digest, a 384-bit (48-byte) message digest
computed by a byte-wise hash function of its own: incremental and one-shot
digests, the text forms of a digest (hexadecimal, Base64, Base85) and reading
them back.

Its C interface needs no allocation and reports misuse by result codes, so
it can be called from any language's foreign-function interface; a C++
interface stands beside it.]])
endif()
quenvar_debian_package(development libquenvar-dev SECTION libdevel
    DEPENDS "${library_package} (= ${PROJECT_VERSION})"
    SUMMARY "384-bit byte-wise message digest library (development files)"
    DESCRIPTION [[
The files for building programs that use the Quenvar digest library: the
headers of its C and C++ interfaces, the static library, a CMake package
(find_package(Quenvar)) and a pkg-config file (quenvar).]])

# A Python module, once the tree builds one (the target quenvar_python,
# installed as the component python under lib/python3/dist-packages): the
# package python3-quenvar, for the Python 3 version it was built for. The
# module links the archive, as the program does, so it needs no libquenvar2.
# Only quenvar.cluster needs Dask's distributed, and says so when it is
# missing: a suggestion, not a dependency.
if(TARGET quenvar_python)
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
    quenvar_debian_package(python python3-quenvar SECTION python PYTHON_MODULES
        DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})"
        SUGGESTS python3-distributed
        SUMMARY "384-bit byte-wise message digest (Python 3 module)"
        DESCRIPTION [[
The Quenvar digest for Python 3: incremental and one-shot digests of a
384-bit byte-wise hash function, the text forms of a digest (hexadecimal,
Base64, Base85) and reading them back.

With Dask's distributed (python3-distributed), quenvar.cluster digests and
checks file sets on the workers of a cluster, with the program's output.]])
endif()

include(CPack)
