// A stand-in for the game (or for a relaunched launcher) that tests start in its place. It
// records what it was given and what the desktop looked like, then ends with the exit code it
// was told. A GUI program, so that no console window covers the screen.
//
// It is controlled through environment variables, which reach it through any launcher because a
// started program inherits its parent's environment:
//
// Built with the launcher's version information (stand_in_launcher), a start whose only argument is
// the launcher's probe word ends at once with the probe's status, as the launcher does.
//
//   STAND_IN_REPORT      File to which one block per run is appended (default:
//                        stand_in_report.txt in the directory of this executable).
//   STAND_IN_COUNTER     Optional file holding the number of runs so far; read, then written
//                        back one higher. Without it every run counts as run 0.
//   STAND_IN_EXIT_CODES  Comma-separated exit codes, decimal or 0x hexadecimal, taken as 32-bit
//                        unsigned values ("-2" is 0xFFFFFFFE). Run n ends with the n-th code, runs
//                        past the end of the list with the last one. Default: 0.
//   STAND_IN_WAIT_FOR    Optional file: before ending, wait until it exists (at most
//                        STAND_IN_WAIT_LIMIT_MS milliseconds, default 120000).
//   STAND_IN_WAIT_MS     Optional time in milliseconds to wait before ending.
//   STAND_IN_SETTLE_MS   Optional time in milliseconds to wait before looking at the screen, so
//                        that what the launcher drew has reached it.
//   STAND_IN_PROBES      Optional screen points "x,y x,y ..." whose colours are recorded as
//                        pixel_X_Y=0xRRGGBB lines.
//   STAND_IN_AREAS       Optional screen rectangles "x,y,w,h ..." whose pixels are counted by
//                        colour as area_X_Y_W_H=black:N,grey:N,other:N lines (grey: 0x888888).
//   STAND_IN_PARENT      Optional words naming what the stand-in does to the program that
//                        started it (the launcher), after looking at the screen:
//                          ping       pings each of its top-level windows with WM_NULL
//                                     (SMTO_ABORTIFHUNG, 1000 ms): parent_windows,
//                                     parent_pings_answered;
//                          broadcast  sends WM_SETTINGCHANGE to every window with a plain
//                                     SendMessage: broadcast_ms, or broadcast_ms=none when it
//                                     had not returned after 10 s;
//                          close      sends, then posts, WM_CLOSE, SC_CLOSE, IDOK, IDCANCEL,
//                                     Escape, Enter and Alt+F4 to its dialog windows, then pings
//                                     them: parent_dialogs, parent_dialogs_after_close (those
//                                     still there, visible and answering);
//                          endsession sends WM_QUERYENDSESSION, then WM_ENDSESSION(TRUE), to its
//                                     dialog windows, and right after looks at the desktop:
//                                     query_end_session (the answer), end_session_width,
//                                     end_session_height, end_session_taskbar.
//
// A report block is a series of "key=value" lines ending with a line "end":
//   run, module, command_line, working_directory, screen_width, screen_height, screen_bits,
//   taskbar (visible, hidden or none), desktop_enabled (1 or 0), centre_pixel (the colour at the
//   screen's centre as 0xRRGGBB), exit_code (0x%08X).
// The command line is written as received; one holding a line break would split its line.

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher_probe.h"

namespace {

std::string Variable(const char* name) {
    char value[4096];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

std::string OwnDirectory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of("\\/") + 1);
}

std::string ModulePath() {
    char path[MAX_PATH];
    return std::string(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
}

// Counts this run in the counter file and returns the number of earlier runs.
unsigned long TakeRunNumber() {
    const std::string counter = Variable("STAND_IN_COUNTER");
    if (counter.empty()) {
        return 0;
    }
    unsigned long runs = 0;
    if (std::FILE* in = std::fopen(counter.c_str(), "r")) {
        if (std::fscanf(in, "%lu", &runs) != 1) {
            runs = 0;
        }
        std::fclose(in);
    }
    if (std::FILE* out = std::fopen(counter.c_str(), "w")) {
        std::fprintf(out, "%lu\n", runs + 1);
        std::fclose(out);
    }
    return runs;
}

DWORD ExitCodeFor(unsigned long run) {
    const std::string list = Variable("STAND_IN_EXIT_CODES");
    std::vector<DWORD> codes;
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, end - start);
        codes.push_back(static_cast<DWORD>(std::strtoll(item.c_str(), nullptr, 0)));
        start = end + 1;
    }
    if (codes.empty()) {
        return 0;
    }
    return codes[std::min<std::size_t>(run, codes.size() - 1)];
}

