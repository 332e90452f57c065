/*
 * Tests RunLaunchSequence against RecordingOperations, which records each operation it is asked
 * for as a text call and lets a test set the child's status, whether the child or a relaunch
 * starts, and the failure it hands back. Each test builds settings, runs the sequence, and checks
 * the returned status against the whole recorded list or its tail. The order they fix is: the
 * taskbar is hidden, the display is switched, the splash is painted, the backend is switched if
 * asked, the patch is merged, the desktop is enabled and diagnostics are written, and the child
 * runs. After that the taskbar and display mode come back, followed by a splash and possibly a
 * failure report, or by a relaunch.
 */
#include "launch_sequence.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_operations.h"

namespace {

using Calls = std::vector<std::string>;

// Every text field is filled with strcpy, so each literal must fit its InstallSettings array, and
// s{} leaves the unfilled bytes zero; only the colour depth and the graphics request vary between
// tests.
InstallSettings Settings(const char* colourDepth, const char* request) {
    InstallSettings s{};
    std::strcpy(s.runtimePrefix, "C:\\jre\\bin\\");
    std::strcpy(s.childProgram, "C:\\jre\\bin\\javaw");
    std::strcpy(s.childArg0, "game");
    std::strcpy(s.childArg1, "main");
    std::strcpy(s.childArg2, "world");
    std::strcpy(s.colourDepth, colourDepth);
    std::strcpy(s.graphicsRequest, request);
    return s;
}

// Used to show that a call appears exactly once, or never, rather than only somewhere.
long CountOf(const Calls& calls, const std::string& call) {
    return std::count(calls.begin(), calls.end(), call);
}

TEST(LaunchSequence, RunsEveryStepInOrder) {
    RecordingOperations operations;
    EXPECT_EQ(RunLaunchSequence(operations, Settings("32", "opengl")), 0);
    // The diagnostics get the program and childArg1 only, joined by |, while the child's call
    // joins the program and all three arguments.
    EXPECT_EQ(operations.calls, (Calls{
                                    "HideTaskbar",
                                    "SwitchDisplayMode(800, 600, 32)",
                                    "PaintSplash",
                                    "SwitchRenderingBackend(opengl)",
                                    "MergePatchDirectory(.\\patch\\, .\\)",
                                    "SetDesktopEnabled(true)",
                                    "WriteLaunchDiagnostics(C:\\jre\\bin\\javaw|main)",
                                    "StartChildAndWait(C:\\jre\\bin\\javaw|game|main|world)",
                                    "ShowTaskbar",
                                    "RestoreDisplayMode",
                                    "PaintSplash",
                                }));
}

TEST(LaunchSequence, AsksFor32BitsOnlyForExactly32) {
    struct Row {
        const char* colourDepth;
        int depth;
    };
    // Only the exact text "32" gives depth 32: padded forms and "320" fall back to 16, so the
    // check is an exact string match, not a numeric or prefix one.
    for (const Row& row : {Row{"32", 32}, Row{"16", 16}, Row{"24", 16}, Row{"", 16}, Row{"32 ", 16},
                           Row{" 32", 16}, Row{"320", 16}}) {
        RecordingOperations operations;
        RunLaunchSequence(operations, Settings(row.colourDepth, ""));
        // Index 1 is the display switch because HideTaskbar comes first in every run.
        EXPECT_EQ(operations.calls.at(1),
                  "SwitchDisplayMode(800, 600, " + std::to_string(row.depth) + ")")
            << "colourDepth \"" << row.colourDepth << "\"";
    }
}

TEST(LaunchSequence, SwitchesBackendOnlyForExactRequest) {
    struct Row {
        const char* request;
        bool switches;
    };
    // Only the exact lowercase "opengl" and "directx" switch the backend; other case, a trailing
    // space or another word leaves the step out.
    for (const Row& row :
         {Row{"opengl", true}, Row{"directx", true}, Row{"graphicsChanged", false}, Row{"", false},
          Row{"OpenGL", false}, Row{"opengl ", false}, Row{"DirectX", false}}) {
        RecordingOperations operations;
        RunLaunchSequence(operations, Settings("16", row.request));
        const Calls& calls = operations.calls;
        const std::string switchCall = std::string("SwitchRenderingBackend(") + row.request + ")";
        ASSERT_EQ(CountOf(calls, switchCall), row.switches ? 1 : 0)
            << "request \"" << row.request << "\"";
        // The backend switch is the only optional step in an ordinary run, so the list has 11
        // calls with it and 10 without.
        ASSERT_EQ(calls.size(), row.switches ? 11u : 10u);
        if (row.switches) {
            EXPECT_EQ(calls.at(2), "PaintSplash");
            EXPECT_EQ(calls.at(3), switchCall);
            EXPECT_EQ(calls.at(4), "MergePatchDirectory(.\\patch\\, .\\)");
        }
    }
}

TEST(LaunchSequence, RelaunchesForStatusMinusTwoAfterDesktopIsBack) {
    RecordingOperations operations;
    // A child that ends with RESTART_EXIT_CODE gets a relaunch only after the taskbar and display
    // mode are back, with no final splash, and the run still returns 0.
    operations.childStatus = RESTART_EXIT_CODE;
    EXPECT_EQ(RunLaunchSequence(operations, Settings("16", "")), 0);
    Calls tail(operations.calls.end() - 3, operations.calls.end());
    EXPECT_EQ(tail, (Calls{"ShowTaskbar", "RestoreDisplayMode", "RelaunchLauncher"}));
}

TEST(LaunchSequence, FailedRelaunchIsReportedOverThePutBackDesktopAndEndsWithItsError) {
    RecordingOperations operations;
    operations.childStatus = RESTART_EXIT_CODE;
    operations.relaunchStarts = false;
    // The status 2 the run returns is the same 2 that appears in the failure report of the
    // relaunch.
    EXPECT_EQ(RunLaunchSequence(operations, Settings("16", "")), 2);
    Calls tail(operations.calls.end() - 5, operations.calls.end());
    EXPECT_EQ(tail, (Calls{"ShowTaskbar", "RestoreDisplayMode", "RelaunchLauncher", "PaintSplash",
                           "ReportFailedStart(quorvanta.exe|2)"}));
}

// A game that could not be started is reported once, after the desktop is back and the splash
// painted at the restored size, and its error becomes the launcher's status: no relaunch, since
// no game asked for one.
TEST(LaunchSequence, FailedStartIsReportedOnceAfterTheDesktopIsBackAndEndsWithItsError) {
    struct Row {
        const char* program;
        std::uint32_t error;
        int status;
    };
    // An error of 0 becomes status 1, so a start that failed never ends the run with 0.
    for (const Row& row : {Row{"jre\\bin\\javaw", 2, 2}, Row{"jre\\bin\\javaw", 3, 3},
                           Row{"C:\\Games\\jre\\bin\\javaw.exe", 193, 193},
                           Row{"C:\\Games\\jre\\bin\\javaw.exe", 5, 5}, Row{"javaw", 0, 1}}) {
        RecordingOperations operations;
        operations.childStarts = false;
        // The failure is reset first so that only the program and error set by the row reach the
        // report.
        operations.childFailure = StartFailure{};
        std::strcpy(operations.childFailure.program, row.program);
        operations.childFailure.error = row.error;
        EXPECT_EQ(RunLaunchSequence(operations, Settings("32", "")), row.status) << row.error;
        const std::string report =
            std::string("ReportFailedStart(") + row.program + "|" + std::to_string(row.error) + ")";
        Calls tail(operations.calls.end() - 4, operations.calls.end());
        EXPECT_EQ(tail, (Calls{"ShowTaskbar", "RestoreDisplayMode", "PaintSplash", report}));
        EXPECT_EQ(CountOf(operations.calls, "RelaunchLauncher"), 0);
    }
}

// A start that the operations leave out on purpose (nothing begins once the user's session has
// ended), of the game or of a fresh launcher, is no failure: nothing is reported or painted, and
// the run ends with 0.
TEST(LaunchSequence, StartLeftOutEndsWithZeroAndReportsNothing) {
    // Both places a start can be left out are covered: the game's own start, and the relaunch
    // after a restart status.
    for (bool relaunch : {false, true}) {
        RecordingOperations operations;
        StartFailure notBegun{};
        // With notBegun set, the run ends on the last call before the start, with no splash and no
        // report.
        notBegun.notBegun = true;
        if (relaunch) {
            operations.childStatus = RESTART_EXIT_CODE;
            operations.relaunchStarts = false;
            operations.relaunchFailure = notBegun;
        } else {
            operations.childStarts = false;
            operations.childFailure = notBegun;
        }
        EXPECT_EQ(RunLaunchSequence(operations, Settings("16", "")), 0) << relaunch;
        const std::string last = relaunch ? "RelaunchLauncher" : "RestoreDisplayMode";
        EXPECT_EQ(operations.calls.back(), last) << relaunch;
    }
}

TEST(LaunchSequence, OtherStatusesNeverRelaunchAndExitWithZero) {
    // The extremes and nearby values, 2 and -3 among them, show that only the restart code
    // relaunches.
    for (std::int32_t status : {-1, 0, 1, 2, -3, INT32_MIN, INT32_MAX}) {
        RecordingOperations operations;
        operations.childStatus = status;
        EXPECT_EQ(RunLaunchSequence(operations, Settings("16", "")), 0) << "status " << status;
        EXPECT_EQ(CountOf(operations.calls, "RelaunchLauncher"), 0) << "status " << status;
        // A game that ran is never reported, -1 (its own 0xFFFFFFFF) included.
        EXPECT_EQ(operations.calls.back(), "PaintSplash") << "status " << status;
    }
}

TEST(LaunchSequence, MissingSettingsStartEmptyProgramAndStillRestoreDesktop) {
    RecordingOperations operations;
    operations.childStarts = false;
    // An empty program with error 2 stands for a start from zeroed settings that fails on the
    // spot.
    operations.childFailure = StartFailure{"", 2, false};
    InstallSettings empty{};
    // Zeroed settings give depth 16, no backend switch and empty fields joined by |, yet the
    // desktop is still restored and the failure reported.
    EXPECT_EQ(RunLaunchSequence(operations, empty), 2);
    EXPECT_EQ(operations.calls, (Calls{
                                    "HideTaskbar",
                                    "SwitchDisplayMode(800, 600, 16)",
                                    "PaintSplash",
                                    "MergePatchDirectory(.\\patch\\, .\\)",
                                    "SetDesktopEnabled(true)",
                                    "WriteLaunchDiagnostics(|)",
                                    "StartChildAndWait(|||)",
                                    "ShowTaskbar",
                                    "RestoreDisplayMode",
                                    "PaintSplash",
                                    "ReportFailedStart(|2)",
                                }));
}

} // namespace
