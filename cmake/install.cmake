# What `cmake --install` puts in place, and the release packages built from
# it. Included once, at the end of the top CMakeLists.txt, when every target
# exists.
#
# Every rule names its install component, the unit that the packages are made
# of (cmake/package.cmake):
#   program      the program and its manual page, with README and LICENSE
#   library      the shared library libquenvar.so.2 (its real file and the
#                SONAME link)
#   development  headers, libquenvar.so, libquenvar.a, the CMake package and
#                the pkg-config file
#   python       the Python package, where it is built (python/CMakeLists.txt)
# `cmake --install` without --component installs all of them.

# A multiarch system (Debian and its derivatives) keeps libraries in
# lib/<triplet> under any prefix, which is where its packages need them under
# /usr; -DCMAKE_INSTALL_LIBDIR=lib chooses otherwise.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT WIN32)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUENVAR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quenvar)
set(QUENVAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quenvar)
set(QUENVAR_PUBLIC_HEADERS
    ${PROJECT_SOURCE_DIR}/hash/include/quenvar/hash.h
    ${PROJECT_SOURCE_DIR}/hash/include/quenvar/engine.h
    ${PROJECT_SOURCE_DIR}/encode/include/quenvar/encode.h
    ${PROJECT_SOURCE_DIR}/encode/include/quenvar/list.h
    ${PROJECT_SOURCE_DIR}/capi/include/quenvar/quenvar.h
    ${QUENVAR_GENERATED_HEADERS})
set(QUENVAR_LIBRARIES quenvar_lib)
if(TARGET quenvar_shared)
    list(APPEND QUENVAR_LIBRARIES quenvar_shared)
endif()

# Installed consumers find the headers under <prefix>/include/quenvar; the C++
# headers take spans, so they need C++20 (the C header needs only C99).
foreach(library IN LISTS QUENVAR_LIBRARIES)
    target_include_directories(${library} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${library} INTERFACE cxx_std_20)
endforeach()

# The C++ runtime that a program linking the archive must link by name when
# its linker driver is not the C++ compiler's (libstdc++ or libc++, libm). The
# C runtime and the compiler's own support libraries come with any driver.
function(quenvar_cxx_runtime_flags out_var)
    set(flags "")
    foreach(library IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
        if(library MATCHES "^(c|gcc|gcc_s|gcc_eh|clang_rt.*)$" OR library MATCHES "^-" OR IS_ABSOLUTE "${library}")
            continue()
        endif()
        list(APPEND flags "-l${library}")
    endforeach()
    list(REMOVE_DUPLICATES flags)
    list(JOIN flags " " flags)
    set(${out_var} "${flags}" PARENT_SCOPE)
endfunction()

# quenvar.pc finds its prefix from its own place, so the same file serves an
# install anywhere (a temporary prefix, /usr/local, a package under /usr).
function(quenvar_write_pkg_config)
    set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
        set(QUENVAR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
        set(QUENVAR_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
        set(QUENVAR_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
    else()
        file(RELATIVE_PATH up "/root/${pc_dir}" "/root")
        string(REGEX REPLACE "/$" "" up "${up}")
        set(QUENVAR_PC_PREFIX "\${pcfiledir}/${up}")
        set(QUENVAR_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
        set(QUENVAR_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
    endif()
    quenvar_cxx_runtime_flags(QUENVAR_PC_RUNTIME_LIBS)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/quenvar.pc.in ${PROJECT_BINARY_DIR}/quenvar.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/quenvar.pc DESTINATION ${pc_dir} COMPONENT development)
endfunction()

# One export file for each library, so that the package offers whichever of
# the two is installed; QuenvarConfig.cmake makes Quenvar::quenvar of them.
function(quenvar_write_cmake_package)
    install(TARGETS quenvar_lib EXPORT QuenvarStaticTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
    install(EXPORT QuenvarStaticTargets NAMESPACE Quenvar:: DESTINATION ${QUENVAR_CMAKE_DIR}
        COMPONENT development)
    if(TARGET quenvar_shared)
        install(TARGETS quenvar_shared EXPORT QuenvarSharedTargets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
        install(EXPORT QuenvarSharedTargets NAMESPACE Quenvar:: DESTINATION ${QUENVAR_CMAKE_DIR}
            COMPONENT development)
    endif()
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuenvarConfig.cmake.in
        ${PROJECT_BINARY_DIR}/QuenvarConfig.cmake
        INSTALL_DESTINATION ${QUENVAR_CMAKE_DIR})
    # find_package(quenvar) looks for quenvar-config.cmake and its version
    # file (the folder's name it matches in any case).
    foreach(version_file IN ITEMS QuenvarConfigVersion.cmake quenvar-config-version.cmake)
        write_basic_package_version_file(${PROJECT_BINARY_DIR}/${version_file} COMPATIBILITY SameMajorVersion)
    endforeach()
    install(FILES ${PROJECT_BINARY_DIR}/QuenvarConfig.cmake ${PROJECT_BINARY_DIR}/QuenvarConfigVersion.cmake
        ${PROJECT_SOURCE_DIR}/cmake/quenvar-config.cmake ${PROJECT_BINARY_DIR}/quenvar-config-version.cmake
        DESTINATION ${QUENVAR_CMAKE_DIR} COMPONENT development)
endfunction()

# A text file with CR LF line ends, as Windows users' editors expect, from
# one kept with LF; @VERSION@ in it becomes the project's version.
function(quenvar_write_crlf source destination)
    file(READ ${source} text)
    string(REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${destination} "${text}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

# A file compressed as man-db and Debian's documentation rules want it: -9,
# and -n keeps the name and the time out, so that the same text gives the
# same bytes. Written when the build is configured, again whenever the source
# changes.
function(quenvar_gzip source destination)
    find_program(QUENVAR_GZIP gzip REQUIRED)
    execute_process(COMMAND ${QUENVAR_GZIP} -9 -n -c ${source}
        OUTPUT_FILE ${destination} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip ${source}: ${status}")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

if(WIN32)
    # The Windows release is a folder to unpack and run: the program and the
    # two texts beside it, for a Windows user.
    if(TARGET quenvar)
        install(TARGETS quenvar RUNTIME DESTINATION . COMPONENT program)
    endif()
    quenvar_write_crlf(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt ${PROJECT_BINARY_DIR}/README.txt)
    quenvar_write_crlf(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .
        COMPONENT program)
else()
    if(TARGET quenvar)
        install(TARGETS quenvar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
    endif()
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
    quenvar_gzip(${PROJECT_SOURCE_DIR}/app/quenvar.1 ${PROJECT_BINARY_DIR}/man/quenvar.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/quenvar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QUENVAR_DOC_DIR}
        COMPONENT program)
    install(FILES ${QUENVAR_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quenvar
        COMPONENT development)
    quenvar_write_cmake_package()
    quenvar_write_pkg_config()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
