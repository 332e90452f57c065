# Windows test programs run under Wine in two lanes, each with an Xvfb display and a fresh prefix
# of its own, set up once per ctest run (cmake/wine-env.sh). The tests of one lane run one at a
# time; the two lanes run side by side when ctest runs two tests at once (-j2).
if(NOT WIN32)
    return()
endif()

set(QUORVANTA_WINE_ENV ${CMAKE_SOURCE_DIR}/cmake/wine-env.sh)

foreach(lane 1 2)
    set(state ${CMAKE_BINARY_DIR}/wine-state-${lane})
    add_test(NAME wine.setup.${lane}
             COMMAND ${QUORVANTA_WINE_ENV} setup ${state} ${CMAKE_SYSTEM_PROCESSOR})
    set_tests_properties(wine.setup.${lane} PROPERTIES FIXTURES_SETUP wine${lane}
                                                       RESOURCE_LOCK wine${lane})
    add_test(NAME wine.cleanup.${lane} COMMAND ${QUORVANTA_WINE_ENV} cleanup ${state})
    set_tests_properties(wine.cleanup.${lane} PROPERTIES FIXTURES_CLEANUP wine${lane}
                                                         RESOURCE_LOCK wine${lane})
endforeach()

# quorvanta_use_wine(NAME [LANE]): the test runs after its lane's set-up (lane 1 unless given),
# alone in that lane, and counts as skipped when it exits 77 (a host that cannot run this Wine).
function(quorvanta_use_wine name)
    set(lane 1)
    if(ARGC GREATER 1)
        set(lane ${ARGV1})
    endif()
    set_tests_properties(${name} PROPERTIES
        FIXTURES_REQUIRED wine${lane}
        RESOURCE_LOCK wine${lane}
        SKIP_RETURN_CODE 77
        TIMEOUT 600
        ENVIRONMENT "QUORVANTA_WINE_STATE=${CMAKE_BINARY_DIR}/wine-state-${lane}")
endfunction()

# quorvanta_add_wine_test(NAME target [args...]): runs a Windows program as one ctest test in
# lane 1.
function(quorvanta_add_wine_test name target)
    add_test(NAME ${name} COMMAND ${target} ${ARGN})
    quorvanta_use_wine(${name})
endfunction()
