#include "launcher_app.h"

#include "launcher_probe.h"
#include "resource.h"
#include "run_log_file.h"
#include "session_guard.h"
#include "splash_dlg.h"

namespace {

// The status of a probe start of a launcher that misses a resource of its own.
constexpr int kProbeWithoutResources = 3;

bool LoadsOwnResource(HINSTANCE instance, const char* name, const char* type) {
    const HRSRC found = FindResourceA(instance, name, type);
    return found != nullptr && LockResource(LoadResource(instance, found)) != nullptr;
}

// A probe start: loads what every run of the launcher loads of itself and ends at once with the
// probe's status. Nothing else: no session guard, no window, no file, no change of the desktop.
int AnswerProbe(HINSTANCE instance) {
    const bool dialog = LoadsOwnResource(instance, MAKEINTRESOURCEA(IDD_SPLASH), RT_DIALOG);
    // Asked for as the splash asks for it; the launcher carries no icon of its own.
    LoadIconA(instance, MAKEINTRESOURCEA(IDI_LAUNCHER));
    const bool version = LoadsOwnResource(instance, MAKEINTRESOURCEA(VS_VERSION_INFO), RT_VERSION);
    return dialog && version ? static_cast<int>(kLauncherProbeStatus) : kProbeWithoutResources;
}

} // namespace

CLauncherApp theApp;

CLauncherApp::CLauncherApp() : CWinApp(nullptr) {}

BOOL CLauncherApp::InitInstance() {
    if (IsLauncherProbe(m_lpCmdLine)) {
        m_nLaunchStatus = AnswerProbe(m_hInstance);
        return FALSE;
    }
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
