# Linux on IBM Z (big-endian), run under qemu-s390x: the linux-s390x preset.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-cross.cmake)
