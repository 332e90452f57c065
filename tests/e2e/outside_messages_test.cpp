// The whole launcher with other programs acting on its splash while it runs: the splash's own
// message numbers and random ones of the WM_APP and WM_USER ranges, with random parameters, sent
// and posted 0-20 ms apart from the moment a launcher's dialog exists until every launcher has
// ended; and the user's session ending, or its end being called off, in the middle of a merge.
// Each run has a backend request and a patch of 10,000 files that the merge moves one by one.
#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_installation.h"
#include "scratch_directory.h"
#include "stand_in_report.h"
#include "tray_icon.h"

namespace {

constexpr int kPatchFiles = 10000;
// The patch's files lie in this many folders, so that no folder holds more than a hundred:
// Wine looks a name up by reading its whole folder.
constexpr int kPatchFolders = 100;
// The splash's own messages: the start, the work handed to its thread and the launch's end.
constexpr UINT kSplashMessages[] = {WM_APP + 1, WM_APP + 2, WM_APP + 3};
constexpr char kLog[] = "quorvanta-log.txt";
constexpr char kPreviousLog[] = "quorvanta-log.old.txt";

int ScreenMetric(int index) {
    HDC screen = GetDC(nullptr);
    const int value = GetDeviceCaps(screen, index);
    ReleaseDC(nullptr, screen);
    return value;
}

bool TaskbarVisible() {
    HWND taskbar = FindWindowA("Shell_traywnd", "");
    return taskbar != nullptr && IsWindowVisible(taskbar);
}

std::string PatchFileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.dat", index);
    return name;
}

// The folder below "data\" of patch file index, and the file's path below the installation.
std::string FolderName(int folder) {
    char name[32];
    std::snprintf(name, sizeof name, "data\\d%02d", folder);
    return name;
}

std::string PatchFile(int index) {
    return FolderName(index / (kPatchFiles / kPatchFolders)) + "\\" + PatchFileName(index);
}

