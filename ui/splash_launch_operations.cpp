#include "splash_launch_operations.h"

#include "install_settings.h"
#include "merge_log.h"
#include "process_control.h"
#include "program_search.h"
#include "run_log_file.h"
#include "splash_dlg.h"
#include "start_failure_notice.h"

SplashLaunchOperations::SplashLaunchOperations(CSplashDlg& dialog, Updater& updater)
    : m_dialog(dialog), m_desktop(dialog.m_hWnd), m_updater(updater) {
    m_desktop.ReportTo(g_runLog);
}

template <typename Work> void SplashLaunchOperations::OnDialogThread(Work work) {
    const auto run = [](void* context) { (*static_cast<Work*>(context))(); };
    if (!m_dialog.RunOnWindowThread(run, &work)) {
        work();
    }
}

void SplashLaunchOperations::HideTaskbar() {
    OnDialogThread([this] { m_desktop.HideTaskbar(); });
}

void SplashLaunchOperations::SwitchDisplayMode(int width, int height, int bitsPerPixel) {
    OnDialogThread([this, width, height, bitsPerPixel] {
        m_desktop.SwitchDisplayMode(width, height, bitsPerPixel);
    });
}

void SplashLaunchOperations::PaintSplash() {
    // With the window gone there is nothing to paint.
    m_dialog.RunOnWindowThread(
        [](void* dialog) { static_cast<CSplashDlg*>(dialog)->PaintForLaunch(); }, &m_dialog);
}

void SplashLaunchOperations::SwitchRenderingBackend(const char* graphicsRequest) {
    m_updater.SwitchRenderingBackend(graphicsRequest);
}

void SplashLaunchOperations::MergePatchDirectory(const char* source, const char* destination) {
    MergeLog report(g_runLog);
    m_updater.MergePatchDirectory(source, destination, report);
    report.Finish();
}

void SplashLaunchOperations::SetDesktopEnabled(bool enabled) {
    ::SetDesktopEnabled(enabled);
}

void SplashLaunchOperations::WriteLaunchDiagnostics(const InstallSettings& settings) {
    ::WriteLaunchDiagnostics(settings);
}

ChildRun SplashLaunchOperations::StartChildAndWait(const char* program, const char* word0,
                                                   const char* word1, const char* word2) {
    return RunChild(program, word0, word1, word2, g_runLog);
}

void SplashLaunchOperations::ShowTaskbar() {
    OnDialogThread([this] { m_desktop.ShowTaskbar(); });
}

void SplashLaunchOperations::RestoreDisplayMode() {
    OnDialogThread([this] { m_desktop.RestoreDisplayMode(); });
}

void SplashLaunchOperations::EndSession() {
    m_sessionEnded.store(true);
    m_desktop.EndSession();
}

bool SplashLaunchOperations::RelaunchLauncher(StartFailure& failure) {
    // Ends this process once the new copy has started, so it returns only when the copy could
    // not be started.
    if (::RelaunchLauncher(g_runLog, failure) != kStartFailed) {
        return true;
    }
    // A new launcher that this start put in place but that can't be started gives the name back.
    m_updater.TakeBackLauncherUpdate();
    return false;
}

void SplashLaunchOperations::ReportFailedStart(const StartFailure& failure) {
    const char* program = failure.program[0] != '\0' ? failure.program : "the unnamed program";
    if (m_sessionEnded.load()) {
        g_runLog.Line("start: not shown to the player, the session has ended: %s could not be "
                      "started (error %u)",
                      program, failure.error);
        return;
    }
    g_runLog.Line("start: the player is shown that %s could not be started (error %u)", program,
                  failure.error);
    ShowStartFailure(failure);
    g_runLog.Line("start: the player closed the message");
}
