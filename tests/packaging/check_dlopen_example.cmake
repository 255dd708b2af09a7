# cmake -DEXAMPLE=<digest_dlopen> -DLIBRARY=<libquenvar.so.2> -DPROGRAM=<quenvar> -DWORK=<dir>
#       -P check_dlopen_example.cmake
# The example's digest of each text must be `quenvar --short` of the same
# bytes; a library that cannot be loaded must be an error, not a digest.
file(MAKE_DIRECTORY ${WORK})
foreach(text IN ITEMS "abc" "The quick brown fox jumps over the lazy dog" "Grüße")
    file(WRITE ${WORK}/input "${text}")
    execute_process(COMMAND ${PROGRAM} --short INPUT_FILE ${WORK}/input
        OUTPUT_VARIABLE expected RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${EXAMPLE} "${text}" ${LIBRARY}
        OUTPUT_VARIABLE actual ERROR_VARIABLE error RESULT_VARIABLE example_status
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0 OR NOT example_status EQUAL 0 OR NOT actual STREQUAL expected)
        message(FATAL_ERROR "text '${text}': the example printed '${actual}' (status ${example_status}) ${error}"
            "the program '${expected}' (status ${status})")
    endif()
endforeach()

execute_process(COMMAND ${EXAMPLE} "abc" ${WORK}/no-such-library.so
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status)
if(status EQUAL 0 OR NOT output STREQUAL "" OR NOT error MATCHES "cannot load")
    message(FATAL_ERROR "a missing library gave status ${status}, output '${output}', '${error}'")
endif()
