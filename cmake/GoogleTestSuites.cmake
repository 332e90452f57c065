# Run after a GoogleTest program is built (cmake -P): lists its test suites and writes OUT, a
# ctest file with one ctest test per suite, PREFIX.Suite, which runs that suite's cases alone.
#
#   cmake -D PROGRAM=path -D PREFIX=name -D OUT=file -P GoogleTestSuites.cmake
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(tests "")
foreach(line IN LISTS lines)
    # A suite's line starts in the first column and ends its name with a dot (a typed or
    # parameterised one may add "  # TypeParam = ..."); its cases follow, indented.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite ${CMAKE_MATCH_1})
        string(APPEND tests "add_test([==[${PREFIX}.${suite}]==] [==[${PROGRAM}]==] "
                            "[==[--gtest_filter=${suite}.*]==])\n")
    endif()
endforeach()
if(tests STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} lists no test suite:\n${listing}")
endif()
file(WRITE ${OUT} "${tests}")
