#include "splash_launch_operations.h"

#include "backend_switch.h"
#include "install_settings.h"
#include "merge_log.h"
#include "patch_merge.h"
#include "process_control.h"
#include "program_search.h"
#include "run_log_file.h"
#include "splash_dlg.h"

SplashLaunchOperations::SplashLaunchOperations(CSplashDlg& dialog)
    : m_dialog(dialog), m_desktop(dialog.m_hWnd) {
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

void SplashLaunchOperations::SweepLeftoversOnce() {
    if (!m_swept) {
        m_temporaries.SweepLeftovers(g_runLog);
        m_swept = true;
    }
}

void SplashLaunchOperations::SwitchRenderingBackend(const char* graphicsRequest) {
    SweepLeftoversOnce();
    ::SwitchRenderingBackend(m_files, m_temporaries, graphicsRequest, g_runLog);
}

// Every run merges, so every run sweeps, whether or not it has anything to merge or switch.
void SplashLaunchOperations::MergePatchDirectory(const char* source, const char* destination) {
    SweepLeftoversOnce();
    MergeLog report(g_runLog);
    ::MergePatchDirectory(m_files, m_temporaries, source, destination, report);
    report.Finish();
}

void SplashLaunchOperations::SetDesktopEnabled(bool enabled) {
    ::SetDesktopEnabled(enabled);
}

void SplashLaunchOperations::WriteLaunchDiagnostics(const InstallSettings& settings) {
    ::WriteLaunchDiagnostics(settings);
}

std::int32_t SplashLaunchOperations::StartChildAndWait(const char* program, const char* word0,
                                                       const char* word1, const char* word2) {
    return ::StartChildAndWait(program, word0, word1, word2, g_runLog);
}

void SplashLaunchOperations::ShowTaskbar() {
    OnDialogThread([this] { m_desktop.ShowTaskbar(); });
}

void SplashLaunchOperations::RestoreDisplayMode() {
    OnDialogThread([this] { m_desktop.RestoreDisplayMode(); });
}

void SplashLaunchOperations::EndSession() {
    m_desktop.EndSession();
}

bool SplashLaunchOperations::RelaunchLauncher() {
    // Ends this process once the new copy has started, so it returns only when the copy could
    // not be started.
    return ::RelaunchLauncher(g_runLog) != kStartFailed;
}
