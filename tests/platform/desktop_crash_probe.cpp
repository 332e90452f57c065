// Changes the desktop through DesktopControl, as the launcher does, and then ends from inside in
// the way its command line names: access-violation, abort, terminate or allocation. With
// "unchanged" before that word it ends the same way without touching the desktop, so that a test
// learns how the process would have ended anyway. With "thread" before the word it is built as
// the launcher is: the main thread owns a window, changes the desktop and handles messages, while
// the end comes on a second thread, started as the launch's thread is. Before the end it writes
// the screen size and the taskbar's state it sees to "crash_probe.txt" in the working directory.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "desktop_control.h"
#include "worker_thread.h"

namespace {

void RecordDesktop() {
    std::FILE* record = std::fopen("crash_probe.txt", "w");
    if (record == nullptr) {
        return;
    }
    HWND taskbar = FindWindowA("Shell_traywnd", "");
    std::fprintf(record, "%dx%d taskbar=%s", GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN),
                 taskbar == nullptr         ? "none"
                 : IsWindowVisible(taskbar) ? "visible"
                                            : "hidden");
    std::fclose(record);
}

[[noreturn]] void EndFromInside(const char* how) {
    if (std::strcmp(how, "access-violation") == 0) {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (std::strcmp(how, "terminate") == 0) {
        std::terminate();
    } else if (std::strcmp(how, "allocation") == 0) {
        volatile std::size_t size = static_cast<std::size_t>(-1) / 2 + 1;
        static_cast<void>(::operator new(size));
    }
    std::abort();
}

// The launch's thread: records the desktop and ends the process from inside.
void EndOnThisThread(void* how) {
    RecordDesktop();
    EndFromInside(static_cast<const char*>(how));
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    const bool unchanged = std::strncmp(commandLine, "unchanged ", 10) == 0;
    const char* how = unchanged ? commandLine + 10 : commandLine;
    const bool onThread = std::strncmp(how, "thread ", 7) == 0;
    how = onThread ? how + 7 : how;
    HWND window = onThread ? CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                             nullptr, nullptr, nullptr, nullptr)
                           : nullptr;
    DesktopControl desktop(window);
    if (!unchanged) {
        desktop.SwitchDisplayMode(800, 600, 32);
        desktop.HideTaskbar();
    }
    if (!onThread) {
        EndOnThisThread(const_cast<char*>(how));
    }
    WorkerThread launch;
    if (!launch.Start(EndOnThisThread, const_cast<char*>(how))) {
        return 1;
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return 1;
}
