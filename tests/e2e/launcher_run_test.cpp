// The whole launcher, run as a user runs it: quorvanta.exe in a fresh installation directory with
// its settings, splash bitmap, Java runtime with both rendering backends, pending patch and the
// stand-in game where line 1 of "install.txt" points. The stand-in records what it was started
// with and what the screen looked like while it ran.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_installation.h"
#include "scratch_directory.h"
#include "stand_in_report.h"
#include "tray_icon.h"

namespace {

int ScreenMetric(int index) {
    HDC screen = GetDC(nullptr);
    const int value = GetDeviceCaps(screen, index);
    ReleaseDC(nullptr, screen);
    return value;
}

// The pixels of a screen area counted by colour, as the stand-in reports them.
struct Area {
    long black = -1;
    long grey = -1;
    long other = -1;
};

Area ParseArea(const std::string& counts) {
    Area area;
    std::sscanf(counts.c_str(), "black:%ld,grey:%ld,other:%ld", &area.black, &area.grey,
                &area.other);
    return area;
}

bool TaskbarVisible() {
    const HWND taskbar = FindWindowA("Shell_traywnd", "");
    return taskbar != nullptr && IsWindowVisible(taskbar);
}

class LauncherRun : public testing::Test {
  protected:
    static constexpr COLORREF kSplashColour = RGB(0xFF, 0x00, 0x00);

    void SetUp() override {
        directory_ = WindowsPath(scratch_.path().string());
        SetEnvironmentVariableA("STAND_IN_REPORT", (directory_ + "\\report.txt").c_str());
        SetEnvironmentVariableA("STAND_IN_COUNTER", (directory_ + "\\runs.txt").c_str());
        SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0");
        // What an earlier test told the stand-in to do to the launcher, or to wait, ends with it:
        // a session's end left over would keep this test's launcher from starting anything more.
        SetEnvironmentVariableA("STAND_IN_PARENT", nullptr);
        SetEnvironmentVariableA("STAND_IN_WAIT_MS", nullptr);
        // Give the launcher's drawing time to reach the screen before the stand-in looks.
        SetEnvironmentVariableA("STAND_IN_SETTLE_MS", "700");
        SetEnvironmentVariableA(
            "STAND_IN_PROBES",
            "400,300 301,251 500,350 300,300 501,300 400,250 400,351 5,5 795,595");
        // Where the status text stands (its top-left corner at (650, 550) of the client area,
        // which begins inside the one-pixel border), and an area of the same size that only the
        // fill reaches.
        SetEnvironmentVariableA("STAND_IN_AREAS", "651,551,140,24 21,21,140,24");
        LayOutInstallation();
    }

    void LayOutInstallation() {
        ASSERT_TRUE(CopyFileA(g_launcherPath.c_str(), "quorvanta.exe", FALSE));
        WriteFileBytes("install.txt", "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nopengl\r\ngame\r\n");
        WriteFileBytes("quorvanta.bmp", SolidBitmap(200, 100, kSplashColour));
        LayOutRuntime();
        WriteFileBytes("patch\\game.jar", "patched game");
        WriteFileBytes("patch\\levels\\one\\map.dat", "patched map");
        WriteFileBytes("patch\\jre\\lib\\ext\\j3dcore.jar", "patched core");
        WriteFileBytes("game.jar", "old game");
    }

    // Starts .\quorvanta.exe as a user would and returns its exit status.
    DWORD RunLauncher() { return RunLauncherIn(directory_ + "\\quorvanta.exe", directory_); }

    std::vector<StandInRun> GameRuns() { return ReadStandInReport("report.txt"); }

