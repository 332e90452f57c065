// The launch operations of the running launcher, bound to the splash dialog: the desktop, file
// and process work of the launch goes to the platform, and the splash repaints go to the
// dialog. The launch runs on a thread of its own; the paints and every change of the taskbar,
// the screen mode and the desktop window's input are carried out on the dialog's thread, which
// owns the splash window and the DesktopControl and is also the thread that puts the desktop
// back when the user's session ends. The file work and the game's start run on the launch's
// thread. The log is shared by both.
//
// Once the user's session has ended the run starts nothing and changes nothing on the desktop:
// no backend switch or merge begins, no game and no new launcher is started, and the desktop
// stays as the session's end left it. A merge already under way goes on to its end; a start
// already under way as the session ends is not called back, and the system ends what it
// started with the session.
#pragma once

#include <atomic>
#include <cstdint>

#include "desktop_control.h"
#include "launch_operations.h"
#include "run_log.h"
#include "updater.h"

class CSplashDlg;

class SplashLaunchOperations final : public LaunchOperations {
  public:
    // Made on the dialog's thread. The updates go through updater, which the launch owns; what
    // is done is told to log.
    SplashLaunchOperations(CSplashDlg& dialog, Updater& updater, RunLog& log);

    void HideTaskbar() override;
    void SwitchDisplayMode(int width, int height, int bitsPerPixel) override;
    // Has the dialog's thread paint the whole splash, and returns once it is painted.
    void PaintSplash() override;
    void SwitchRenderingBackend(const char* graphicsRequest) override;
    void MergePatchDirectory(const char* source, const char* destination) override;
    void SetDesktopEnabled(bool enabled) override;
    void WriteLaunchDiagnostics(const InstallSettings& settings) override;
    ChildRun StartChildAndWait(const char* program, const char* word0, const char* word1,
                               const char* word2) override;
    void ShowTaskbar() override;
    void RestoreDisplayMode() override;
    bool RelaunchLauncher(StartFailure& failure) override;
    // Shows the player the message box, unless the user's session has ended.
    void ReportFailedStart(const StartFailure& failure) override;

    // On the dialog's thread, when the user's session ends: puts the taskbar, the screen mode
    // and the desktop window's input back now, and leaves the desktop alone for the rest of the
    // run, which starts nothing more. Acts once.
    void EndSession();
    // True once the user's session has ended; asked on any thread.
    bool sessionEnded() const { return m_sessionEnded.load(); }
    // True once the session has ended, with a line that says that step is not begun.
    bool LeftForSessionEnd(const char* step);

  private:
    // Runs work on the dialog's thread, or on this one when the dialog's window is gone.
    template <typename Work> void OnDialogThread(Work work);

    CSplashDlg& m_dialog;
    RunLog& m_log;
    // Belongs to the dialog's thread.
    DesktopControl m_desktop;
    Updater& m_updater;
    // Set once the user's session has ended: nobody is left to be told anything.
    std::atomic<bool> m_sessionEnded{false};
};
