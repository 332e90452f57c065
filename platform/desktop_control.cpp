#include "desktop_control.h"

#include <csignal>

namespace {

// Class and title of the taskbar window: the title must be empty, so only a window without a
// title matches.
constexpr char kTaskbarClass[] = "Shell_traywnd";
constexpr char kTaskbarTitle[] = "";

class RealDesktopCalls : public DesktopCalls {
  public:
    HWND FindTopWindow(const char* className, const char* windowName) override {
        return FindWindowA(className, windowName);
    }
    void SetWindowPosition(HWND window, HWND insertAfter, int x, int y, int width, int height,
                           UINT flags) override {
        SetWindowPos(window, insertAfter, x, y, width, height, flags);
    }
    HDC GetWindowDc(HWND window) override { return GetDC(window); }
    void EnumDisplayMode(const char* device, DWORD modeNumber, DEVMODEA* mode) override {
        EnumDisplaySettingsA(device, modeNumber, mode);
    }
    int DeviceCaps(HDC dc, int index) override { return GetDeviceCaps(dc, index); }
    LONG ChangeDisplayMode(DEVMODEA* mode, DWORD flags) override {
        return ChangeDisplaySettingsA(mode, flags);
    }
    HWND DesktopWindow() override { return GetDesktopWindow(); }
    void EnableInput(HWND window, BOOL enable) override { EnableWindow(window, enable); }
};

// The desktop control whose changes the recovery puts back; null while nothing is changed. Set
// on the splash window's thread; read by the recovery on whichever thread fails.
DesktopControl* g_changedDesktop = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousExceptionFilter = nullptr;

void RecoverDesktop() {
    DesktopControl* desktop = g_changedDesktop;
    // Taken first, so that a fault inside the recovery itself ends the process plainly.
    g_changedDesktop = nullptr;
    if (desktop != nullptr) {
        desktop->PutBack();
    }
}

LONG WINAPI RecoverOnUnhandledException(EXCEPTION_POINTERS* exception) {
    RecoverDesktop();
    return g_previousExceptionFilter != nullptr ? g_previousExceptionFilter(exception)
                                                : EXCEPTION_CONTINUE_SEARCH;
}

// abort raises SIGABRT. std::terminate ends in abort, and so does an allocation failure that
// nothing catches. Returning lets abort end the process with its own status.
void RecoverOnAbort(int) {
    RecoverDesktop();
}

void InstallRecovery() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        g_previousExceptionFilter = SetUnhandledExceptionFilter(RecoverOnUnhandledException);
        std::signal(SIGABRT, RecoverOnAbort);
    }
}

// At namespace scope, so that it is made before WinMain runs and no thread ever sees it half
// made.
RealDesktopCalls g_win32DesktopCalls;

} // namespace

DesktopCalls& Win32DesktopCalls() {
    return g_win32DesktopCalls;
}

DesktopControl::DesktopControl(HWND splashWindow)
    : DesktopControl(splashWindow, Win32DesktopCalls()) {}

DesktopControl::DesktopControl(HWND splashWindow, DesktopCalls& calls)
    : calls_(calls), log_(&NullRunLog()), splashWindow_(splashWindow) {}

void DesktopControl::ReportTo(RunLog& log) {
    log_ = &log;
}

DesktopControl::~DesktopControl() {
    if (g_changedDesktop == this) {
        g_changedDesktop = nullptr;
    }
}

void DesktopControl::ArmRecovery() {
    InstallRecovery();
    g_changedDesktop = this;
}

void DesktopControl::DisarmWhenPutBack() {
    if (!taskbarHidden_ && !modeSwitched_ && g_changedDesktop == this) {
        g_changedDesktop = nullptr;
    }
}

void DesktopControl::PutBack() {
    if (taskbarHidden_) {
        ShowTaskbarNow();
    }
    if (modeSwitched_) {
        RestoreDisplayModeNow();
    }
}

void DesktopControl::EndSession() {
    owner_.Check("DesktopControl::EndSession");
    if (sessionEnded_) {
        return;
    }
    PutBack();
    ::SetDesktopEnabled(true, calls_);
    sessionEnded_ = true;
}

void DesktopControl::EnableDesktopInput(bool enabled) {
    owner_.Check("DesktopControl::EnableDesktopInput");
    if (!sessionEnded_) {
        ::SetDesktopEnabled(enabled, calls_);
    }
}

void DesktopControl::HideTaskbar() {
    owner_.Check("DesktopControl::HideTaskbar");
    if (sessionEnded_) {
        return;
    }
    taskbarWindow_ = calls_.FindTopWindow(kTaskbarClass, kTaskbarTitle);
    log_->Line(taskbarWindow_ != nullptr ? "desktop: taskbar found, hidden"
                                         : "desktop: no taskbar found, nothing to hide");
    if (taskbarWindow_ != nullptr) {
        taskbarHidden_ = true;
        ArmRecovery();
        calls_.SetWindowPosition(taskbarWindow_, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW);
    }
}

