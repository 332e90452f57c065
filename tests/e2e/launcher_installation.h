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

// Starts the launcher at program with the command line a user's start gives it, in the working
// directory, and returns its exit status once it and every copy it started have ended.
inline DWORD RunLauncherIn(const std::string& program, const std::string& workingDirectory) {
    const StartedProcess launcher(program.c_str(), "quorvanta.exe", workingDirectory.c_str());
    if (!launcher.started()) {
        ADD_FAILURE() << "cannot start " << program << ": error " << launcher.startError();
        return 0xDEAD;
    }
    const std::optional<DWORD> status = launcher.Wait(120000);
    if (!status) {
        ADD_FAILURE() << "the launcher did not end within two minutes";
        TerminateProcess(launcher.handle(), 1);
    }
    EXPECT_TRUE(WaitForAllLaunchers());
    return status.value_or(0xDEAD);
}
