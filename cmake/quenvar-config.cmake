# find_package(quenvar): the package QuenvarConfig.cmake describes, under its
# name in lower case.
include("${CMAKE_CURRENT_LIST_DIR}/QuenvarConfig.cmake")
