# What the Python module is built with: the system's interpreter with its
# headers, then pybind11. Sets QUENVAR_PYTHON_FOUND, which the top
# CMakeLists.txt builds the module by it when QUENVAR_BUILD_PYTHON is AUTO.
#
# The system's interpreter is asked for by path: a pyenv or virtual
# environment first on a developer's PATH must not decide which Python the
# module is built for, nor where it is installed. -DPython3_EXECUTABLE=...
# chooses another.
set(QUENVAR_PYTHON_FOUND FALSE)
# A module for the build machine's Python has no place in a cross build.
if(CMAKE_CROSSCOMPILING)
    return()
endif()
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
if(NOT Python3_FOUND)
    return()
endif()
# With Python3 found, pybind11 takes that interpreter instead of searching.
find_package(pybind11 CONFIG QUIET)
if(pybind11_FOUND)
    set(QUENVAR_PYTHON_FOUND TRUE)
endif()
