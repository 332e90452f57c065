// Pieces shared by the tests that run the whole launcher in a scratch installation: Wine's view
// of Unix paths, the backend files of the Java runtime, splash bitmaps, and starting the launcher
// and waiting until every copy of it has ended.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_files.h"
#include "scratch_directory.h"
#include "started_process.h"
#include "windows_path.h"

// The launcher and the stand-in game under test, as the program's two arguments name them
// (launcher_test_main.cpp).
extern std::string g_launcherPath;
extern std::string g_standInPath;

// The runtime's five backend files, relative to its folder "jre\".
inline const std::vector<std::string> kJreBackendFiles = [] {
    std::vector<std::string> files = RuntimeFiles();
    for (std::string& file : files) {
        file.erase(0, 4);
    }
    return files;
}();

// The Java runtime of a test installation in the working directory: each backend file holds "old"
// and its name, each backend's build of it that backend's name and its own, and the stand-in
// game is the runtime's javaw.
// Tells the stand-in game to report into directory and to end at once with exit code 0, with no
// probes: what each run of a test then changes.
inline void ReportStandInRunsTo(const std::string& directory) {
    SetEnvironmentVariableA("STAND_IN_REPORT", (directory + "\\report.txt").c_str());
    SetEnvironmentVariableA("STAND_IN_COUNTER", (directory + "\\runs.txt").c_str());
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0");
    SetEnvironmentVariableA("STAND_IN_SETTLE_MS", "0");
    SetEnvironmentVariableA("STAND_IN_PROBES", "");
}

inline void LayOutRuntime() {
    for (const std::string& file : kJreBackendFiles) {
        WriteFileBytes("jre\\" + file, "old " + file);
        WriteFileBytes("jre\\opengl\\" + file, "opengl " + file);
        WriteFileBytes("jre\\directx\\" + file, "directx " + file);
    }
    EXPECT_TRUE(CopyFileA(g_standInPath.c_str(), "jre\\bin\\javaw.exe", FALSE));
}

// A 24-bit bottom-up bitmap file of one colour.
inline std::string SolidBitmap(int width, int height, COLORREF colour) {
    const int stride = (width * 3 + 3) & ~3;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride) * height;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + pixelBytes;
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    std::string row(static_cast<std::size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
        row[x * 3] = static_cast<char>(GetBValue(colour));
        row[x * 3 + 1] = static_cast<char>(GetGValue(colour));
        row[x * 3 + 2] = static_cast<char>(GetRValue(colour));
    }
    bytes.reserve(bytes.size() + pixelBytes);
    for (int y = 0; y < height; ++y) {
        bytes += row;
    }
    return bytes;
}

inline int CountLaunchers() {
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.isOpen()) {
        return 0;
    }
    int count = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (lstrcmpiA(entry.szExeFile, "quorvanta.exe") == 0) {
            ++count;
        }
    }
    return count;
}

// A relaunched copy outlives the launcher the test started: wait until every copy has ended.
inline bool WaitForAllLaunchers() {
    for (int i = 0; i < 1200; ++i) {
        if (CountLaunchers() == 0) {
            return true;
        }
        Sleep(100);
    }
    return false;
}

// The ids of the running processes of quorvanta.exe.
inline std::vector<DWORD> LauncherProcessIds() {
    std::vector<DWORD> ids;
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.isOpen()) {
        return ids;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (lstrcmpiA(entry.szExeFile, "quorvanta.exe") == 0) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    return ids;
}

// A message box that a launcher showed: its owner process, title and text, and the desktop as
// it was while the box stood: the screen's size and whether the taskbar was visible.
struct LauncherNotice {
    DWORD process;
    std::string title;
    std::string text;
    int screenWidth;
    int screenHeight;
    bool taskbarVisible;
};

// The visible message boxes among the top-level windows of some processes: dialogs with an OK
// button (the splash is a dialog without controls).
struct NoticeSearch {
    const std::vector<DWORD>* processes;
    std::vector<HWND> boxes;
};

inline BOOL CALLBACK CollectNotice(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<NoticeSearch*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    bool ours = false;
    for (DWORD id : *search.processes) {
        ours = ours || id == process;
    }
    if (ours && std::string(className) == "#32770" && IsWindowVisible(window) &&
        GetDlgItem(window, IDOK) != nullptr) {
        search.boxes.push_back(window);
    }
    return TRUE;
}

// Finds the message boxes of the given processes, records them and closes each with its OK
// button.
inline void CloseLauncherNotices(const std::vector<DWORD>& processes,
                                 std::vector<LauncherNotice>& notices) {
    NoticeSearch search{&processes, {}};
    EnumWindows(CollectNotice, reinterpret_cast<LPARAM>(&search));
    for (HWND box : search.boxes) {
        LauncherNotice notice{};
        GetWindowThreadProcessId(box, &notice.process);
        char text[4096] = {};
        GetWindowTextA(box, text, sizeof text);
        notice.title = text;
        // The message itself is the box's static control, id 0xFFFF.
        text[0] = '\0';
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        notice.text = text;
        HDC screen = GetDC(nullptr);
        notice.screenWidth = GetDeviceCaps(screen, HORZRES);
        notice.screenHeight = GetDeviceCaps(screen, VERTRES);
        ReleaseDC(nullptr, screen);
        const HWND taskbar = FindWindowA("Shell_traywnd", "");
        notice.taskbarVisible = taskbar != nullptr && IsWindowVisible(taskbar);
        notices.push_back(notice);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    }
}

// Starts the launcher at program with the command line a user's start gives it, in the working
// directory, and returns its exit status once it and every copy it started have ended. Every
// message box a launcher shows meanwhile is closed and kept in notices; where the caller expects
// none (notices null), one is a failure.
inline DWORD RunLauncherIn(const std::string& program, const std::string& workingDirectory,
                           std::vector<LauncherNotice>* notices = nullptr) {
    std::vector<LauncherNotice> shown;
    const StartedProcess launcher(program.c_str(), "quorvanta.exe", workingDirectory.c_str());
    if (!launcher.started()) {
        ADD_FAILURE() << "cannot start " << program << ": error " << launcher.startError();
        return 0xDEAD;
    }
    // A relaunched copy outlives the launcher the test started: wait until every copy has ended.
    std::optional<DWORD> status;
    bool allEnded = false;
    for (int waited = 0; waited < 1200 && !allEnded; ++waited) {
        const std::vector<DWORD> running = LauncherProcessIds();
        CloseLauncherNotices(running, shown);
        if (!status) {
            status = launcher.Wait(0);
        }
        allEnded = status && running.empty();
        if (!allEnded) {
            Sleep(100);
        }
    }
    if (!status) {
        ADD_FAILURE() << "the launcher did not end within two minutes";
        TerminateProcess(launcher.handle(), 1);
    }
    EXPECT_TRUE(allEnded || WaitForAllLaunchers());
    if (notices != nullptr) {
        *notices = shown;
    } else {
        for (const LauncherNotice& notice : shown) {
            ADD_FAILURE() << "the launcher showed a message: " << notice.text;
        }
    }
    return status.value_or(0xDEAD);
}
