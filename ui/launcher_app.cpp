#include "launcher_app.h"

#include "run_log_file.h"
#include "session_guard.h"
#include "splash_dlg.h"

CLauncherApp theApp;

CLauncherApp::CLauncherApp() : CWinApp(nullptr) {}

BOOL CLauncherApp::InitInstance() {
    // Taken before the splash loads anything and held until the process ends, which normally
    // happens inside the dialog. While another launcher of this session still runs after the
    // wait, this one ends at once with status 0, having touched nothing.
    const SessionGuard guard = SessionGuard::Take(kSessionGuardWait);
    if (guard.anotherRuns()) {
        return FALSE;
    }
    // Only now, as the one launcher running: the log is a file this run writes.
    g_runLog.Open();
    CSplashDlg dialog(nullptr);
    m_pMainWnd = &dialog;
    dialog.DoModal();
    // Only reached when the launch never started (the dialog could not be created).
    m_pMainWnd = nullptr;
    return FALSE;
}
