// Taking over the desktop for the run: the taskbar hidden, the screen switched to the run's
// mode, and both put back afterwards; and the desktop window's input switched off and on.
#pragma once

#include <windows.h>

#include "run_log.h"
#include "thread_owner.h"

// The screen as it was before the switch.
struct SavedDisplayMode {
    int width;
    int height;
    int bitsPerPixel;
};

// The user32 and gdi32 calls behind DesktopControl, so that their arguments can be checked.
class DesktopCalls {
  public:
    virtual ~DesktopCalls() = default;
    virtual HWND FindTopWindow(const char* className, const char* windowName) = 0;
    virtual void SetWindowPosition(HWND window, HWND insertAfter, int x, int y, int width,
                                   int height, UINT flags) = 0;
    virtual HDC GetWindowDc(HWND window) = 0;
    virtual void EnumDisplayMode(const char* device, DWORD modeNumber, DEVMODEA* mode) = 0;
    virtual int DeviceCaps(HDC dc, int index) = 0;
    virtual LONG ChangeDisplayMode(DEVMODEA* mode, DWORD flags) = 0;
    virtual HWND DesktopWindow() = 0;
    virtual void EnableInput(HWND window, BOOL enable) = 0;
};

// The real calls. They hold no state, so every thread may share them.
DesktopCalls& Win32DesktopCalls();

// A DesktopControl belongs to the thread that makes it, the thread of the splash window: every
// change and every putting back happens there, in order, and a call from another thread is
// reported (ThreadOwner). Only the recovery may run on whichever thread fails.
//
// Once it has hidden the taskbar or switched the screen, a DesktopControl arms a process-wide
// recovery: whatever ends the process from inside (an unhandled structured exception, abort,
// std::terminate, a failed allocation) first puts back what is still changed, then lets the
// process end as it would have. Once both are back the recovery has nothing left to do.
class DesktopControl {
  public:
    explicit DesktopControl(HWND splashWindow);
    DesktopControl(HWND splashWindow, DesktopCalls& calls);
    ~DesktopControl();
    DesktopControl(const DesktopControl&) = delete;
    DesktopControl& operator=(const DesktopControl&) = delete;

    // Tells log what is found, asked for and changed from now on; nothing is told before.
    void ReportTo(RunLog& log);

    // Finds the taskbar window and hides it; with no taskbar window there is nothing to hide.
    void HideTaskbar();
    // Shows the window that HideTaskbar found, without a new search.
    void ShowTaskbar();
    // Remembers the current screen in savedMode() and switches to the mode asked for when the
    // display accepts it.
    void SwitchDisplayMode(int width, int height, int bitsPerPixel);
    // Asks for the mode in savedMode(), again only when the display accepts it.
    void RestoreDisplayMode();

    // Switches input to the desktop window off or on.
    void EnableDesktopInput(bool enabled);

    // Shows the taskbar and restores the mode, each only while it is still changed. What the
    // recovery does, on any thread; the normal end calls ShowTaskbar and RestoreDisplayMode
    // itself.
    void PutBack();

    // The user's session ends: puts back what is still changed, as PutBack does, gives the
    // desktop window its input back, and leaves the desktop alone from then on, since the system
    // may end the process at any moment after. Every later call that would hide, switch, show,
    // restore or switch input changes nothing, so the desktop is put back once, whether the
    // session's end or the run's own end comes first.
    void EndSession();

    const SavedDisplayMode& savedMode() const { return savedMode_; }

  private:
    void ShowTaskbarNow();
    void RestoreDisplayModeNow();
    // Tests the mode in modeRequest_ and makes the change only when the test succeeds; true when
    // the change was made.
    bool RequestMode();
    // Makes this object the one the recovery puts back; installs the recovery on first use.
    void ArmRecovery();
    // Hands the recovery back once nothing is left changed.
    void DisarmWhenPutBack();

    ThreadOwner owner_;
    DesktopCalls& calls_;
    RunLog* log_;
    HWND splashWindow_;
    HWND taskbarWindow_ = nullptr;
    // Taken at the switch and kept until the process ends.
    HDC displayDc_ = nullptr;
    DEVMODEA modeRequest_{};
    SavedDisplayMode savedMode_{};
    bool taskbarHidden_ = false;
    bool modeSwitched_ = false;
    // Whether the switch changed the screen's mode, so that the restore puts something back.
    bool modeChanged_ = false;
    bool sessionEnded_ = false;
};

// Switches input to the desktop window off or on.
void SetDesktopEnabled(bool enabled);
void SetDesktopEnabled(bool enabled, DesktopCalls& calls);
