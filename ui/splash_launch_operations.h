// The launch operations of the running launcher, bound to the splash dialog: the desktop, file
// and process work of the launch goes to the platform, and the splash repaints go to the
// dialog. The launch runs on a thread of its own; the paints and every change of the taskbar and
// the screen mode are carried out on the dialog's thread, which owns the splash window and is
// also the thread that puts the desktop back when the user's session ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "desktop_control.h"
#include "launch_operations.h"
#include "updater.h"

class CSplashDlg;

class SplashLaunchOperations final : public LaunchOperations {
  public:
    // The updates go through updater, which the launch owns.
    SplashLaunchOperations(CSplashDlg& dialog, Updater& updater);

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

    // On the dialog's thread, when the user's session ends: puts the taskbar and the screen mode
    // back now, and leaves them alone for the rest of the run.
    void EndSession();

  private:
    // Runs work on the dialog's thread, or on this one when the dialog's window is gone.
    template <typename Work> void OnDialogThread(Work work);

    CSplashDlg& m_dialog;
    DesktopControl m_desktop;
    Updater& m_updater;
    // Set once the user's session has ended: nobody is left to be told anything.
    std::atomic<bool> m_sessionEnded{false};
};
