# cmake -DNM=<nm> -DLIBRARY=<libquenvar.so> -DEXPECTED=<list> -P check_exported_names.cmake
# The defined dynamic symbols of the library, demangled, against the committed
# list. Names that begin with "_" belong to the compiler's runtimes (a
# sanitizer build exports some) and are passed over.
execute_process(COMMAND ${NM} -D -C --defined-only --format=posix ${LIBRARY}
    OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} ${LIBRARY}: status ${status}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(exported "")
foreach(line IN LISTS lines)
    # posix format: NAME TYPE VALUE [SIZE]; a C++ name holds blanks, so the
    # type is found from the end.
    if(line MATCHES "^(.+) [A-Za-z] [0-9a-f]+( [0-9a-f]+)?$")
        set(name "${CMAKE_MATCH_1}")
        if(NOT name MATCHES "^_")
            list(APPEND exported "${name}")
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES exported)
list(SORT exported)

file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
list(SORT expected)
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
if(extra OR missing)
    list(JOIN extra "\n  " extra)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "${LIBRARY}\nexported but not listed:\n  ${extra}\nlisted but not exported:\n  ${missing}")
endif()
list(LENGTH exported count)
message(STATUS "${count} names exported, as listed")