const char* TaskbarState() {
    HWND taskbar = FindWindowA("Shell_traywnd", "");
    if (taskbar == nullptr) {
        return "none";
    }
    return IsWindowVisible(taskbar) ? "visible" : "hidden";
}

void WaitAsTold() {
    const std::string waitFor = Variable("STAND_IN_WAIT_FOR");
    if (!waitFor.empty()) {
        const std::string limitText = Variable("STAND_IN_WAIT_LIMIT_MS");
        const DWORD limit =
            limitText.empty() ? 120000 : std::strtoul(limitText.c_str(), nullptr, 0);
        const DWORD started = GetTickCount();
        while (GetFileAttributesA(waitFor.c_str()) == INVALID_FILE_ATTRIBUTES &&
               GetTickCount() - started < limit) {
            Sleep(50);
        }
    }
    const std::string waitMs = Variable("STAND_IN_WAIT_MS");
    if (!waitMs.empty()) {
        Sleep(std::strtoul(waitMs.c_str(), nullptr, 0));
    }
}

// One "pixel_X_Y=0xRRGGBB" line for each point of STAND_IN_PROBES.
std::string ProbeLines(HDC screen) {
    std::string lines;
    const std::string probes = Variable("STAND_IN_PROBES");
    const char* cursor = probes.c_str();
    int x = 0;
    int y = 0;
    int consumed = 0;
    while (std::sscanf(cursor, " %d,%d%n", &x, &y, &consumed) == 2) {
        const COLORREF colour = GetPixel(screen, x, y);
        char line[64];
        std::snprintf(line, sizeof line, "pixel_%d_%d=0x%02X%02X%02X\n", x, y, GetRValue(colour),
                      GetGValue(colour), GetBValue(colour));
        lines += line;
        cursor += consumed;
    }
    return lines;
}

// One "area_X_Y_W_H=black:N,grey:N,other:N" line for each rectangle of STAND_IN_AREAS.
std::string AreaLines(HDC screen) {
    std::string lines;
    const std::string areas = Variable("STAND_IN_AREAS");
    const char* cursor = areas.c_str();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int consumed = 0;
    while (std::sscanf(cursor, " %d,%d,%d,%d%n", &x, &y, &width, &height, &consumed) == 4) {
        long black = 0;
        long grey = 0;
        long other = 0;
        for (int row = y; row < y + height; ++row) {
            for (int column = x; column < x + width; ++column) {
                const COLORREF colour = GetPixel(screen, column, row);
                if (colour == RGB(0, 0, 0)) {
                    ++black;
                } else if (colour == RGB(0x88, 0x88, 0x88)) {
                    ++grey;
                } else {
                    ++other;
                }
            }
        }
        char line[128];
        std::snprintf(line, sizeof line, "area_%d_%d_%d_%d=black:%ld,grey:%ld,other:%ld\n", x, y,
                      width, height, black, grey, other);
        lines += line;
        cursor += consumed;
    }
    return lines;
}

DWORD ParentProcessId() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DWORD parent = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

struct WindowSearch {
    DWORD process;
    bool dialogsOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (owner == search->process && (!search->dialogsOnly || std::string(className) == "#32770")) {
        search->found.push_back(window);
    }
    return TRUE;
}

