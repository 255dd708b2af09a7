# Release packages: `cpack -G DEB` in a Linux build tree gives a .deb of
# everything the install puts in place; `cpack -G ZIP` in the Windows build
# tree gives a .zip of quenvar.exe, README.md and LICENSE.
set(CPACK_PACKAGE_NAME quenvar)
set(CPACK_PACKAGE_VENDOR "The Quenvar Developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME quenvar-${PROJECT_VERSION}-windows-x86)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quenvar Developers")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # The summary above is the synopsis line; CPack indents these lines.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "The quenvar program prints the 384-bit digest of files or standard input\nin hexadecimal, Base64 or Base85, checks lists of digests, and runs a\nself-test and a stress test. The package also holds the static C and C++\nlibrary, its headers, a CMake package and a pkg-config file.")
    # The package's run-time needs come from the program's own links.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
