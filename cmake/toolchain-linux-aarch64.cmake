# Linux on 64-bit Arm, run under qemu-aarch64: the linux-arm64 preset.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-linux-cross.cmake)
