// The splash dialog: a black popup larger than the screen that shuts the user out while the
// launcher runs. Its first paint has the launch start on a thread of its own; the dialog's
// thread goes on handling the window's messages until the launch has ended, and then the dialog
// ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>

#include "framework/dialog.h"
#include "framework/drawing.h"
#include "install_settings.h"
#include "resource.h"
#include "splash_launch.h"
#include "splash_painting.h"

class CSplashDlg : public CDialog {
  public:
    enum { IDD = IDD_SPLASH };

    // Loads the icon and the splash bitmap; no window exists yet.
    explicit CSplashDlg(CWnd* parent = nullptr);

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
    // no longer exists.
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

    // Null when "quorvanta.bmp" could not be loaded. Both handles live as long as the dialog.
    HBITMAP m_hSplashBitmap;
    HICON m_hIcon;

  private:
    // Where the splash stands in the run.
    enum class SplashPhase {
        kBeforeFirstPaint,
        kLaunchStarting, // the screen is black; the launch has not painted yet
        kLaunchPainted,  // the launch has painted the whole splash
    };
    // One piece of work handed to the dialog's thread.
    struct WindowThreadWork {
        void (*work)(void* context);
        void* context;
        bool done;
    };

    friend struct SplashMessages;
    void StartLaunch();
    void OnLaunchEnded();
    LRESULT OnRunOnWindowThread();
    void OnEndSession(bool ending);
    // One paint through a paint context; false when no paint context or brush could be made,
    // which leaves the window invalid for a later paint.
    bool PaintFrame(SplashFrame frame);

    SplashPhase m_phase = SplashPhase::kBeforeFirstPaint;
    HWND m_window = nullptr;
    std::atomic<WindowThreadWork*> m_work{nullptr};
    int m_launchStatus = 0;
    // Made as the dialog is set up, before the settings are read; lives until the dialog ends.
    std::optional<SplashLaunch> m_launch;
};
