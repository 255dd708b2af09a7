# Runs one fuzzer for a bounded time. New inputs go to a work folder; the
# committed seeds are only read.
file(MAKE_DIRECTORY ${WORK})
execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -seed=1 -print_final_stats=1 ${WORK} ${SEEDS}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${FUZZER} found a failing input (status ${status})")
endif()
