// Closes the launcher's message boxes for a fault test that runs on the Linux side, as a player
// who reads them and clicks OK would, until the test lets go:
//   notice_closer.exe
// Every 20 ms it looks for the visible dialog windows titled "Quorvanta" (the box that says the
// game or a fresh launcher could not be started) and sends each one OK. Writes "ready" and a line
// end to standard output once it looks, and "closed" and a line end for each box it closes. Ends
// when standard input ends or brings a line; exit status 0, or 2 when it could not begin.
#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

constexpr char kNoticeTitle[] = "Quorvanta";
constexpr DWORD kLookEveryMs = 20;

HANDLE g_output = nullptr;

void Say(const char* line) {
    DWORD done = 0;
    WriteFile(g_output, line, static_cast<DWORD>(std::strlen(line)), &done, nullptr);
    FlushFileBuffers(g_output);
}

// The boxes already told of: a box sent OK may still be there at the next look.
struct Closed {
    HWND boxes[64];
    unsigned count;

    bool Add(HWND box) {
        for (unsigned i = 0; i < count; ++i) {
            if (boxes[i] == box) {
                return false;
            }
        }
        boxes[count++ % 64] = box;
        return true;
    }
};

BOOL CALLBACK CloseIfNotice(HWND window, LPARAM closedBoxes) {
    char className[16];
    char title[sizeof kNoticeTitle + 1];
    if (!IsWindowVisible(window) || GetClassNameA(window, className, sizeof className) == 0 ||
        std::strcmp(className, "#32770") != 0 || GetWindowTextA(window, title, sizeof title) == 0 ||
        std::strcmp(title, kNoticeTitle) != 0) {
        return TRUE;
    }
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    if (reinterpret_cast<Closed*>(closedBoxes)->Add(window)) {
        Say("closed\n");
    }
    return TRUE;
}

// Reads standard input until it ends or brings a line, then tells the looking loop to stop.
// Wine's standard input from a Linux pipe answers no peek, so a thread of its own waits on it.
DWORD WINAPI WaitForTheEnd(void* ended) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char received = 0;
    DWORD done = 0;
    while (ReadFile(input, &received, 1, &done, nullptr) && done == 1 && received != '\n') {
    }
    static_cast<std::atomic<bool>*>(ended)->store(true);
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    g_output = GetStdHandle(STD_OUTPUT_HANDLE);
    std::atomic<bool> ended{false};
    const HANDLE waiter = CreateThread(nullptr, 0, WaitForTheEnd, &ended, 0, nullptr);
    if (waiter == nullptr) {
        return 2;
    }
    Closed closed{};
    Say("ready\n");
    while (!ended.load()) {
        EnumWindows(CloseIfNotice, reinterpret_cast<LPARAM>(&closed));
        Sleep(kLookEveryMs);
    }
    WaitForSingleObject(waiter, INFINITE);
    CloseHandle(waiter);
    return 0;
}