    ScratchDirectory scratch_;
    std::string directory_;
};

TEST_F(LauncherRun, RunsTheGameOnAPreparedDesktopAndPutsItBack) {
    const int width = ScreenMetric(HORZRES);
    const int height = ScreenMetric(VERTRES);

    EXPECT_EQ(RunLauncher(), 0u);

    EXPECT_EQ(ReadFileBytes("install.txt"),
              std::string("jre\\bin\\\r\nworld\r\nmain\r\n32\r\ngraphicsChanged\r\ngame\r\n"));
    EXPECT_EQ(ReadFileBytes("output.txt"), std::string("jre\\bin\\javawmain"));
    for (const std::string& file : kJreBackendFiles) {
        const std::string expected = std::string(file) == "lib\\ext\\j3dcore.jar"
                                         ? "patched core" // the patch is applied after the switch
                                         : std::string("opengl ") + file;
        EXPECT_EQ(ReadFileBytes(std::string("jre\\") + file), expected) << file;
        EXPECT_EQ(ReadFileBytes(std::string("jre\\opengl\\") + file),
                  std::string("opengl ") + file);
    }
    EXPECT_EQ(ReadFileBytes("game.jar"), std::string("patched game"));
    EXPECT_EQ(ReadFileBytes("levels\\one\\map.dat"), std::string("patched map"));
    EXPECT_EQ(GetFileAttributesA("patch\\levels"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA("patch"), INVALID_FILE_ATTRIBUTES);

    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 1u);
    const StandInRun& game = runs[0];
    EXPECT_EQ(game.at("command_line"), "game main world");
    EXPECT_EQ(game.at("working_directory"), directory_);
    EXPECT_EQ(game.at("screen_width"), "800");
    EXPECT_EQ(game.at("screen_height"), "600");
    EXPECT_EQ(game.at("screen_bits"), "32");
    EXPECT_NE(game.at("taskbar"), "visible");
    EXPECT_EQ(game.at("desktop_enabled"), "1");
    // The 200 x 100 bitmap covers (300, 250) to (499, 349) of the client area, which begins
    // inside the window's one-pixel border: (301, 251) to (500, 350) on the screen.
    for (const char* inside : {"pixel_400_300", "pixel_301_251", "pixel_500_350"}) {
        EXPECT_EQ(game.at(inside), "0xFF0000") << inside;
    }
    for (const char* outside : {"pixel_300_300", "pixel_501_300", "pixel_400_250", "pixel_400_351",
                                "pixel_5_5", "pixel_795_595"}) {
        EXPECT_EQ(game.at(outside), "0x000000") << outside;
    }

    // The untouched splash shows its text at its place in the splash's grey (the glyphs' edges
    // may be blended with the black), and only the fill elsewhere.
    const Area text = ParseArea(game.at("area_651_551_140_24"));
    EXPECT_GE(text.grey, 40) << game.at("area_651_551_140_24");
    const Area fillOnly = ParseArea(game.at("area_21_21_140_24"));
    EXPECT_EQ(fillOnly.black, 140 * 24) << game.at("area_21_21_140_24");

    EXPECT_EQ(ScreenMetric(HORZRES), width);
    EXPECT_EQ(ScreenMetric(VERTRES), height);
}

TEST_F(LauncherRun, DirectXRequestAtSixteenBitsSwitchesTheOtherBackend) {
    WriteFileBytes("install.txt", "jre\\bin\\\nworld\nmain\n16\ndirectx\ngame\n");

    EXPECT_EQ(RunLauncher(), 0u);

    for (const std::string& file : kJreBackendFiles) {
        if (std::string(file) != "lib\\ext\\j3dcore.jar") {
            EXPECT_EQ(ReadFileBytes(std::string("jre\\") + file), std::string("directx ") + file);
        }
    }
    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at("screen_width"), "800");
    EXPECT_EQ(runs[0].at("screen_height"), "600");
}

TEST_F(LauncherRun, GameAskingForRestartGetsAFreshLauncher) {
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0xFFFFFFFE,0xFFFFFFFE,0");

    EXPECT_EQ(RunLauncher(), 0u);

    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 3u);
    for (const StandInRun& run : runs) {
        EXPECT_EQ(run.at("command_line"), "game main world");
        EXPECT_EQ(run.at("working_directory"), directory_);
        EXPECT_EQ(run.at("screen_width"), "800");
    }
    // The request was taken by the first launcher only.
    EXPECT_EQ(ReadFileBytes("install.txt"),
              std::string("jre\\bin\\\r\nworld\r\nmain\r\n32\r\ngraphicsChanged\r\ngame\r\n"));
}

// While the game runs, the launcher's windows answer every message sent to them, so a program
// that sends to every window (the game's toolkit, a display change) is not held up by them.
TEST_F(LauncherRun, AnswersMessagesWhileTheGameRuns) {
    SetEnvironmentVariableA("STAND_IN_PARENT", "ping broadcast ping");
    SetEnvironmentVariableA("STAND_IN_WAIT_MS", "1000");

    EXPECT_EQ(RunLauncher(), 0u);

    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 1u);
    const StandInRun& game = runs[0];
    EXPECT_GE(std::stoi(game.at("parent_windows")), 1) << "the splash is a top-level window";
    EXPECT_EQ(game.at("parent_pings_answered"), game.at("parent_windows"));
    ASSERT_NE(game.at("broadcast_ms"), "none") << "the broadcast never returned";
    EXPECT_LE(std::stoi(game.at("broadcast_ms")), 1000);
}

