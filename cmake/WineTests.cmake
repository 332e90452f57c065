# Windows test programs run under Wine in lanes, each with an Xvfb display and a fresh prefix of
# its own, set up once per ctest run (cmake/wine-env.sh). A lane runs one test at a time. CTest
# hands each Windows test whichever lane is free (a "wine" resource with one slot per lane, in
# the lanes file wine-lanes.json written below), and starts the longest tests first (their COST,
# from the lengths in cmake/TestLengths.cmake), so that the lanes end close together. The test
# finds its lane's number in CTEST_RESOURCE_GROUP_0_WINE; cmake/wine-run.sh and the fault tests'
# fault_support.py turn it into the lane's state folder.
if(NOT WIN32)
    return()
endif()

# Four lanes keep both cores of a 2-core machine busy: the Windows tests mostly wait for Wine to
# start a process or for a file event.
set(QUORVANTA_WINE_LANES 4 CACHE STRING "Wine lanes in which the Windows tests run side by side")

set(QUORVANTA_WINE_ENV ${CMAKE_SOURCE_DIR}/cmake/wine-env.sh)
include(${CMAKE_CURRENT_LIST_DIR}/TestLengths.cmake)

set(lane_slots "")
foreach(lane RANGE 1 ${QUORVANTA_WINE_LANES})
    set(state ${CMAKE_BINARY_DIR}/wine-state-${lane})
    add_test(NAME wine.setup.${lane}
             COMMAND ${QUORVANTA_WINE_ENV} setup ${state} ${CMAKE_SYSTEM_PROCESSOR})
    set_tests_properties(wine.setup.${lane} PROPERTIES FIXTURES_SETUP wine)
    add_test(NAME wine.cleanup.${lane} COMMAND ${QUORVANTA_WINE_ENV} cleanup ${state})
    set_tests_properties(wine.cleanup.${lane} PROPERTIES FIXTURES_CLEANUP wine)
    list(APPEND lane_slots "{\"id\": \"${lane}\", \"slots\": 1}")
endforeach()
list(JOIN lane_slots ", " lane_slots)
file(WRITE ${CMAKE_BINARY_DIR}/wine-lanes.json
     "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"wine\": [${lane_slots}]}]}\n")
# Every ctest run of this tree allocates the lanes from that file, with no option on its command
# line (the variable goes into the top CTestTestfile.cmake).
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/wine-lanes.json)

# quorvanta_use_wine(NAME [LANE]): the test runs once every lane is set up, alone in whichever
# lane is free when it starts, and counts as skipped when it exits 77 (a host that cannot run
# this Wine). Lanes are handed out as they come free, so a LANE given by older callers changes
# nothing. Its COST is its length from cmake/TestLengths.cmake.
function(quorvanta_use_wine name)
    quorvanta_test_seconds(${name} seconds)
    set_tests_properties(${name} PROPERTIES
        FIXTURES_REQUIRED wine
        RESOURCE_GROUPS wine:1
        COST ${seconds}
        SKIP_RETURN_CODE 77
        TIMEOUT 600
        ENVIRONMENT "QUORVANTA_WINE_LANES=${CMAKE_BINARY_DIR}")
endfunction()

# quorvanta_add_wine_test(NAME target [args...]): runs a Windows program as one ctest test in a
# Wine lane.
function(quorvanta_add_wine_test name target)
    add_test(NAME ${name} COMMAND ${target} ${ARGN})
    quorvanta_use_wine(${name})
endfunction()
