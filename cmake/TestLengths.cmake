# How long each Windows test runs, in seconds, measured with scripts/test.sh on a quiet 2-core
# machine (it prints the ten slowest tests at its end). CTest starts the longest tests first, each
# in whichever Wine lane is free, so that the lanes end close together: when you add a Windows
# test, add its length here; a test not listed counts as QUORVANTA_UNMEASURED_TEST_SECONDS.
#
# A fault test with PARTS n runs as n ctest tests, NAME.part1 .. NAME.partn, each taking every
# n-th of the script's kill points (--part k/n, see tests/faults/fault_support.py), so that one
# long test spreads over the lanes. Its length is the whole test's; each part counts as its
# share. Split a test only when its script reads --part.

set(QUORVANTA_UNMEASURED_TEST_SECONDS 30)

# quorvanta_test_length(NAME seconds [PARTS n])
function(quorvanta_test_length name seconds)
    cmake_parse_arguments(PARSE_ARGV 2 length "" "PARTS" "")
    if(NOT length_PARTS)
        set(length_PARTS 1)
    endif()
    set_property(GLOBAL PROPERTY quorvanta_test_seconds_${name} ${seconds})
    set_property(GLOBAL PROPERTY quorvanta_test_parts_${name} ${length_PARTS})
endfunction()

# quorvanta_test_parts(NAME out): how many ctest tests NAME runs as (1 unless split).
function(quorvanta_test_parts name out)
    get_property(parts GLOBAL PROPERTY quorvanta_test_parts_${name})
    if(NOT parts)
        set(parts 1)
    endif()
    set(${out} ${parts} PARENT_SCOPE)
endfunction()

# quorvanta_test_seconds(NAME out): the measured length of the ctest test NAME; for NAME.partK of
# a split test, its share of the whole.
function(quorvanta_test_seconds name out)
    set(whole ${name})
    if(name MATCHES "^(.*)\\.part[0-9]+$")
        set(whole ${CMAKE_MATCH_1})
    endif()
    get_property(seconds GLOBAL PROPERTY quorvanta_test_seconds_${whole})
    if(NOT seconds)
        set(seconds ${QUORVANTA_UNMEASURED_TEST_SECONDS})
    endif()
    quorvanta_test_parts(${whole} parts)
    if(NOT whole STREQUAL name)
        math(EXPR seconds "(${seconds} + ${parts} - 1) / ${parts}")
    endif()
    set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# Measured in four lanes on a 2-core machine shared with other builds, so about twice as long as
# on a quiet one: what counts here is how the lengths compare. A split test's length is the sum of
# its parts; each part has the whole time budget (QUORVANTA_FAULT_SECONDS) and so runs its share
# of the rounds to the end where the whole test, run alone, stopped at its budget.
quorvanta_test_length(launcher.tests 6)
quorvanta_test_length(platform.process_control 16)
quorvanta_test_length(platform.desktop_control 29)
quorvanta_test_length(platform.file_system 10)
quorvanta_test_length(platform.session_guard 4)
quorvanta_test_length(platform.launcher_image 4)
quorvanta_test_length(platform.run_log_file 9)
quorvanta_test_length(ui.splash_painting 6)
quorvanta_test_length(ui.resources 3)
quorvanta_test_length(ui.dialog 6)
quorvanta_test_length(e2e.launcher_run 50)
quorvanta_test_length(e2e.hostile_installation 13)
quorvanta_test_length(e2e.run_log 42)
quorvanta_test_length(e2e.update_safety 93)
quorvanta_test_length(faults.held_destination 14)
quorvanta_test_length(faults.disk_full 11)
quorvanta_test_length(faults.switch_disk_full 9)
quorvanta_test_length(faults.killed_rewrite 67)
quorvanta_test_length(faults.killed_switch 81)
quorvanta_test_length(faults.held_record 148 PARTS 2)
quorvanta_test_length(faults.double_start 191 PARTS 3)
quorvanta_test_length(faults.killed_self_update 438 PARTS 6)
# In five parts, two stopped at their budget on the shared machine: seven keep each part's few
# rounds well within it.
quorvanta_test_length(faults.killed_merge 674 PARTS 7)
quorvanta_test_length(faults.killed_switch_events 149 PARTS 2)
quorvanta_test_length(faults.killed_take_back 356 PARTS 3)
quorvanta_test_length(e2e.outside_messages.zero 104)
quorvanta_test_length(e2e.outside_messages.relaunch 113)
quorvanta_test_length(e2e.session_end 32)
quorvanta_test_length(e2e.readme_sample 6)