// Closing the splash, its OK and Cancel commands and the keys that give them, sent and posted
// while the game runs, change nothing: the splash stays, the game's end is handled as before and
// the desktop is put back.
TEST_F(LauncherRun, CannotBeClosedWhileTheGameRuns) {
    const int width = ScreenMetric(HORZRES);
    SetEnvironmentVariableA("STAND_IN_PARENT", "close");
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0xFFFFFFFE,0");

    EXPECT_EQ(RunLauncher(), 0u);

    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 2u) << "the game's restart request was still taken";
    for (const StandInRun& game : runs) {
        EXPECT_EQ(game.at("parent_dialogs"), "1");
        EXPECT_EQ(game.at("parent_dialogs_after_close"), "1");
        EXPECT_EQ(game.at("screen_width"), "800");
    }
    EXPECT_EQ(ScreenMetric(HORZRES), width);
}

// The user's session ends while the game runs: the query is answered yes, and by the time the
// end is answered the screen mode and the taskbar are back, since the system may end the
// launcher right after.
TEST_F(LauncherRun, SessionEndPutsTheDesktopBackBeforeItIsAnswered) {
    const int width = ScreenMetric(HORZRES);
    const int height = ScreenMetric(VERTRES);
    const TrayIcon icon;
    ASSERT_TRUE(icon.added());
    SetEnvironmentVariableA("STAND_IN_PARENT", "endsession");

    EXPECT_EQ(RunLauncher(), 0u);

    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 1u);
    const StandInRun& game = runs[0];
    EXPECT_EQ(game.at("screen_width"), "800");
    EXPECT_EQ(game.at("query_end_session"), "1");
    EXPECT_EQ(game.at("end_session_width"), std::to_string(width));
    EXPECT_EQ(game.at("end_session_height"), std::to_string(height));
    EXPECT_EQ(game.at("end_session_taskbar"), "visible");
    EXPECT_EQ(ScreenMetric(HORZRES), width);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ".\patch\quorvanta.exe" replaces the running launcher: it is in place after the first run, and
