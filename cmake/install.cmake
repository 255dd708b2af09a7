# What `cmake --install` puts in place, and the release packages built from
# it. Included once, at the end of the top CMakeLists.txt, when every target
# exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUENVAR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quenvar)
set(QUENVAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quenvar)
set(QUENVAR_PUBLIC_HEADERS
    ${PROJECT_SOURCE_DIR}/hash/include/quenvar/hash.h
    ${PROJECT_SOURCE_DIR}/capi/include/quenvar/quenvar.h
    ${PROJECT_SOURCE_DIR}/encode/include/quenvar/encode.h)

# Installed consumers find the headers under <prefix>/include/quenvar; the
# headers use inline variables, so they need C++17 at least.
target_include_directories(quenvar_lib PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(quenvar_lib INTERFACE cxx_std_17)

# The flags a C program needs beside -lquenvar: the static library is C++, so
# its runtime (libstdc++ or libc++, libm) must come in by name. The C runtime
# and the compiler's own support libraries are linked by any C driver anyway.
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
    install(FILES ${PROJECT_BINARY_DIR}/quenvar.pc DESTINATION ${pc_dir})
endfunction()

function(quenvar_write_cmake_package)
    install(TARGETS quenvar_lib EXPORT QuenvarTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(EXPORT QuenvarTargets NAMESPACE Quenvar:: DESTINATION ${QUENVAR_CMAKE_DIR})
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuenvarConfig.cmake.in
        ${PROJECT_BINARY_DIR}/QuenvarConfig.cmake
        INSTALL_DESTINATION ${QUENVAR_CMAKE_DIR})
    write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuenvarConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
    install(FILES ${PROJECT_BINARY_DIR}/QuenvarConfig.cmake ${PROJECT_BINARY_DIR}/QuenvarConfigVersion.cmake
        DESTINATION ${QUENVAR_CMAKE_DIR})
endfunction()

if(WIN32)
    # The Windows release is a folder to unpack and run: the program and the
    # two texts beside it.
    if(TARGET quenvar)
        install(TARGETS quenvar RUNTIME DESTINATION .)
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
    if(TARGET quenvar)
        install(TARGETS quenvar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    install(FILES ${PROJECT_SOURCE_DIR}/app/quenvar.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QUENVAR_DOC_DIR})
    install(FILES ${QUENVAR_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quenvar)
    quenvar_write_cmake_package()
    quenvar_write_pkg_config()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
