# Cross build for Linux on another processor with Debian's cross compiler
# (g++-TRIPLET), run under qemu-user; included by the toolchain file of each
# processor, which sets CROSS_TRIPLET and CMAKE_SYSTEM_PROCESSOR (the name
# qemu-user and the banner use). Tests and other programs that the build runs
# go through the emulator, with the target's libraries from /usr/TRIPLET.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${CROSS_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${CROSS_TRIPLET}-gcc)

set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUENVAR_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENVAR_QEMU} -L /usr/${CROSS_TRIPLET})
