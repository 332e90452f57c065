#include "splash_launch.h"

#include "launch_sequence.h"
#include "launcher_image_rules.h"
#include "run_log_file.h"

SplashLaunch::SplashLaunch(CSplashDlg& dialog)
    : m_updater(m_files, g_runLog, RunnableLauncherImageRules(), m_probe),
      m_operations(dialog, m_updater) {}

void SplashLaunch::Start(HWND window, UINT endedMessage) {
    if (m_started) {
        return;
    }
    m_started = true;
    m_window = window;
    m_endedMessage = endedMessage;
    if (!m_thread.Start(Run, this)) {
        Run(this);
    }
}

void SplashLaunch::Run(void* self) {
    auto* launch = static_cast<SplashLaunch*>(self);
    launch->m_status = RunLaunchSequence(launch->m_operations, launch->m_settings);
    launch->m_ended.store(true);
    PostMessageA(launch->m_window, launch->m_endedMessage, 0, 0);
}