// The top-level windows of process; with dialogsOnly, those of the dialog class alone.
std::vector<HWND> WindowsOf(DWORD process, bool dialogsOnly) {
    WindowSearch search{process, dialogsOnly, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
}

std::string Line(const char* key, long long value) {
    return std::string(key) + "=" + std::to_string(value) + "\n";
}

std::string PingParent(DWORD parent) {
    const std::vector<HWND> windows = WindowsOf(parent, false);
    long long answered = 0;
    for (HWND window : windows) {
        answered += Answers(window) ? 1 : 0;
    }
    return Line("parent_windows", static_cast<long long>(windows.size())) +
           Line("parent_pings_answered", answered);
}

DWORD WINAPI Broadcast(void*) {
    SendMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"));
    return 0;
}

std::string BroadcastSettingChange() {
    const DWORD started = GetTickCount();
    const HANDLE thread = CreateThread(nullptr, 0, Broadcast, nullptr, 0, nullptr);
    const bool returned = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
    const DWORD elapsed = GetTickCount() - started;
    CloseHandle(thread);
    return returned ? Line("broadcast_ms", elapsed) : std::string("broadcast_ms=none\n");
}

std::string CloseParent(DWORD parent) {
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Message messages[] = {
        {WM_CLOSE, 0, 0},
        {WM_SYSCOMMAND, SC_CLOSE, 0},
        {WM_COMMAND, IDOK, 0},
        {WM_COMMAND, IDCANCEL, 0},
        {WM_KEYDOWN, VK_ESCAPE, 1},
        {WM_KEYDOWN, VK_RETURN, 1},
        {WM_SYSKEYDOWN, VK_F4, 1 | (1 << 29)}, // Alt held
    };
    const std::vector<HWND> dialogs = WindowsOf(parent, true);
    for (HWND dialog : dialogs) {
        for (const Message& m : messages) {
            DWORD_PTR result = 0;
            SendMessageTimeoutA(dialog, m.message, m.wParam, m.lParam, SMTO_ABORTIFHUNG, 1000,
                                &result);
        }
        for (const Message& m : messages) {
            PostMessageA(dialog, m.message, m.wParam, m.lParam);
        }
    }
    Sleep(500);
    long long left = 0;
    for (HWND dialog : dialogs) {
        left += IsWindow(dialog) && IsWindowVisible(dialog) && Answers(dialog) ? 1 : 0;
    }
    return Line("parent_dialogs", static_cast<long long>(dialogs.size())) +
           Line("parent_dialogs_after_close", left);
}

std::string EndSessionOfParent(DWORD parent) {
    std::string lines;
    for (HWND dialog : WindowsOf(parent, true)) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(dialog, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(dialog, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        HDC screen = GetDC(nullptr);
        lines += Line("query_end_session", static_cast<long long>(answer)) +
                 Line("end_session_width", GetDeviceCaps(screen, HORZRES)) +
                 Line("end_session_height", GetDeviceCaps(screen, VERTRES)) +
                 "end_session_taskbar=" + TaskbarState() + "\n";
        ReleaseDC(nullptr, screen);
    }
    return lines;
}

// What STAND_IN_PARENT asks for, done in the order of its words.
std::string ActOnParent() {
    const std::string words = Variable("STAND_IN_PARENT");
    if (words.empty()) {
        return {};
    }
    const DWORD parent = ParentProcessId();
    std::string lines;
    std::size_t start = 0;
    while (start < words.size()) {
        const std::size_t end = std::min(words.find(' ', start), words.size());
        const std::string word = words.substr(start, end - start);
        if (word == "ping") {
            lines += PingParent(parent);
        } else if (word == "broadcast") {
            lines += BroadcastSettingChange();
        } else if (word == "close") {
            lines += CloseParent(parent);
        } else if (word == "endsession") {
            lines += EndSessionOfParent(parent);
        }
        start = end + 1;
    }
    return lines;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
    // Built as a stand-in launcher (with the launcher's version resource), it answers a probe
    // start as the launcher does, before it counts or reports anything.
    if (IsLauncherProbe(arguments) && FindResourceA(nullptr, MAKEINTRESOURCEA(VS_VERSION_INFO),
                                                    MAKEINTRESOURCEA(16)) != nullptr) {
        return static_cast<int>(kLauncherProbeStatus);
    }
    const unsigned long run = TakeRunNumber();
    const DWORD exitCode = ExitCodeFor(run);

    char workingDirectory[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, workingDirectory);
    const std::string settleMs = Variable("STAND_IN_SETTLE_MS");
    if (!settleMs.empty()) {
        Sleep(std::strtoul(settleMs.c_str(), nullptr, 0));
    }
    HDC screen = GetDC(nullptr);
    const int width = GetDeviceCaps(screen, HORZRES);
    const int height = GetDeviceCaps(screen, VERTRES);
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    const COLORREF centre = GetPixel(screen, width / 2, height / 2);
    const std::string probeLines = ProbeLines(screen) + AreaLines(screen);
    ReleaseDC(nullptr, screen);
    const char* taskbar = TaskbarState();
    const int desktopEnabled = IsWindowEnabled(GetDesktopWindow()) ? 1 : 0;
    const std::string parentLines = ActOnParent();

    std::string report = Variable("STAND_IN_REPORT");
    if (report.empty()) {
        report = OwnDirectory() + "stand_in_report.txt";
    }
    if (std::FILE* out = std::fopen(report.c_str(), "ab")) {
        std::fprintf(
            out,
            "run=%lu\nmodule=%s\ncommand_line=%s\nworking_directory=%s\n"
            "screen_width=%d\nscreen_height=%d\nscreen_bits=%d\ntaskbar=%s\n"
            "desktop_enabled=%d\ncentre_pixel=0x%02X%02X%02X\n%s%sexit_code=0x%08lX\nend\n",
            run, ModulePath().c_str(), GetCommandLineA(), workingDirectory, width, height, bits,
            taskbar, desktopEnabled, GetRValue(centre), GetGValue(centre), GetBValue(centre),
            probeLines.c_str(), parentLines.c_str(), static_cast<unsigned long>(exitCode));
        std::fclose(out);
    }

    WaitAsTold();
    ExitProcess(exitCode);
}
