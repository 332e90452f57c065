// The taskbar, display-mode and desktop-window changes: the requests made of a desktop in memory
// and what they leave of it, and their real effects inside the 1024 x 768 virtual desktop.
#include "desktop_control.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "kept_run_log.h"
#include "process_control.h"
#include "scratch_directory.h"
#include "stand_in_report.h"
#include "test_programs.h"
#include "thread_owner.h"
#include "tray_icon.h"
#include "worker_thread.h"

namespace {

HWND const kTaskbar = reinterpret_cast<HWND>(0x1100);
HWND const kOtherTaskbar = reinterpret_cast<HWND>(0x2200);
HWND const kSplash = reinterpret_cast<HWND>(0x3300);
HWND const kDesktop = reinterpret_cast<HWND>(0x5500);
HDC const kSplashDc = reinterpret_cast<HDC>(0x4400);
HDC const kOtherDc = reinterpret_cast<HDC>(0x6600);
// The flags of a display-mode change that is made for this session only.
constexpr DWORD kChangeForThisSession = 0;

struct Mode {
    DWORD width, height, bitsPerPixel, frequency;
    bool operator==(const Mode& other) const {
        return width == other.width && height == other.height &&
               bitsPerPixel == other.bitsPerPixel && frequency == other.frequency;
    }
};

void PrintTo(const Mode& mode, std::ostream* out) {
    *out << mode.width << "x" << mode.height << "x" << mode.bitsPerPixel << "@" << mode.frequency;
}

// A mode asked of ChangeDisplayMode, with its flags.
struct ModeRequest {
    Mode mode;
    DWORD flags;
    bool operator==(const ModeRequest& other) const {
        return mode == other.mode && flags == other.flags;
    }
};

void PrintTo(const ModeRequest& request, std::ostream* out) {
    PrintTo(request.mode, out);
    *out << " flags " << request.flags;
}

// A SetWindowPosition call.
struct Placement {
    HWND window;
    HWND insertAfter;
    int x, y, width, height;
    UINT flags;
    bool operator==(const Placement& other) const {
        return window == other.window && insertAfter == other.insertAfter && x == other.x &&
               y == other.y && width == other.width && height == other.height &&
               flags == other.flags;
    }
};

void PrintTo(const Placement& placement, std::ostream* out) {
    *out << placement.window << " after " << placement.insertAfter << " " << placement.x << ","
         << placement.y << "," << placement.width << "," << placement.height << " flags "
         << placement.flags;
}

// Hides or shows window without moving or sizing it, as the taskbar is hidden and shown.
Placement Shown(HWND window, UINT flag) {
    return Placement{window, nullptr, 0, 0, 0, 0, flag};
}

// The desktop as user32 and gdi32 show it: a screen at 1024 x 768 x 32 and 75 Hz whose first
// listed mode is 640 x 480 x 8 at 60 Hz, a visible taskbar window, and the desktop window. The
// calls change it as the real ones would; the requests made are kept. Only the taskbar's class
// with an empty title finds the taskbar, only the splash window's context measures the screen,
// and only mode 0 of the default display, asked with the record's size set, is the mode list's
// first entry.
class FakeDesktop : public DesktopCalls {
  public:
    Mode screen{1024, 768, 32, 75};
    LONG testAnswer = DISP_CHANGE_SUCCESSFUL; // what a test of any mode answers
    HWND taskbar = kTaskbar;                  // what the search for the taskbar finds
    std::map<HWND, bool> visible{{kTaskbar, true}, {kOtherTaskbar, true}};
    std::map<HWND, BOOL> enabled;

    std::vector<Placement> placements;
    std::vector<ModeRequest> modeRequests;
    std::vector<DEVMODEA> modeRecords; // each mode request's whole record

    void ForgetRequests() {
        placements.clear();
        modeRequests.clear();
        modeRecords.clear();
    }

