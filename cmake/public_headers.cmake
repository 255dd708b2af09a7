# What the public headers of every layer share, written into the build tree
# and installed beside them: <quenvar/version.h>, generated from the project's
# version, and <quenvar/export.h>, the mark of the exported names. The target
# quenvar_config hands their folder to the layers, which link it.
set(QUENVAR_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${QUENVAR_GENERATED_INCLUDE_DIR}/quenvar/version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/export.h ${QUENVAR_GENERATED_INCLUDE_DIR}/quenvar/export.h COPYONLY)
set(QUENVAR_GENERATED_HEADERS
    ${QUENVAR_GENERATED_INCLUDE_DIR}/quenvar/version.h
    ${QUENVAR_GENERATED_INCLUDE_DIR}/quenvar/export.h)

add_library(quenvar_config INTERFACE)
target_include_directories(quenvar_config INTERFACE $<BUILD_INTERFACE:${QUENVAR_GENERATED_INCLUDE_DIR}>)