// the fresh launcher that a game asks for in that same run is the new file. Here the new file is
// the stand-in built with the launcher's version information, which the check of an update
// takes for the launcher, and which reports having been started as quorvanta.exe. The old image
// waits aside until a later start, when nothing runs from it, removes it.
TEST_F(LauncherRun, UpdatesItselfAndTheRelaunchRunsTheNewImage) {
    const std::string standInLauncher = WindowsPath(QUORVANTA_STAND_IN_LAUNCHER);
    ASSERT_TRUE(CopyFileA(standInLauncher.c_str(), "patch\\quorvanta.exe", FALSE));
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0xFFFFFFFE,0");

    EXPECT_EQ(RunLauncher(), 0u);

    EXPECT_EQ(ReadFileBytes("quorvanta.exe"), ReadFileBytes(standInLauncher));
    EXPECT_EQ(GetFileAttributesA("patch\\quorvanta.exe"), INVALID_FILE_ATTRIBUTES);
    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(EndsWith(runs[0].at("module"), "\\jre\\bin\\javaw.exe")) << runs[0].at("module");
    EXPECT_TRUE(EndsWith(runs[1].at("module"), "\\quorvanta.exe")) << runs[1].at("module");
    EXPECT_EQ(ReadFileBytes("~qva"), ReadFileBytes(g_launcherPath));

    // A later start, once the old image no longer runs, removes it and its record.
    ASSERT_TRUE(CopyFileA(g_launcherPath.c_str(), "quorvanta.exe", FALSE));
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0");
    EXPECT_EQ(RunLauncher(), 0u);
    EXPECT_EQ(GetFileAttributesA("~qva"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("quorvanta-temporaries.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GameRuns().size(), 3u);
}

TEST_F(LauncherRun, WithoutSettingsNoGameStartsAndDiagnosticsEndEmpty) {
    DeleteFileA("install.txt");

    std::vector<LauncherNotice> notices;
    EXPECT_EQ(RunLauncherIn(directory_ + "\\quorvanta.exe", directory_, &notices),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(ReadFileBytes("output.txt"), std::string());
    EXPECT_TRUE(GameRuns().empty());
    EXPECT_EQ(ReadFileBytes("game.jar"), std::string("patched game"));
}

// When the game can't be started, the player is told once the desktop is back: one message box
// of the launcher naming the program tried (in full where a file was found, else by its name),
// the system's reason with its number, and the run log's full path; the launcher then ends with
// that number.
TEST_F(LauncherRun, FailedStartIsShownOnceOverTheRestoredDesktopAndEndsWithItsError) {
    struct Case {
        const char* what;
        void (*breakInstallation)();
        const char* program; // in the box, after the installation's directory where it starts "\"
        DWORD status;
    };
    // A name found nowhere ends with the error of the last place searched: PATH's last entry,
    // which has no runtime folders either (3).
    const Case cases[] = {
        {"no runtime folder", [] { ASSERT_TRUE(MoveFileA("jre", "jre.gone")); }, "jre\\bin\\javaw",
         ERROR_PATH_NOT_FOUND},
        {"a wrong program name",
         [] { ASSERT_TRUE(MoveFileA("jre\\bin\\javaw.exe", "jre\\bin\\java.exe")); },
         "jre\\bin\\javaw", ERROR_PATH_NOT_FOUND},
        {"a javaw.exe that is not a program",
         [] { WriteFileBytes("jre\\bin\\javaw.exe", "this is text, not a program\r\n"); },
         "\\jre\\bin\\javaw.exe", ERROR_BAD_EXE_FORMAT},
        {"no install.txt", [] { ASSERT_TRUE(DeleteFileA("install.txt")); },
         "install.txt could not be read", ERROR_FILE_NOT_FOUND},
    };
    const TrayIcon icon;
    ASSERT_TRUE(icon.added());
    const int width = ScreenMetric(HORZRES);
    const int height = ScreenMetric(VERTRES);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayOutInstallation();
        DeleteFileA("report.txt");
        c.breakInstallation();

        std::vector<LauncherNotice> notices;
        EXPECT_EQ(RunLauncherIn(directory_ + "\\quorvanta.exe", directory_, &notices), c.status);

        ASSERT_EQ(notices.size(), 1u);
        const LauncherNotice& notice = notices[0];
        EXPECT_NE(notice.text.find("could not be started"), std::string::npos) << notice.text;
        const std::string program =
            c.program[0] == '\\' ? directory_ + c.program : std::string(c.program);
        EXPECT_NE(notice.text.find(program), std::string::npos) << notice.text;
        EXPECT_NE(notice.text.find("(error " + std::to_string(c.status) + ")"), std::string::npos)
            << notice.text;
        EXPECT_NE(notice.text.find(directory_ + "\\quorvanta-log.txt"), std::string::npos)
            << notice.text;
        EXPECT_EQ(notice.screenWidth, width);
        EXPECT_EQ(notice.screenHeight, height);
        EXPECT_TRUE(notice.taskbarVisible);
        EXPECT_TRUE(GameRuns().empty());
        EXPECT_EQ(ScreenMetric(HORZRES), width);
        EXPECT_TRUE(TaskbarVisible());
    }
}

// A game that asks for a fresh launcher where none can be started (the launcher runs from
// another folder, and the installation holds no quorvanta.exe) is reported the same way. Once
// the user's session has ended while the game ran, no relaunch is begun at all: nobody is told,
// the log says so, and the run ends with 0.
TEST_F(LauncherRun, RelaunchThatCannotStartIsShownAndEndsWithItsError) {
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0xFFFFFFFE");
    ASSERT_TRUE(CreateDirectoryA("elsewhere", nullptr));
    ASSERT_TRUE(MoveFileA("quorvanta.exe", "elsewhere\\quorvanta.exe"));
    struct Case {
        const char* parent; // what the game does to the launcher
        DWORD status;
        std::size_t notices;
    };
    for (const Case& c : {Case{"", ERROR_FILE_NOT_FOUND, 1}, Case{"endsession", 0, 0}}) {
        SCOPED_TRACE(c.parent);
        SetEnvironmentVariableA("STAND_IN_PARENT", c.parent);
        DeleteFileA("report.txt");

        std::vector<LauncherNotice> notices;
        EXPECT_EQ(RunLauncherIn(directory_ + "\\elsewhere\\quorvanta.exe", directory_, &notices),
                  c.status);

        EXPECT_EQ(GameRuns().size(), 1u);
        const std::string log = ReadFileBytes("quorvanta-log.txt").value_or("");
        ASSERT_EQ(notices.size(), c.notices) << log;
        EXPECT_EQ(log.find("relaunch: not begun, the user's session has ended") !=
                      std::string::npos,
                  c.notices == 0)
            << log;
        if (c.notices == 1) {
            EXPECT_NE(notices[0].text.find("Program: quorvanta.exe"), std::string::npos)
                << notices[0].text;
            EXPECT_NE(notices[0].text.find(directory_ + "\\quorvanta-log.txt"), std::string::npos)
                << notices[0].text;
        }
    }
}

TEST_F(LauncherRun, WithoutSplashBitmapTheLaunchStillRuns) {
    DeleteFileA("quorvanta.bmp");

    EXPECT_EQ(RunLauncher(), 0u);

    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at("command_line"), "game main world");
    EXPECT_EQ(runs[0].at("pixel_400_300"), "0x000000");
}

} // namespace