    HWND FindTopWindow(const char* className, const char* windowName) override {
        const bool taskbarSearch = std::string(className) == "Shell_traywnd" &&
                                   windowName != nullptr && std::string(windowName).empty();
        return taskbarSearch ? taskbar : nullptr;
    }
    void SetWindowPosition(HWND window, HWND insertAfter, int x, int y, int width, int height,
                           UINT flags) override {
        placements.push_back({window, insertAfter, x, y, width, height, flags});
        if ((flags & SWP_HIDEWINDOW) != 0) {
            visible[window] = false;
        }
        if ((flags & SWP_SHOWWINDOW) != 0) {
            visible[window] = true;
        }
    }
    HDC GetWindowDc(HWND window) override { return window == kSplash ? kSplashDc : kOtherDc; }
    void EnumDisplayMode(const char* device, DWORD modeNumber, DEVMODEA* mode) override {
        if (device != nullptr || modeNumber != 0 || mode->dmSize != sizeof(DEVMODEA)) {
            return;
        }
        mode->dmPelsWidth = 640;
        mode->dmPelsHeight = 480;
        mode->dmBitsPerPel = 8;
        mode->dmDisplayFrequency = 60;
        mode->dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        mode->dmDisplayFlags = 0x5A;
    }
    int DeviceCaps(HDC dc, int index) override {
        if (dc != kSplashDc) {
            return -1;
        }
        switch (index) {
        case HORZRES:
            return static_cast<int>(screen.width);
        case VERTRES:
            return static_cast<int>(screen.height);
        case BITSPIXEL:
            return static_cast<int>(screen.bitsPerPixel);
        case VREFRESH:
            return static_cast<int>(screen.frequency);
        default:
            return -1;
        }
    }
    LONG ChangeDisplayMode(DEVMODEA* mode, DWORD flags) override {
        const Mode asked{mode->dmPelsWidth, mode->dmPelsHeight, mode->dmBitsPerPel,
                         mode->dmDisplayFrequency};
        modeRequests.push_back({asked, flags});
        modeRecords.push_back(*mode);
        if (flags == CDS_TEST) {
            return testAnswer;
        }
        screen = asked;
        return DISP_CHANGE_SUCCESSFUL;
    }
    HWND DesktopWindow() override { return kDesktop; }
    void EnableInput(HWND window, BOOL enable) override { enabled[window] = enable; }
};

TEST(DesktopControlCalls, TaskbarIsHiddenAndTheSameWindowShownAgain) {
    FakeDesktop desktop;
    DesktopControl control(kSplash, desktop);
    control.HideTaskbar();
    EXPECT_FALSE(desktop.visible[kTaskbar]);
    desktop.taskbar = kOtherTaskbar; // another window of the class appears meanwhile
    control.ShowTaskbar();
    EXPECT_TRUE(desktop.visible[kTaskbar]);
    EXPECT_EQ(desktop.placements, (std::vector<Placement>{Shown(kTaskbar, SWP_HIDEWINDOW),
                                                          Shown(kTaskbar, SWP_SHOWWINDOW)}));
}

TEST(DesktopControlCalls, NoTaskbarWindowMeansNothingToHideOrShow) {
    FakeDesktop desktop;
    desktop.taskbar = nullptr;
    DesktopControl control(kSplash, desktop);
    control.HideTaskbar();
    control.ShowTaskbar();
    EXPECT_EQ(desktop.placements, std::vector<Placement>{});
}

TEST(DesktopControlCalls, DesktopWindowIsDisabledAndEnabled) {
    FakeDesktop desktop;
    SetDesktopEnabled(false, desktop);
    EXPECT_EQ(desktop.enabled, (std::map<HWND, BOOL>{{kDesktop, FALSE}}));
    SetDesktopEnabled(true, desktop);
    EXPECT_EQ(desktop.enabled, (std::map<HWND, BOOL>{{kDesktop, TRUE}}));
}

TEST(DesktopControlCalls, SwitchAndRestoreTestEachModeBeforeChanging) {
    const Mode before{1024, 768, 32, 75};
    struct Row {
        const char* title;
        DWORD bitsPerPixel;
        LONG testAnswer;
        bool changes;
    };
    const Row rows[] = {
        {"Accepted32", 32, DISP_CHANGE_SUCCESSFUL, true},
        {"Accepted16", 16, DISP_CHANGE_SUCCESSFUL, true},
        {"Refused", 32, DISP_CHANGE_BADMODE, false},
        {"Restart", 16, DISP_CHANGE_RESTART, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        FakeDesktop desktop;
        desktop.testAnswer = row.testAnswer;
        DesktopControl control(kSplash, desktop);
        control.SwitchDisplayMode(800, 600, static_cast<int>(row.bitsPerPixel));
        // The run's mode at the rate the screen has now.
        const Mode run{800, 600, row.bitsPerPixel, 75};
        std::vector<ModeRequest> asked{{run, CDS_TEST}};
        if (row.changes) {
            asked.push_back({run, kChangeForThisSession});
        }
        EXPECT_EQ(desktop.modeRequests, asked);
        EXPECT_EQ(desktop.screen, row.changes ? run : before);
        EXPECT_EQ(control.savedMode().width, 1024);
        EXPECT_EQ(control.savedMode().height, 768);
        EXPECT_EQ(control.savedMode().bitsPerPixel, 32);

        // The restore asks for the saved mode the same way, at the rate in force now.
        desktop.ForgetRequests();
        desktop.screen.frequency = 85;
        desktop.testAnswer = DISP_CHANGE_SUCCESSFUL;
        control.RestoreDisplayMode();
        const Mode restored{1024, 768, 32, 85};
        EXPECT_EQ(desktop.modeRequests, (std::vector<ModeRequest>{
                                            {restored, CDS_TEST},
                                            {restored, kChangeForThisSession},
                                        }));
        EXPECT_EQ(desktop.screen, restored);
    }
}

// The end of a run as the log tells it: the taskbar shown again, and whether the screen came back.
TEST(DesktopControlCalls, PutBackIsLoggedWithItsResult) {
    struct Row {
        const char* title;
        HWND taskbar;
        LONG switchTestAnswer;
        LONG restoreTestAnswer;
        std::vector<std::string> lines;
    };
    const std::string putting = "display: putting back 1024 x 768 at 32 bits";
    const char* const kNothingToPutBack = "display: no switch was made, so nothing needs putting "
                                          "back (1024 x 768 at 32 bits asked for again)";
    const Row rows[] = {
        {"BothBack",
         kTaskbar,
         DISP_CHANGE_SUCCESSFUL,
         DISP_CHANGE_SUCCESSFUL,
         {"desktop: taskbar shown again", putting, "display: test passed, change made (0)",
          "display: put back to 1024 x 768 at 32 bits"}},
        {"ScreenRefused",
         kTaskbar,
         DISP_CHANGE_SUCCESSFUL,
         DISP_CHANGE_BADMODE,
         {"desktop: taskbar shown again", putting, "display: test refused the mode (-2), no change",
          "display: not put back, the screen stays in the run's mode"}},
        {"NoTaskbar",
         nullptr,
         DISP_CHANGE_SUCCESSFUL,
         DISP_CHANGE_SUCCESSFUL,
         {putting, "display: test passed, change made (0)",
          "display: put back to 1024 x 768 at 32 bits"}},
        // The run never left the desktop's mode: nothing is said to stay in the run's mode,
        // whatever the restore's own request answers.
        {"NoSwitchMadeRestoreRefused",
         kTaskbar,
         DISP_CHANGE_BADMODE,
         DISP_CHANGE_BADMODE,
         {"desktop: taskbar shown again", kNothingToPutBack,
          "display: test refused the mode (-2), no change"}},
        {"NoSwitchMadeRestorePasses",
         kTaskbar,
         DISP_CHANGE_BADMODE,
         DISP_CHANGE_SUCCESSFUL,
         {"desktop: taskbar shown again", kNothingToPutBack,
          "display: test passed, change made (0)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        FakeDesktop desktop;
        desktop.taskbar = row.taskbar;
        DesktopControl control(kSplash, desktop);
        control.HideTaskbar();
        desktop.testAnswer = row.switchTestAnswer;
        control.SwitchDisplayMode(800, 600, 16);
        KeptTexts log;
        control.ReportTo(log);
        desktop.testAnswer = row.restoreTestAnswer;
        control.ShowTaskbar();
        control.RestoreDisplayMode();
        EXPECT_EQ(log.texts, row.lines);
    }
}

TEST(DesktopControlCalls, OtherMembersStayAsModeZeroLeftThem) {
    FakeDesktop desktop;
    DesktopControl control(kSplash, desktop);
    control.SwitchDisplayMode(800, 600, 16);
    control.RestoreDisplayMode();
    ASSERT_EQ(desktop.modeRecords.size(), 4u);
    for (const DEVMODEA& request : desktop.modeRecords) {
        EXPECT_EQ(request.dmFields, DWORD{DM_PELSWIDTH | DM_PELSHEIGHT});
        EXPECT_EQ(request.dmDisplayFlags, DWORD{0x5A});
        EXPECT_EQ(request.dmSize, sizeof(DEVMODEA));
    }
}

// What the recovery puts back depends on what is still changed when the process ends; either
// way the desktop is whole afterwards.
TEST(DesktopControlCalls, PutBackUndoesOnlyWhatIsStillChanged) {
    const Mode before{1024, 768, 32, 75};
    struct Row {
        const char* title;
        bool hide, switchMode, showAgain, restoreAgain;
        bool showsTaskbar, restoresMode;
    };
    const Row rows[] = {
        {"NothingChanged", false, false, false, false, false, false},
        {"BothChanged", true, true, false, false, true, true},
        {"TaskbarShownAgain", true, true, true, false, false, true},
        {"ModeRestoredAgain", true, true, false, true, true, false},
        {"BothPutBackAgain", true, true, true, true, false, false},
        {"OnlyModeSwitched", false, true, false, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        FakeDesktop desktop;
        DesktopControl control(kSplash, desktop);
        if (row.hide) {
            control.HideTaskbar();
        }
        if (row.switchMode) {
            control.SwitchDisplayMode(800, 600, 32);
        }
        if (row.showAgain) {
            control.ShowTaskbar();
        }
        if (row.restoreAgain) {
            control.RestoreDisplayMode();
        }
        desktop.ForgetRequests();
        control.PutBack();
        EXPECT_TRUE(desktop.visible[kTaskbar]);
        EXPECT_EQ(desktop.screen, before);
        EXPECT_EQ(desktop.placements, row.showsTaskbar
                                          ? std::vector<Placement>{Shown(kTaskbar, SWP_SHOWWINDOW)}
                                          : std::vector<Placement>{});
        EXPECT_EQ(desktop.modeRequests, row.restoresMode ? (std::vector<ModeRequest>{
                                                               {before, CDS_TEST},
                                                               {before, kChangeForThisSession},
                                                           })
                                                         : std::vector<ModeRequest>{});
        // Once put back, a second recovery has nothing left to do.
        desktop.ForgetRequests();
        control.PutBack();
        EXPECT_EQ(desktop.placements, std::vector<Placement>{});
        EXPECT_EQ(desktop.modeRequests, std::vector<ModeRequest>{});
    }
}

// The session's end puts back what is changed at that moment, and from then on the run's own
// changes and restores do nothing: the desktop is put back once, whichever end comes first.
TEST(DesktopControlCalls, SessionEndPutsBackOnceAndTheRunChangesNothingAfter) {
    const Mode before{1024, 768, 32, 75};
    struct Row {
        const char* title;
        bool changedBefore;  // the taskbar hidden and the mode switched before the session ends
        bool restoredBefore; // and both put back by the run before it ends
        bool showsTaskbar, restoresMode;
    };
    const Row rows[] = {
        {"WhileTheGameRuns", true, false, true, true},
        {"BeforeTheRunChangedAnything", false, false, false, false},
        {"AfterTheRunPutEverythingBack", true, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        FakeDesktop desktop;
        DesktopControl control(kSplash, desktop);
        if (row.changedBefore) {
            control.HideTaskbar();
            control.SwitchDisplayMode(800, 600, 32);
        }
        if (row.restoredBefore) {
            control.ShowTaskbar();
            control.RestoreDisplayMode();
        }
        desktop.ForgetRequests();

        control.EndSession();
        EXPECT_TRUE(desktop.visible[kTaskbar]);
        EXPECT_EQ(desktop.screen, before);
        EXPECT_EQ(desktop.enabled, (std::map<HWND, BOOL>{{kDesktop, TRUE}}));
        EXPECT_EQ(desktop.placements, row.showsTaskbar
                                          ? std::vector<Placement>{Shown(kTaskbar, SWP_SHOWWINDOW)}
                                          : std::vector<Placement>{});
        EXPECT_EQ(desktop.modeRequests.size(), row.restoresMode ? 2u : 0u);

        // What the run does afterwards, in its order, leaves the desktop alone.
        desktop.ForgetRequests();
        control.HideTaskbar();
        control.SwitchDisplayMode(800, 600, 16);
        control.ShowTaskbar();
        control.RestoreDisplayMode();
        control.PutBack();
        control.EnableDesktopInput(false);
        control.EndSession();
        EXPECT_EQ(desktop.enabled, (std::map<HWND, BOOL>{{kDesktop, TRUE}}));
        EXPECT_EQ(desktop.placements, std::vector<Placement>{});
        EXPECT_EQ(desktop.modeRequests, std::vector<ModeRequest>{});
        EXPECT_TRUE(desktop.visible[kTaskbar]);
        EXPECT_EQ(desktop.screen, before);
    }
}

// A test program's handler of calls made on a wrong thread: each one fails the test.
void FailWrongThread(const char* call) {
    ADD_FAILURE() << call << " was called on a thread that does not own it";
}

// Runs call on a thread of its own and waits for it to end.
template <typename Call> void OnAnotherThread(Call call) {
    WorkerThread thread;
    ASSERT_TRUE(thread.Start([](void* context) { (*static_cast<Call*>(context))(); }, &call));
    thread.Join();
}

// A desktop control belongs to the thread that made it (the splash window's): each change, and
// the session's end, made on another thread fails a test program that checks the threads, while
// the same calls on the owning thread and the recovery's putting back on any thread do not.
TEST(DesktopControlThreads, ACallFromAnotherThreadFailsTheTest) {
    SetWrongThreadHandler(FailWrongThread);
    FakeDesktop desktop;
    DesktopControl control(kSplash, desktop);
    struct Row {
        const char* call;
        void (*make)(DesktopControl& control);
    };
    const Row rows[] = {
        {"DesktopControl::HideTaskbar", [](DesktopControl& c) { c.HideTaskbar(); }},
        {"DesktopControl::SwitchDisplayMode",
         [](DesktopControl& c) { c.SwitchDisplayMode(800, 600, 32); }},
        {"DesktopControl::ShowTaskbar", [](DesktopControl& c) { c.ShowTaskbar(); }},
        {"DesktopControl::RestoreDisplayMode", [](DesktopControl& c) { c.RestoreDisplayMode(); }},
        {"DesktopControl::EnableDesktopInput",
         [](DesktopControl& c) { c.EnableDesktopInput(true); }},
        {"DesktopControl::EndSession", [](DesktopControl& c) { c.EndSession(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(OnAnotherThread([&] { row.make(control); }),
                                               row.call);
    }
    FakeDesktop owned;
    DesktopControl onItsThread(kSplash, owned);
    onItsThread.HideTaskbar();
    OnAnotherThread([&] { onItsThread.PutBack(); }); // as the recovery does on a failing thread
    EXPECT_TRUE(owned.visible[kTaskbar]);
    for (const Row& row : rows) {
        row.make(onItsThread);
    }
    SetWrongThreadHandler(nullptr);
}

// The real display, inside the virtual desktop the Windows tests run in.
class DesktopControlOnScreen : public testing::Test {
  protected:
    HWND splash = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);

    ~DesktopControlOnScreen() override {
        ChangeDisplaySettingsA(nullptr, 0);
        DestroyWindow(splash);
    }

    struct Screen {
        int width, height, bits;
    };
    static Screen Current() {
        HDC screen = GetDC(nullptr);
        const Screen s{GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES),
                       GetDeviceCaps(screen, BITSPIXEL)};
        ReleaseDC(nullptr, screen);
        return s;
    }
};

TEST_F(DesktopControlOnScreen, SwitchesTo800x600AndRestores) {
    ASSERT_NE(splash, nullptr);
    const Screen before = Current();
    ASSERT_EQ(before.width, 1024);
    ASSERT_EQ(before.height, 768);
    for (const int bits : {32, 16}) {
        SCOPED_TRACE(bits);
        DesktopControl control(splash);
        control.SwitchDisplayMode(800, 600, bits);
        EXPECT_EQ(control.savedMode().width, before.width);
        EXPECT_EQ(control.savedMode().height, before.height);
        EXPECT_EQ(control.savedMode().bitsPerPixel, before.bits);
        const Screen during = Current();
        EXPECT_EQ(during.width, 800);
        EXPECT_EQ(during.height, 600);
        EXPECT_EQ(during.bits, bits);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
        control.RestoreDisplayMode();
        const Screen after = Current();
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.height, before.height);
        EXPECT_EQ(after.bits, before.bits);
    }
}

TEST_F(DesktopControlOnScreen, RefusedModeChangesNothingAndRestoreStillRuns) {
    const Screen before = Current();
    DesktopControl control(splash);
    control.SwitchDisplayMode(801, 599, 32);
    EXPECT_EQ(control.savedMode().width, before.width);
    EXPECT_EQ(control.savedMode().height, before.height);
    const Screen during = Current();
    EXPECT_EQ(during.width, before.width);
    EXPECT_EQ(during.height, before.height);
    control.RestoreDisplayMode();
    const Screen after = Current();
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.bits, before.bits);
}

HWND RealTaskbar() {
    return FindWindowA("Shell_traywnd", "");
}

// A window of the taskbar's class that belongs to this test.
HWND MakeDecoy(const char* title, bool visible) {
    static const ATOM registered = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Shell_traywnd";
        return RegisterClassA(&windowClass);
    }();
    EXPECT_NE(registered, 0);
    return CreateWindowExA(WS_EX_TOOLWINDOW, "Shell_traywnd", title,
                           WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// In a virtual desktop the system's taskbar window exists but starts hidden; it is shown first
// here so that the hide has something to do, and left as it was found.
TEST_F(DesktopControlOnScreen, TaskbarIsHiddenThenShownAgain) {
    HWND taskbar = RealTaskbar();
    ASSERT_NE(taskbar, nullptr) << "no taskbar window in this desktop";
    const bool wasVisible = IsWindowVisible(taskbar);
    SetWindowPos(taskbar, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_TRUE(IsWindowVisible(taskbar));
    // A window of the class with a title is passed over by the search.
    HWND titled = MakeDecoy("titled", true);
    DesktopControl control(splash);
    control.HideTaskbar();
    EXPECT_FALSE(IsWindowVisible(taskbar));
    EXPECT_TRUE(IsWindowVisible(titled));

    // Another untitled window of the class appearing now is left alone by the show.
    HWND untitled = MakeDecoy("", false);
    control.ShowTaskbar();
    EXPECT_TRUE(IsWindowVisible(taskbar));
    EXPECT_FALSE(IsWindowVisible(untitled));
    DestroyWindow(untitled);
    DestroyWindow(titled);
    if (!wasVisible) {
        SetWindowPos(taskbar, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    }
}

// Runs the stand-in game as "javaw" in a scratch directory and returns its one report.
class ChildOnScreen : public DesktopControlOnScreen {
  protected:
    ScratchDirectory scratch;
    const std::filesystem::path report = scratch.path() / "report.txt";
    EnvironmentOverride reportVariable{"STAND_IN_REPORT", report.string().c_str()};
    EnvironmentOverride exitCodes{"STAND_IN_EXIT_CODES", "0xFFFFFFFE"};

    StandInRun RunChild() {
        EXPECT_TRUE(CopyFileA(StandInGame().string().c_str(), "javaw.exe", FALSE));
        EXPECT_EQ(StartChildAndWait("javaw", "javaw", "main", "world"), -2);
        const auto runs = ReadStandInReport(report);
        EXPECT_EQ(runs.size(), 1u);
        return runs.empty() ? StandInRun{} : runs[0];
    }
};

// The game starts into the desktop as the launcher leaves it: screen switched, taskbar hidden,
// desktop window enabled again; everything is put back afterwards.
TEST_F(ChildOnScreen, ChildSeesTheDesktopAsPrepared) {
    HWND taskbar = RealTaskbar();
    ASSERT_NE(taskbar, nullptr);
    const bool wasVisible = IsWindowVisible(taskbar);
    SetWindowPos(taskbar, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);

    DesktopControl control(splash);
    SetDesktopEnabled(false);
    control.HideTaskbar();
    control.SwitchDisplayMode(800, 600, 32);
    SetDesktopEnabled(true);
    const StandInRun run = RunChild();
    control.ShowTaskbar();
    // Checked before the restore: a tray with no icons in a virtual desktop hides itself again
    // when the display mode changes.
    EXPECT_TRUE(IsWindowVisible(taskbar));
    control.RestoreDisplayMode();

    EXPECT_EQ(run.at("screen_width"), "800");
    EXPECT_EQ(run.at("screen_height"), "600");
    EXPECT_EQ(run.at("taskbar"), "hidden");
    EXPECT_EQ(run.at("desktop_enabled"), "1");
    EXPECT_EQ(Current().width, 1024);
    if (!wasVisible) {
        SetWindowPos(taskbar, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    }
}

// What this thread drew just before the game started is on the screen while the game runs,
// although no message is handled meanwhile.
TEST_F(ChildOnScreen, DrawingBeforeTheWaitReachesTheScreen) {
    HWND cover = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(cover, nullptr);
    for (const COLORREF colour : {RGB(0xFF, 0, 0), RGB(0, 0x80, 0xFF)}) {
        HDC dc = GetDC(cover);
        RECT all;
        GetClientRect(cover, &all);
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        ReleaseDC(cover, dc);
        char expected[16];
        std::snprintf(expected, sizeof(expected), "0x%02X%02X%02X", GetRValue(colour),
                      GetGValue(colour), GetBValue(colour));
        std::filesystem::remove(report);
        std::filesystem::remove("javaw.exe");
        EXPECT_EQ(RunChild()["centre_pixel"], expected);
    }
    DestroyWindow(cover);
}

// A process that has switched the screen and hidden the taskbar, then ends from inside: the
// screen mode and the taskbar are back afterwards, as this other process sees them, and the
// process ended with the status it would have had without the desktop changes. "thread" ends it
// on a second thread while the thread that changed the desktop handles its window's messages, as
// the launcher's launch thread and splash thread do.
class DesktopRecovery : public DesktopControlOnScreen,
                        public testing::WithParamInterface<const char*> {};

TEST_P(DesktopRecovery, ScreenAndTaskbarComeBackWhenTheProcessEndsFromInside) {
    ScratchDirectory scratch;
    const std::filesystem::path probe = ProgramBesideTest("desktop_crash_probe.exe");
    const std::string how = GetParam();
    const TrayIcon icon;
    ASSERT_TRUE(icon.added());
    HWND taskbar = RealTaskbar();
    ASSERT_NE(taskbar, nullptr) << "no taskbar window in this desktop";
    const bool wasVisible = IsWindowVisible(taskbar);
    SetWindowPos(taskbar, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_TRUE(IsWindowVisible(taskbar));
    const Screen before = Current();

    const std::optional<DWORD> plainEnd = RunProgram(probe, "probe unchanged " + how);
    const std::optional<DWORD> end = RunProgram(probe, "probe " + how);

    EXPECT_EQ(ReadFileBytes("crash_probe.txt"), std::string("800x600 taskbar=hidden"));
    ASSERT_TRUE(plainEnd && end);
    EXPECT_NE(*end, 0u);
    EXPECT_EQ(*end, *plainEnd);
    const Screen after = Current();
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_TRUE(IsWindowVisible(taskbar));
    if (!wasVisible) {
        SetWindowPos(taskbar, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, DesktopRecovery,
                         testing::Values("access-violation", "abort", "terminate", "allocation",
                                         "thread access-violation", "thread abort",
                                         "thread terminate", "thread allocation"),
                         [](const auto& param) {
                             std::string name = param.param;
                             for (const char removed : {'-', ' '}) {
                                 name.erase(std::remove(name.begin(), name.end(), removed),
                                            name.end());
                             }
                             return name;
                         });

} // namespace
