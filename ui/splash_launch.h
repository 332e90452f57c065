// One run's launch, owned by the splash dialog from its set-up until the dialog ends: the
// installation's updates, which keep a backend request as the settings are read, the settings
// read for it, the operations bound to the dialog, and the thread that runs the launch sequence
// while the dialog's own thread goes on handling the window's messages.
//
// Made, read into and started on the dialog's thread; from the start until ended() the files,
// the updates and the settings belong to the launch's thread, and the dialog's thread asks only
// ended() and status().
#pragma once

#include <windows.h>

#include <atomic>

#include "install_settings.h"
#include "process_control.h"
#include "run_log.h"
#include "splash_launch_operations.h"
#include "updater.h"
#include "win32_file_system.h"
#include "worker_thread.h"

class CSplashDlg;

class SplashLaunch {
  public:
    // Made before the settings are read into settings(). The launch tells log what it does.
    SplashLaunch(CSplashDlg& dialog, RunLog& log);
    // Waits for the launch's thread to end.
    ~SplashLaunch() = default;
    SplashLaunch(const SplashLaunch&) = delete;
    SplashLaunch& operator=(const SplashLaunch&) = delete;

    FileSystem& files() { return m_files; }
    Updater& updater() { return m_updater; }
    InstallSettings& settings() { return m_settings; }
    const InstallSettings& settings() const { return m_settings; }
    SplashLaunchOperations& operations() { return m_operations; }

    // Runs the launch sequence on a thread of its own and, once it has ended, posts
    // endedMessage to window. Where no thread can be made, or once the user's session has
    // ended, nothing is run: the launch ends at once with the desktop as it was, so the window
    // goes on answering. Starts once; later calls do nothing.
    void Start(HWND window, UINT endedMessage);
    // True once the sequence has returned, or the launch ended without it; status() is then its
    // result.
    bool ended() const { return m_ended.load(); }
    int status() const { return m_status; }

  private:
    static void Run(void* self);
    // Makes status the result and tells the window that the launch has ended.
    void End(int status);

    RunLog& m_log;
    Win32FileSystem m_files;
    Win32LauncherProbe m_probe;
    Updater m_updater;
    InstallSettings m_settings{};
    SplashLaunchOperations m_operations;
    HWND m_window = nullptr;
    UINT m_endedMessage = 0;
    bool m_started = false;
    // Written by the thread that ends the launch before m_ended is set; read once it is.
    int m_status = 0;
    std::atomic<bool> m_ended{false};
    // Last, so that it is the first to go: the thread has ended before anything it uses does.
    WorkerThread m_thread;
};
