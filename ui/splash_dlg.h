// The splash dialog: a black popup larger than the screen that shuts the user out while the
// launcher runs. Its first paint has the launch start on a thread of its own; the dialog's
// thread goes on handling the window's messages until the launch has ended, and then the dialog
// ends.
//
// The dialog and its window belong to the thread that runs it: every call on the window, every
// paint and every change of the desktop happens there. The launch's thread reaches the window
// only through RunOnWindowThread.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>

#include "framework/dialog.h"
#include "framework/drawing.h"
#include "install_settings.h"
#include "resource.h"
#include "run_log.h"
#include "splash_launch.h"
#include "splash_painting.h"
#include "thread_owner.h"

class CSplashDlg : public CDialog {
  public:
    enum { IDD = IDD_SPLASH };

    // Loads the icon and the splash bitmap; no window exists yet. The launch tells log what it
    // does; log outlives the dialog.
    explicit CSplashDlg(RunLog& log, CWnd* parent = nullptr);

    const MessageMap* GetMessageMap() const override;

    // WM_PAINT. Only paints: the first paint fills the screen black and then has the launch
    // start, once the paint is over; until the launch first asks for the splash, paints fill
    // black only, and from then on they draw the whole splash.
    void OnPaint();
    // The launch's own paint of the whole splash over the whole window: the fill, the text and
    // the bitmap.
    void PaintForLaunch();
    // WM_QUERYDRAGICON: the cursor shown while the minimised window is dragged.
    HCURSOR OnQueryDragIcon();

    // Runs work(context) on the thread that owns the dialog's window and returns once it has
    // run; from that thread itself it runs at once. False, with work not run, when the window
    // no longer exists. Called by one other thread at a time: the launch's.
    bool RunOnWindowThread(void (*work)(void* context), void* context);

    // The launch's status once it has ended: what the program ends with.
    int launchStatus() const { return m_launchStatus; }
    // The settings read for the launch; null before the dialog has been set up.
    const InstallSettings* launchSettings() const;

  protected:
    void DoDataExchange(CDataExchange* exchange) override;

  public:
    // Disables the dialog, captures the mouse, disables the desktop window and reads the launch
    // settings, all before the window is first shown.
    BOOL OnInitDialog() override;

  protected:
    static const MessageMap messageMap;

    // Null when "quorvanta.bmp" could not be loaded; deleted with the dialog.
    CBitmap m_hSplashBitmap;
    // A shared icon of the program's resources, which is never destroyed.
    HICON m_hIcon;

  private:
    // Where the splash stands in the run.
    enum class SplashPhase {
        kBeforeFirstPaint,
        kLaunchStarting, // the screen is black; the launch has not painted yet
        kLaunchPainted,  // the launch has painted the whole splash
    };
    // One piece of work handed to the dialog's thread. It lives in the frame of the launch's
    // thread, which leaves that frame only once done is set or the work was never claimed.
    struct WindowThreadWork {
        void (*work)(void* context);
        void* context;
        std::atomic<bool> done;
    };

    friend struct SplashMessages;
    void StartLaunch();
    void OnLaunchEnded();
    // Runs the work whose address the message carries, but only when that is the work waiting
    // in m_work and this call is the one that takes it from there.
    LRESULT OnRunOnWindowThread(LPARAM work);
    void OnEndSession(bool ending);
    // One paint through a paint context; false when no paint context or brush could be made,
    // which leaves the window invalid for a later paint.
    bool PaintFrame(SplashFrame frame);

    RunLog& m_log;
    // The thread that made the dialog and runs its window.
    ThreadOwner m_owner;
    SplashPhase m_phase = SplashPhase::kBeforeFirstPaint;
    // Set before the launch starts; read by the launch's thread.
    HWND m_window = nullptr;
    // The work that the launch's thread has handed over and no one has taken yet.
    std::atomic<WindowThreadWork*> m_work{nullptr};
    int m_launchStatus = 0;
    // Made as the dialog is set up, before the settings are read; lives until the dialog ends.
    std::optional<SplashLaunch> m_launch;
};
