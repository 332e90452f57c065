/*
 * Carries out each launch step for the launch's thread. Desktop changes and paints are handed to
 * the dialog's thread through RunOnWindowThread, while backend switches, merges and child starts
 * run on the launch's thread after a session-end check. EndSession, on the dialog's thread, sets
 * the shared flag once, so any step checked after it begins nothing. ReportFailedStart and
 * WriteLaunchDiagnostics read the same flag to decide whether to show or write anything.
 */
#include "splash_launch_operations.h"

#include "install_settings.h"
#include "merge_log.h"
#include "process_control.h"
#include "program_search.h"
#include "splash_dlg.h"
#include "start_failure_notice.h"

SplashLaunchOperations::SplashLaunchOperations(CSplashDlg& dialog, Updater& updater, RunLog& log)
    : m_dialog(dialog), m_log(log), m_desktop(dialog.m_hWnd), m_updater(updater) {
    m_desktop.ReportTo(log);
}

// work lives in this frame and RunOnWindowThread returns only once it has run, so passing its
// address is enough. When the window is gone, the change is made on the calling thread instead, so
// the desktop change still happens.
template <typename Work> void SplashLaunchOperations::OnDialogThread(Work work) {
    const auto run = [](void* context) { (*static_cast<Work*>(context))(); };
    if (!m_dialog.RunOnWindowThread(run, &work)) {
        work();
    }
}

bool SplashLaunchOperations::LeftForSessionEnd(const char* step) {
    // sessionEnded reads the atomic flag, so this check holds on the launch's thread while
    // EndSession runs on the dialog's thread.
    if (!sessionEnded()) {
        return false;
    }
    m_log.Line("%s: not begun, the user's session has ended", step);
    return true;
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
    if (LeftForSessionEnd("backend")) {
        return;
    }
    m_updater.SwitchRenderingBackend(graphicsRequest);
}

void SplashLaunchOperations::MergePatchDirectory(const char* source, const char* destination) {
    if (LeftForSessionEnd("merge")) {
        return;
    }
    MergeLog report(m_log);
    m_updater.MergePatchDirectory(source, destination, report);
    report.Finish();
}

void SplashLaunchOperations::SetDesktopEnabled(bool enabled) {
    OnDialogThread([this, enabled] { m_desktop.EnableDesktopInput(enabled); });
}

void SplashLaunchOperations::WriteLaunchDiagnostics(const InstallSettings& settings) {
    // Unlike the other steps, this one writes no log line: the diagnostics are just skipped once
    // the session has ended.
    if (!sessionEnded()) {
        ::WriteLaunchDiagnostics(settings);
    }
}

ChildRun SplashLaunchOperations::StartChildAndWait(const char* program, const char* word0,
                                                   const char* word1, const char* word2) {
    // run starts zeroed; a session end only marks it notBegun, and the launcher name is given back
    // on both paths.
    ChildRun run{};
    if (LeftForSessionEnd("start")) {
        run.failure.notBegun = true;
    } else {
        run = RunChild(program, word0, word1, word2, m_log);
    }
    // An old launcher kept aside while its name was taken gets it back once the name is free.
    m_updater.GiveBackLauncherName();
    return run;
}

void SplashLaunchOperations::ShowTaskbar() {
    OnDialogThread([this] { m_desktop.ShowTaskbar(); });
}

void SplashLaunchOperations::RestoreDisplayMode() {
    OnDialogThread([this] { m_desktop.RestoreDisplayMode(); });
}

void SplashLaunchOperations::EndSession() {
    // exchange lets only the first call act, so the desktop is put back once even if the session
    // end arrives twice.
    if (m_sessionEnded.exchange(true)) {
        return;
    }
    m_desktop.EndSession();
    m_log.Line("session: the user's session ends, the desktop is put back, nothing more begins");
}

bool SplashLaunchOperations::RelaunchLauncher(StartFailure& failure) {
    // A launcher update already in place stays: the next start runs it.
    if (LeftForSessionEnd("relaunch")) {
        failure.notBegun = true;
        return false;
    }
    // Ends this process once the new copy has started, so it returns only when the copy could
    // not be started.
    if (::RelaunchLauncher(m_log, failure) != kStartFailed) {
        return true;
    }
    // A new launcher that this start put in place but that can't be started gives the name back.
    m_updater.TakeBackLauncherUpdate();
    return false;
}

void SplashLaunchOperations::ReportFailedStart(const StartFailure& failure) {
    const char* program = failure.program[0] != '\0' ? failure.program : "the unnamed program";
    // Read directly rather than through LeftForSessionEnd, so the failure and its error are still
    // logged when the message box is skipped.
    if (m_sessionEnded.load()) {
        m_log.Line("start: not shown to the player, the session has ended: %s could not be "
                   "started (error %u)",
                   program, failure.error);
        return;
    }
    m_log.Line("start: the player is shown that %s could not be started (error %u)", program,
               failure.error);
    ShowStartFailure(failure);
    m_log.Line("start: the player closed the message");
}