bool Exists(const std::string& file) {
    return GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteSmallFile(const std::string& file, const std::string& bytes) {
    const OwnedHandle out(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(out.isOpen()) << file;
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// The files in folder, not counting "." and "..".
int CountFilesIn(const std::string& folder) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int count = 0;
    do {
        count += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? 1 : 0;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

// The patch's files below directory ("patch\" or "").
int CountPatchFiles(const std::string& directory) {
    int count = 0;
    for (int folder = 0; folder < kPatchFolders; ++folder) {
        count += CountFilesIn(directory + FolderName(folder));
    }
    return count;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::set<DWORD> LauncherProcesses() {
    std::set<DWORD> found;
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot.isOpen() && Process32First(snapshot.get(), &entry); more;
         more = Process32Next(snapshot.get(), &entry)) {
        if (lstrcmpiA(entry.szExeFile, "quorvanta.exe") == 0) {
            found.insert(entry.th32ProcessID);
        }
    }
    return found;
}

struct DialogSearch {
    std::set<DWORD> processes;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<DialogSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (search->processes.count(owner) != 0 && std::string(className) == "#32770") {
        search->found.push_back(window);
    }
    return TRUE;
}

// The dialog windows of every launcher running now: the splash, whether shown yet or not.
std::vector<HWND> LauncherDialogs() {
    DialogSearch search{LauncherProcesses(), {}};
    if (!search.processes.empty()) {
        EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

// Another program at work on the launchers' splash windows: for the life of the object a thread
// of its own sends or posts one random message to each of them, then waits 0-20 ms, again and
// again. The message is one of the splash's own numbers, or any of the WM_APP range, or any of
// the WM_USER range; each parameter is 0, a small number, all ones or any 32-bit value.
class MessageStorm {
  public:
    explicit MessageStorm(unsigned seed) : random_(seed) {
        thread_ = OwnedHandle(CreateThread(nullptr, 0, Run, this, 0, nullptr));
    }
    ~MessageStorm() {
        stop_ = true;
        WaitForSingleObject(thread_.get(), INFINITE);
    }
    MessageStorm(const MessageStorm&) = delete;
    MessageStorm& operator=(const MessageStorm&) = delete;

    bool running() const { return thread_.isOpen(); }
    long delivered() const { return delivered_; }

  private:
    static DWORD WINAPI Run(void* self) {
        static_cast<MessageStorm*>(self)->Loop();
        return 0;
    }

    void Loop() {
        std::vector<HWND> targets;
        DWORD lookedAt = 0;
        while (!stop_) {
            // A new launcher is looked for at once while none is known, then every 50 ms.
            if (targets.empty() || GetTickCount() - lookedAt >= 50) {
                targets = LauncherDialogs();
                lookedAt = GetTickCount();
            }
            for (HWND target : targets) {
                Deliver(target);
            }
            Sleep(static_cast<DWORD>(random_() % 21));
        }
    }

    void Deliver(HWND window) {
        const UINT message = PickMessage();
        const auto wParam = static_cast<WPARAM>(PickParameter());
        const auto lParam = static_cast<LPARAM>(PickParameter());
        if (random_() % 2 == 0) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 1000, &ignored);
        } else {
            PostMessageA(window, message, wParam, lParam);
        }
        ++delivered_;
    }

    UINT PickMessage() {
        switch (random_() % 3) {
        case 0:
            return kSplashMessages[random_() % 3];
        case 1:
            return WM_APP + static_cast<UINT>(random_() % (0xC000 - WM_APP));
        default:
            return WM_USER + static_cast<UINT>(random_() % (WM_APP - WM_USER));
        }
    }

    std::uint32_t PickParameter() {
        switch (random_() % 4) {
        case 0:
            return 0;
        case 1:
            return static_cast<std::uint32_t>(random_() % 16);
        case 2:
            return 0xFFFFFFFFu;
        default:
            return static_cast<std::uint32_t>(random_());
        }
    }

    std::mt19937 random_;
    std::atomic<bool> stop_{false};
    std::atomic<long> delivered_{0};
    OwnedHandle thread_;
};

// The patch's files are made once and handed on from run to run: a run that merged them all
// leaves them in "data\", which goes whole to the stock, and the next installation takes the
// stock whole as its patch. Making 10,000 files under Wine takes far longer than a run.
class PatchStock {
  public:
    ~PatchStock() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }

    // Moves the stock to "patch\data" of the working directory; false when there is none.
    bool TakeAsPatch() {
        const bool taken = !path_.empty() && MoveFileExA(Windows().c_str(), "patch\\data", 0);
        path_.clear();
        return taken;
    }
    // Moves "data" of the working directory to the stock.
    void Keep() {
        path_ = std::filesystem::temp_directory_path() /
                ("quorvanta-patch-stock-" + std::to_string(GetCurrentProcessId()));
        if (!MoveFileExA("data", Windows().c_str(), 0)) {
            path_.clear();
        }
    }

  private:
    std::string Windows() const { return WindowsPath(path_.string()); }

    std::filesystem::path path_;
};

PatchStock g_patchStock;

// One run's installation in a scratch directory: the launcher, settings with an OpenGL request,
// the splash bitmap, the runtime with the stand-in game, and a patch of kPatchFiles files in
// folders below "patch\data\" whose destinations exist, so that the merge moves them one by one.
class Installation {
  public:
    explicit Installation(const char* exitCodes) {
        directory_ = WindowsPath(scratch_.path().string());
        ReportStandInRunsTo(directory_);
        SetEnvironmentVariableA("STAND_IN_EXIT_CODES", exitCodes);
        EXPECT_TRUE(CopyFileA(g_launcherPath.c_str(), "quorvanta.exe", FALSE));
        WriteFileBytes("install.txt", "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nopengl\r\ngame\r\n");
        WriteFileBytes("quorvanta.bmp", SolidBitmap(200, 100, RGB(0xFF, 0, 0)));
        LayOutRuntime();
        CreateDirectoryA("patch", nullptr);
        if (!g_patchStock.TakeAsPatch()) {
            MakePatch();
        }
        CreateDirectoryA("data", nullptr);
        for (int folder = 0; folder < kPatchFolders; ++folder) {
            CreateDirectoryA(FolderName(folder).c_str(), nullptr);
        }
    }
    // A patch that was merged whole goes on to the next installation.
    ~Installation() {
        if (CountPatchFiles("") == kPatchFiles && CountPatchFiles("patch\\") == 0) {
            g_patchStock.Keep();
        }
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const std::string& directory() const { return directory_; }
    std::string launcher() const { return directory_ + "\\quorvanta.exe"; }

    // Every file of the patch in place with its bytes, none left waiting, and the backend
    // switched.
    void ExpectUpdated() const {
        EXPECT_EQ(CountPatchFiles("patch\\"), 0);
        EXPECT_EQ(CountPatchFiles(""), kPatchFiles);
        for (int file : {0, kPatchFiles / 2, kPatchFiles - 1}) {
            EXPECT_EQ(ReadFileBytes(PatchFile(file)), PatchFileName(file));
        }
        for (const std::string& file : kJreBackendFiles) {
            EXPECT_EQ(ReadFileBytes("jre\\" + file), "opengl " + file) << file;
        }
    }

  private:
    static void MakePatch() {
        CreateDirectoryA("patch\\data", nullptr);
        for (int folder = 0; folder < kPatchFolders; ++folder) {
            CreateDirectoryA(("patch\\" + FolderName(folder)).c_str(), nullptr);
        }
        for (int file = 0; file < kPatchFiles; ++file) {
            WriteSmallFile("patch\\" + PatchFile(file), PatchFileName(file));
        }
    }

    ScratchDirectory scratch_;
    std::string directory_;
};

// A launcher's whole log: the taskbar hidden and the mode switched once, the game started once
// and its end seen, the taskbar and the screen put back once. (The virtual desktop shows its tray
// again by itself after a mode change while the tray holds an icon, as the tests' tray does, so
// the taskbar is followed here through the log.)
void ExpectOneWholeRun(const char* logFile) {
    SCOPED_TRACE(logFile);
    const std::string log = ReadFileBytes(logFile).value_or("");
    EXPECT_EQ(Count(log, "desktop: taskbar found, hidden"), 1) << log;
    EXPECT_EQ(Count(log, "display: was "), 1) << log;
    EXPECT_EQ(Count(log, "start: program "), 1) << log;
    EXPECT_EQ(Count(log, "start: the program ended with exit code"), 1) << log;
    EXPECT_EQ(Count(log, "desktop: taskbar shown again"), 1) << log;
    EXPECT_EQ(Count(log, "display: putting back"), 1) << log;
}

struct StormCase {
    const char* name;
    const char* exitCodes;
    unsigned firstSeed;
    unsigned seeds;
    bool relaunches;
};

class OutsideMessages : public testing::TestWithParam<StormCase> {};

INSTANTIATE_TEST_SUITE_P(
    Launcher, OutsideMessages,
    testing::Values(StormCase{"GameEndsWithZero", "0", 1, 10, false},
                    StormCase{"GameAsksForAFreshLauncher", "0xFFFFFFFE,0", 101, 10, true}),
    [](const testing::TestParamInfo<StormCase>& row) { return std::string(row.param.name); });

TEST_P(OutsideMessages, EveryRunMergesStartsTheGameOnceAndPutsTheDesktopBack) {
    const StormCase& storm = GetParam();
    const TrayIcon icon;
    ASSERT_TRUE(icon.added());
    const int width = ScreenMetric(HORZRES);
    const int height = ScreenMetric(VERTRES);
    for (unsigned seed = storm.firstSeed; seed < storm.firstSeed + storm.seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Installation installation(storm.exitCodes);
        DWORD status = 0;
        long delivered = 0;
        {
            MessageStorm messages(seed);
            ASSERT_TRUE(messages.running());
            status = RunLauncherIn(installation.launcher(), installation.directory());
            delivered = messages.delivered();
        }

        EXPECT_EQ(status, 0u);
        EXPECT_GE(delivered, 20) << "too few messages reached the launcher";
        installation.ExpectUpdated();
        const std::vector<StandInRun> runs = ReadStandInReport("report.txt");
        ASSERT_EQ(runs.size(), storm.relaunches ? 2u : 1u);
        for (const StandInRun& game : runs) {
            EXPECT_EQ(game.at("command_line"), "game main world");
            EXPECT_EQ(game.at("screen_width"), "800");
            EXPECT_EQ(game.at("screen_height"), "600");
        }
        ExpectOneWholeRun(kLog);
        if (storm.relaunches) {
            ExpectOneWholeRun(kPreviousLog);
        }
        EXPECT_EQ(ScreenMetric(HORZRES), width);
        EXPECT_EQ(ScreenMetric(VERTRES), height);
        EXPECT_TRUE(TaskbarVisible());
    }
}

// What the screen and the taskbar were at each look while a launcher ran after the session's end.
struct DesktopWatch {
    int looks = 0;
    int changed = 0;
};

// The launcher started in installation, once its merge has begun (the patch's first file is
// gone), is sent the session's end as the system sends it: WM_QUERYENDSESSION, then
// WM_ENDSESSION with ending. mergeRunning tells whether the patch's last file was still waiting
// when the end had been answered.
class SessionEndDuringTheMerge : public testing::Test {
  protected:
    void SetUp() override {
        width_ = ScreenMetric(HORZRES);
        height_ = ScreenMetric(VERTRES);
        ASSERT_TRUE(icon_.added());
    }

    // Returns the launcher's status once it and every copy have ended.
    DWORD RunEndingTheSession(const Installation& installation, BOOL ending) {
        const StartedProcess launcher(installation.launcher().c_str(), "quorvanta.exe",
                                      installation.directory().c_str());
        if (!launcher.started()) {
            ADD_FAILURE() << "cannot start the launcher: error " << launcher.startError();
            return 0xDEAD;
        }
        const std::string first = "patch\\" + PatchFile(0);
        const std::string last = "patch\\" + PatchFile(kPatchFiles - 1);
        for (int look = 0; look < 6000 && Exists(first); ++look) {
            Sleep(10);
        }
        EXPECT_FALSE(Exists(first)) << "the merge never began";
        for (HWND dialog : LauncherDialogs()) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(dialog, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
            EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
            DWORD_PTR ignored = 0;
            EXPECT_NE(SendMessageTimeoutA(dialog, WM_ENDSESSION, ending, 0, SMTO_ABORTIFHUNG, 5000,
                                          &ignored),
                      0);
            ++dialogs_;
        }
        mergeRunning_ = Exists(last);
        answeredWidth_ = ScreenMetric(HORZRES);
        answeredHeight_ = ScreenMetric(VERTRES);
        answeredTaskbar_ = TaskbarVisible();
        while (!launcher.Wait(20)) {
            ++watch_.looks;
            const bool asBefore = ScreenMetric(HORZRES) == width_ &&
                                  ScreenMetric(VERTRES) == height_ && TaskbarVisible();
            watch_.changed += asBefore ? 0 : 1;
            if (watch_.looks > 6000) {
                ADD_FAILURE() << "the launcher did not end within two minutes";
                TerminateProcess(launcher.handle(), 1);
            }
        }
        EXPECT_TRUE(WaitForAllLaunchers());
        return launcher.Wait(0).value_or(0xDEAD);
    }

    const TrayIcon icon_;
    int width_ = 0;
    int height_ = 0;
    int dialogs_ = 0;
    bool mergeRunning_ = false;
    int answeredWidth_ = 0;
    int answeredHeight_ = 0;
    bool answeredTaskbar_ = false;
    DesktopWatch watch_;
};

// The session ends during the merge, with a game that would ask for a fresh launcher: the
// desktop is back when the end is answered, and from then on no game and no launcher starts and
// the desktop stays as it is. Every file of the patch is waiting or in place, none lost.
TEST_F(SessionEndDuringTheMerge, StartsNothingAndChangesNothingAfterTheEnd) {
    const Installation installation("0xFFFFFFFE,0");

    EXPECT_EQ(RunEndingTheSession(installation, TRUE), 0u);

    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(mergeRunning_) << "the merge had ended before the session did";
    EXPECT_EQ(answeredWidth_, width_);
    EXPECT_EQ(answeredHeight_, height_);
    EXPECT_TRUE(answeredTaskbar_);
    EXPECT_GT(watch_.looks, 0);
    EXPECT_EQ(watch_.changed, 0) << "the desktop changed after the session's end";
    EXPECT_EQ(ReadStandInReport("report.txt").size(), 0u) << "a game started";
    EXPECT_EQ(CountPatchFiles("patch\\") + CountPatchFiles(""), kPatchFiles);

    const std::string log = ReadFileBytes(kLog).value_or("");
    const std::size_t end = log.find("session: the user's session ends");
    ASSERT_NE(end, std::string::npos) << log;
    const std::string after = log.substr(end);
    for (const char* change : {"desktop:", "display:", "start: program", "relaunch: starting"}) {
        EXPECT_EQ(after.find(change), std::string::npos) << change << " in\n" << after;
    }
    EXPECT_NE(after.find("start: not begun, the user's session has ended"), std::string::npos)
        << after;
    EXPECT_EQ(ReadFileBytes(kPreviousLog), std::nullopt) << "a new launcher ran";
}

// An end that is called off changes nothing: the run goes on as if nothing had been sent.
TEST_F(SessionEndDuringTheMerge, CalledOffTheRunGoesOnAsBefore) {
    const Installation installation("0");

    EXPECT_EQ(RunEndingTheSession(installation, FALSE), 0u);

    EXPECT_EQ(dialogs_, 1);
    EXPECT_TRUE(mergeRunning_) << "the merge had ended before the end was called off";
    EXPECT_EQ(answeredWidth_, 800);
    installation.ExpectUpdated();
    const std::vector<StandInRun> runs = ReadStandInReport("report.txt");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at("screen_width"), "800");
    ExpectOneWholeRun(kLog);
    EXPECT_EQ(ReadFileBytes(kLog).value_or("").find("session:"), std::string::npos);
    EXPECT_EQ(ScreenMetric(HORZRES), width_);
    EXPECT_TRUE(TaskbarVisible());
}

} // namespace
