# A C++17 translation unit that includes <quenvar/hash.h> stops at its one
# #error naming C++20, with no error of the header's declarations after it.
#   cmake -DCOMPILER=... -DINCLUDES=dir;dir -DWORK=dir -P check_cxx20_error.cmake
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/uses_hash.cpp "#include <quenvar/hash.h>\nint main() { return 0; }\n")
list(TRANSFORM INCLUDES PREPEND -I)
execute_process(COMMAND ${COMPILER} -std=c++17 ${INCLUDES} -fsyntax-only ${WORK}/uses_hash.cpp
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
    message(FATAL_ERROR "a C++17 compile of <quenvar/hash.h> succeeded")
endif()
string(REGEX MATCHALL "error:" errors "${output}")
list(LENGTH errors error_count)
if(NOT error_count EQUAL 1 OR NOT output MATCHES "<quenvar/hash.h> needs C\\+\\+20")
    message(FATAL_ERROR "expected the one #error naming C++20, got:\n${output}")
endif()
