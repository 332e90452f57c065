/*
 * Starts the launch sequence at most once on a worker thread and tells the window when it ends.
 * End runs on whichever thread finishes the launch: the worker, or the dialog's thread when the
 * session has already ended or no thread could be made.
 */
#include "splash_launch.h"

#include "launch_sequence.h"
#include "launcher_image_rules.h"

SplashLaunch::SplashLaunch(CSplashDlg& dialog, RunLog& log)
    : m_log(log), m_updater(m_files, log, RunnableLauncherImageRules(), m_probe),
      m_operations(dialog, m_updater, log) {}

void SplashLaunch::Start(HWND window, UINT endedMessage) {
    if (m_started) {
        return;
    }
    m_started = true;
    m_window = window;
    m_endedMessage = endedMessage;
    if (m_operations.LeftForSessionEnd("launch")) {
        End(kLaunchEndStatus);
        return;
    }
    if (!m_thread.Start(Run, this)) {
        // Run here, the sequence would hold up the window's messages until the game ends.
        m_log.Line("launch: no thread could be made for the launch (error %u), nothing is started",
                   static_cast<std::uint32_t>(GetLastError()));
        m_operations.SetDesktopEnabled(true);
        End(kLaunchEndStatus);
    }
}

void SplashLaunch::Run(void* self) {
    auto* launch = static_cast<SplashLaunch*>(self);
    launch->End(RunLaunchSequence(launch->m_operations, launch->m_settings));
}

void SplashLaunch::End(int status) {
    // Stored before m_ended is set, so a reader that sees ended() true reads this status.
    m_status = status;
    m_ended.store(true);
    PostMessageA(m_window, m_endedMessage, 0, 0);
}