void DesktopControl::ShowTaskbar() {
    owner_.Check("DesktopControl::ShowTaskbar");
    if (!sessionEnded_) {
        ShowTaskbarNow();
    }
}

void DesktopControl::ShowTaskbarNow() {
    if (taskbarWindow_ != nullptr) {
        calls_.SetWindowPosition(taskbarWindow_, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW);
        log_->Line("desktop: taskbar shown again");
    }
    taskbarHidden_ = false;
    DisarmWhenPutBack();
}

void DesktopControl::SwitchDisplayMode(int width, int height, int bitsPerPixel) {
    owner_.Check("DesktopControl::SwitchDisplayMode");
    if (sessionEnded_) {
        return;
    }
    displayDc_ = calls_.GetWindowDc(splashWindow_);
    // The list's first mode, not the current settings, is the record the request starts from;
    // the enumeration needs only its size members set beforehand.
    ZeroMemory(&modeRequest_, sizeof(modeRequest_));
    modeRequest_.dmSize = sizeof(modeRequest_);
    calls_.EnumDisplayMode(nullptr, 0, &modeRequest_);
    modeRequest_.dmPelsWidth = static_cast<DWORD>(width);
    modeRequest_.dmPelsHeight = static_cast<DWORD>(height);
    modeRequest_.dmBitsPerPel = static_cast<DWORD>(bitsPerPixel);
    modeRequest_.dmDisplayFrequency = static_cast<DWORD>(calls_.DeviceCaps(displayDc_, VREFRESH));
    savedMode_.width = calls_.DeviceCaps(displayDc_, HORZRES);
    savedMode_.height = calls_.DeviceCaps(displayDc_, VERTRES);
    savedMode_.bitsPerPixel = calls_.DeviceCaps(displayDc_, BITSPIXEL);
    modeSwitched_ = true;
    ArmRecovery();
    log_->Line("display: was %d x %d at %d bits, asking for %d x %d at %d bits", savedMode_.width,
               savedMode_.height, savedMode_.bitsPerPixel, width, height, bitsPerPixel);
    modeChanged_ = RequestMode();
}

void DesktopControl::RestoreDisplayMode() {
    owner_.Check("DesktopControl::RestoreDisplayMode");
    if (!sessionEnded_) {
        RestoreDisplayModeNow();
    }
}

void DesktopControl::RestoreDisplayModeNow() {
    modeRequest_.dmPelsWidth = static_cast<DWORD>(savedMode_.width);
    modeRequest_.dmPelsHeight = static_cast<DWORD>(savedMode_.height);
    modeRequest_.dmBitsPerPel = static_cast<DWORD>(savedMode_.bitsPerPixel);
    // The rate of the mode in force now, normally the run's own mode.
    modeRequest_.dmDisplayFrequency = static_cast<DWORD>(calls_.DeviceCaps(displayDc_, VREFRESH));
    if (!modeChanged_) {
        log_->Line("display: no switch was made, so nothing needs putting back (%d x %d at %d bits "
                   "asked for again)",
                   savedMode_.width, savedMode_.height, savedMode_.bitsPerPixel);
        RequestMode();
    } else {
        log_->Line("display: putting back %d x %d at %d bits", savedMode_.width, savedMode_.height,
                   savedMode_.bitsPerPixel);
        if (RequestMode()) {
            log_->Line("display: put back to %d x %d at %d bits", savedMode_.width,
                       savedMode_.height, savedMode_.bitsPerPixel);
        } else {
            log_->Line("display: not put back, the screen stays in the run's mode");
        }
    }
    modeSwitched_ = false;
    modeChanged_ = false;
    DisarmWhenPutBack();
}

bool DesktopControl::RequestMode() {
    const LONG test = calls_.ChangeDisplayMode(&modeRequest_, CDS_TEST);
    if (test != DISP_CHANGE_SUCCESSFUL) {
        log_->Line("display: test refused the mode (%d), no change", static_cast<int>(test));
        return false;
    }
    // Flags 0: a change for this session only, not stored in the registry.
    const LONG change = calls_.ChangeDisplayMode(&modeRequest_, 0);
    log_->Line("display: test passed, change %s (%d)",
               change == DISP_CHANGE_SUCCESSFUL ? "made" : "failed", static_cast<int>(change));
    return change == DISP_CHANGE_SUCCESSFUL;
}

void SetDesktopEnabled(bool enabled) {
    SetDesktopEnabled(enabled, Win32DesktopCalls());
}

void SetDesktopEnabled(bool enabled, DesktopCalls& calls) {
    calls.EnableInput(calls.DesktopWindow(), enabled ? TRUE : FALSE);
}
