// Closes the launcher's message boxes for a fault test that runs on the Linux side, as a player
// who reads them and clicks OK would, until the test lets go:
//   notice_closer.exe
// Every 20 ms it looks for the visible dialog windows titled "Quorvanta" (the box that says the
// game or a fresh launcher could not be started) and sends each one OK. Writes "ready" and a line
// end to standard output once it looks, and "closed" and a line end for each box it closes. Ends
// when standard input ends or brings a line; exit status 0.
#include <windows.h>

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

// True while standard input is open and has brought nothing.
bool StillWanted(HANDLE input) {
    DWORD available = 0;
    return PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) && available == 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    g_output = GetStdHandle(STD_OUTPUT_HANDLE);
    Closed closed{};
    Say("ready\n");
    while (StillWanted(input)) {
        EnumWindows(CloseIfNotice, reinterpret_cast<LPARAM>(&closed));
        Sleep(kLookEveryMs);
    }
    return 0;
}
