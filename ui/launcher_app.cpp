#include "launcher_app.h"

#include "run_log_file.h"
#include "session_guard.h"
#include "splash_dlg.h"

CLauncherApp theApp;

CLauncherApp::CLauncherApp() : CWinApp(nullptr) {}

BOOL CLauncherApp::InitInstance() {
    // Taken before the splash loads anything and held until the launch has ended (a relaunch
    // ends the process inside the launch, with the guard still held). While another launcher of
    // this session still runs after the wait, this one ends at once with status 0, having
    // touched nothing.
    const SessionGuard guard = SessionGuard::Take(kSessionGuardWait);
    if (guard.anotherRuns()) {
        return FALSE;
    }
    // Only now, as the one launcher running: the log is a file this run writes. It outlives
    // the dialog and the launch's thread, which both write to it.
    FileRunLog log;
    log.Open();
    CSplashDlg dialog(log);
    m_pMainWnd = &dialog;
    // Returns once the launch has ended, or at once when the dialog could not be created.
    dialog.DoModal();
    m_pMainWnd = nullptr;
    m_nLaunchStatus = dialog.launchStatus();
    return FALSE;
}

int CLauncherApp::ExitInstance() {
    return m_nLaunchStatus;
}
