# Cross build for Windows with MinGW-w64, linking the system runtime
# msvcrt.dll; included by the toolchain file of each processor, which sets
# MINGW_PREFIX and CMAKE_SYSTEM_PROCESSOR. The program is linked statically
# against the compiler's own libraries, so it needs nothing beyond the DLLs
# every Windows has.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 thread model needs no threading DLL; either model links statically.
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_PREFIX}-g++-win32 ${MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_PREFIX}-gcc-win32 ${MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
