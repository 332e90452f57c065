// The run log as support reads it: the shipped launcher run end to end with the stand-in game,
// then quorvanta-log.txt (and the previous run's quorvanta-log.old.txt) read back from the file.
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_installation.h"
#include "owned_handle.h"
#include "scratch_directory.h"
#include "stand_in_report.h"

namespace {

constexpr char kLog[] = "quorvanta-log.txt";
constexpr char kOldLog[] = "quorvanta-log.old.txt";

// The texts of a log's lines, each without its time; a line that does not start with its time
// in milliseconds, a blank and a text fails the test.
std::vector<std::string> LogTexts(const char* file) {
    std::vector<std::string> texts;
    std::istringstream lines(ReadFileBytes(file).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "no CR LF: " << line;
        const std::size_t time = line.find_first_not_of(' ');
        const std::size_t text = line.find_first_not_of("0123456789", time);
        EXPECT_TRUE(time != std::string::npos && text != time && text != std::string::npos &&
                    line[text] == ' ')
            << "no time: " << line;
        if (text != std::string::npos) {
            texts.push_back(line.substr(text + 1, line.size() - text - 2));
        }
    }
    return texts;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) {
        all += text + "\n";
    }
    return all;
}

int CountStarting(const std::vector<std::string>& texts, const std::string& start) {
    int count = 0;
    for (const std::string& text : texts) {
        count += text.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

// Whether a line starts with start and ends with end.
bool HasLine(const std::vector<std::string>& texts, const std::string& start,
             const std::string& end) {
    for (const std::string& text : texts) {
        if (text.rfind(start, 0) == 0 && text.size() >= start.size() + end.size() &&
            text.compare(text.size() - end.size(), end.size(), end) == 0) {
            return true;
        }
    }
    return false;
}

class RunLog : public testing::Test {
  protected:
    void SetUp() override {
        directory_ = WindowsPath(scratch_.path().string());
        ReportStandInRunsTo(directory_);
        ASSERT_TRUE(CopyFileA(g_launcherPath.c_str(), "quorvanta.exe", FALSE));
        WriteFileBytes("install.txt", "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nopengl\r\ngame\r\n");
        LayOutRuntime();
        WriteFileBytes("patch\\game.jar", "patched game");
        WriteFileBytes("patch\\levels\\map.dat", "patched map");
        WriteFileBytes("game.jar", "old game");
    }

    DWORD RunLauncher() { return RunLauncherIn(directory_ + "\\quorvanta.exe", directory_); }
    // A run whose game can't be started: the one message box it shows is closed, and the log
    // says it was shown, with the error the run ends with.
    DWORD RunLauncherWithFailedStart() {
        std::vector<LauncherNotice> notices;
        const DWORD status = RunLauncherIn(directory_ + "\\quorvanta.exe", directory_, &notices);
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_TRUE(HasLine(LogTexts(kLog), "start: the player is shown that ",
                            " could not be started (error " + std::to_string(status) + ")"))
            << Joined(LogTexts(kLog));
        return status;
    }

    ScratchDirectory scratch_;
    std::string directory_;
};

TEST_F(RunLog, NormalRunTellsEveryStepItTook) {
    // A setting longer than 255 bytes, and what a killed run left: a copy temporary and a record
    // line that names nothing of the launcher's.
    WriteFileBytes("install.txt", "jre\\bin\\\r\nworld\r\nmain\r\n32" + std::string(300, 'x') +
                                      "\r\nopengl\r\ngame\r\n");
    WriteFileBytes("~qvc", "half a copy");
    WriteFileBytes("quorvanta-temporaries.txt", ".\\~qvc\r\nC:\\Windows\\win.ini\r\n");

    EXPECT_EQ(RunLauncher(), 0u);

    const std::vector<std::string> log = LogTexts(kLog);
    const std::string all = Joined(log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "launcher 1.0.0.1, working directory " + directory_);
    for (const std::string& expected : {
             std::string("settings: line 1 (runtime prefix) \"jre\\bin\\\""),
             std::string("settings: line 3 (second word) \"main\""),
             "settings: line 4 (colour depth) \"32" + std::string(253, 'x') +
                 "\", cut to its first 255 bytes",
             std::string("settings: line 6 (first word) \"game\""),
             std::string("settings: request \"opengl\" taken, install.txt now says "
                         "graphicsChanged"),
             std::string("display: was 1024 x 768 at 32 bits, asking for 800 x 600 at 16 bits"),
             std::string("display: test passed, change made (0)"),
             std::string("sweep: record line 2 ignored"),
             std::string("sweep: .\\~qvc removed"),
             std::string("backend: .\\jre\\bin\\j3d.dll put in place"),
             std::string("backend: .\\jre\\lib\\ext\\j3daudio.jar put in place"),
             std::string("backend: request \"opengl\" carried out"),
             std::string("merge: 1 files moved by rename, 0 by copy, 1 folders moved whole, 0 "
                         "left waiting"),
             std::string("start: program jre\\bin\\javaw, command line \"game main world\""),
             std::string("start: the program ended with exit code 0"),
             std::string("desktop: taskbar shown again"),
             std::string("display: putting back 1024 x 768 at 32 bits"),
             std::string("display: put back to 1024 x 768 at 32 bits"),
         }) {
        EXPECT_NE(all.find(expected + "\n"), std::string::npos) << expected << "\nin\n" << all;
    }
    EXPECT_EQ(CountStarting(log, "desktop: "), 2) << all;
    EXPECT_EQ(CountStarting(log, "backend: "), 6) << all;
    EXPECT_EQ(CountStarting(log, "start: jre\\bin\\javaw.exe started"), 1) << all;
    // The log is the only file the run adds: the diagnostics stay as they were.
    EXPECT_EQ(ReadFileBytes("output.txt"), std::string("jre\\bin\\javawmain"));
}

// Held open without sharing: under Wine a rename onto the destination fails with 5 (access
// denied), and a rename or copy of the source with 32 (sharing violation).
struct HeldFile {
    const char* path;
    const char* error;
    const char* obstacle; // the side that stood in the way, as the log says it
};

class HeldFileRun : public RunLog, public testing::WithParamInterface<HeldFile> {};

INSTANTIATE_TEST_SUITE_P(RunLog, HeldFileRun,
                         testing::Values(HeldFile{"game.jar", "5",
                                                  "its place in the installation could not be "
                                                  "written"},
                                         HeldFile{"patch\\game.jar", "32",
                                                  "the file in the patch could not be read"}));

TEST_P(HeldFileRun, NamesTheFileLeftWaitingWithItsErrorAndTheNextRunMovesIt) {
    {
        const OwnedHandle holder(CreateFileA(GetParam().path, GENERIC_READ, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.isOpen());
        EXPECT_EQ(RunLauncher(), 0u);
    }
    const std::string held = Joined(LogTexts(kLog));
    const std::string waiting = std::string("merge: left waiting: .\\patch\\game.jar (error ") +
                                GetParam().error + ": " + GetParam().obstacle +
                                "; the next start tries again)\n";
    EXPECT_NE(held.find(waiting), std::string::npos) << held;
    EXPECT_NE(held.find("merge: 0 files moved by rename, 0 by copy, 1 folders moved whole, 1 left "
                        "waiting\n"),
              std::string::npos)
        << held;

    EXPECT_EQ(RunLauncher(), 0u);

    const std::string next = Joined(LogTexts(kLog));
    EXPECT_NE(next.find("merge: 1 files moved by rename, 0 by copy, 0 folders moved whole, 0 left "
                        "waiting\n"),
              std::string::npos)
        << next;
    EXPECT_EQ(ReadFileBytes("game.jar"), std::string("patched game"));
    // The run that asked for the log is kept beside it.
    EXPECT_EQ(Joined(LogTexts(kOldLog)), held);
}

// Held with read sharing only: the rename of the patch file fails, its copy works, and its
// delete fails. The log names it as still in the patch with the delete's error, and the counts
// line tells what is on disk: the update in place, its source still in the patch.
TEST_F(RunLog, CopiedFileWhoseSourceIsHeldIsNamedWithItsError) {
    {
        const OwnedHandle holder(CreateFileA("patch\\game.jar", GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
        ASSERT_TRUE(holder.isOpen());
        EXPECT_EQ(RunLauncher(), 0u);
    }
    const std::string all = Joined(LogTexts(kLog));
    EXPECT_NE(all.find("merge: copied into place but still in the patch, as deleting it failed: "
                       ".\\patch\\game.jar (error 32)\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("merge: 0 files moved by rename, 1 by copy (1 of them also still in the "
                       "patch), 1 folders moved whole, 0 left waiting\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(ReadFileBytes("game.jar"), std::string("patched game"));
    EXPECT_EQ(ReadFileBytes("patch\\game.jar"), std::string("patched game"));
    EXPECT_EQ(ReadFileBytes("levels\\map.dat"), std::string("patched map"));
    EXPECT_EQ(GetFileAttributesA("patch\\levels"), INVALID_FILE_ATTRIBUTES);
}

// A patch file whose path is 300 bytes long waits, and its line names that file, not its folder.
// Its folders exist in place, so that the merge reaches it file by file.
TEST_F(RunLog, PatchPathOf300BytesIsNamedByItsOwnFile) {
    const std::string folders = std::string(100, 'd') + "\\" + std::string(100, 'e');
    const std::string name(90, 'n');
    const std::string waiting = "patch\\" + folders + "\\" + name;
    ASSERT_EQ(waiting.size(), 298u);
    WriteFileBytes(waiting, "long");
    std::filesystem::create_directories(folders);

    EXPECT_EQ(RunLauncher(), 0u);

    const std::string all = Joined(LogTexts(kLog));
    EXPECT_NE(all.find("merge: left waiting: .\\" + waiting + " (a path longer than 255 bytes)\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("merge: 1 files moved by rename, 0 by copy, 1 folders moved whole, 1 left "
                       "waiting\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(ReadFileBytes(waiting), std::string("long"));
}

// A request whose backend files are missing, their folder too: every runtime file is kept, the
// request is logged as dropped, and nothing says it was carried out.
TEST_F(RunLog, RequestWithoutItsBackendFilesIsLoggedAsDropped) {
    std::filesystem::remove_all("jre\\opengl");

    EXPECT_EQ(RunLauncher(), 0u);

    const std::vector<std::string> log = LogTexts(kLog);
    const std::string all = Joined(log);
    EXPECT_NE(all.find("backend: request \"opengl\" dropped: none of its files can be put in "
                       "place (see above), so nothing stays pending\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("carried out"), std::string::npos) << all;
    EXPECT_EQ(CountStarting(log, "backend: .\\jre\\"), 5) << all;
    for (const std::string& text : log) {
        if (text.rfind("backend: .\\jre\\", 0) == 0) {
            EXPECT_NE(text.find(" kept: "), std::string::npos) << text;
        }
    }
    for (const std::string& file : kJreBackendFiles) {
        EXPECT_EQ(ReadFileBytes("jre\\" + file), "old " + file);
    }
}

TEST_F(RunLog, WithoutSettingsTheLogSaysSo) {
    DeleteFileA("install.txt");

    EXPECT_EQ(RunLauncherWithFailedStart(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    const std::vector<std::string> log = LogTexts(kLog);
    const std::string all = Joined(log);
    EXPECT_NE(all.find("settings: install.txt missing or unreadable, every value is empty\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("backend: "), std::string::npos) << all;
    // The empty name is looked for along PATH too: the last file tried is ".cmd" in its last
    // entry.
    EXPECT_TRUE(HasLine(log, "start: the program could not be started: not found; last tried ",
                        "\\.cmd, its test failed (error 2)"))
        << all;
}

TEST_F(RunLog, MissingProgramGivesTheStartsErrorAndTheSameExitStatus) {
    DeleteFileA("jre\\bin\\javaw.exe");

    EXPECT_EQ(RunLauncherWithFailedStart(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    const std::vector<std::string> log = LogTexts(kLog);
    const std::string all = Joined(log);
    // The name holds no "/", so it is looked for along PATH too; under Wine the last test, in
    // PATH's last entry, which holds no "jre\bin", fails with 3 (path not found).
    EXPECT_TRUE(HasLine(log, "start: the program could not be started: not found; last tried ",
                        "\\jre\\bin\\javaw.cmd, its test failed (error 3)"))
        << all;
    EXPECT_EQ(ReadFileBytes("output.txt"), std::string("jre\\bin\\javawmain"));
}

// A splash bitmap that can't be loaded is named on a line of its own, with the error where the
// system gives one; the game still starts.
TEST_F(RunLog, SplashBitmapThatCannotBeLoadedIsNamed) {
    struct Case {
        const char* what;
        std::optional<std::string> bitmap; // nullopt: no file
        const char* reason;
    };
    const Case cases[] = {
        {"no file", std::nullopt, " (error 2); the splash shows no picture"},
        {"text, not a bitmap", std::string("not a bitmap\r\n"), "; the splash shows no picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA("quorvanta.bmp");
        if (c.bitmap) {
            WriteFileBytes("quorvanta.bmp", *c.bitmap);
        }

        EXPECT_EQ(RunLauncher(), 0u);

        const std::vector<std::string> log = LogTexts(kLog);
        EXPECT_EQ(CountStarting(log, "splash: quorvanta.bmp could not be loaded"), 1)
            << Joined(log);
        EXPECT_TRUE(HasLine(log, "splash: quorvanta.bmp could not be loaded", c.reason))
            << Joined(log);
    }
    // A bitmap that loads leaves no such line.
    WriteFileBytes("quorvanta.bmp", SolidBitmap(20, 10, RGB(0xFF, 0, 0)));
    EXPECT_EQ(RunLauncher(), 0u);
    EXPECT_EQ(CountStarting(LogTexts(kLog), "splash: "), 0) << Joined(LogTexts(kLog));
}

TEST_F(RunLog, RelaunchChainKeepsTheLastTwoRuns) {
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0xFFFFFFFE,0xFFFFFFFE,0");

    EXPECT_EQ(RunLauncher(), 0u);

    EXPECT_EQ(ReadStandInReport("report.txt").size(), 3u);
    const std::vector<std::string> last = LogTexts(kLog);
    const std::vector<std::string> before = LogTexts(kOldLog);
    EXPECT_EQ(CountStarting(last, "launcher "), 1) << Joined(last);
    EXPECT_EQ(CountStarting(before, "launcher "), 1) << Joined(before);
    EXPECT_EQ(CountStarting(last, "relaunch: "), 0) << Joined(last);
    EXPECT_EQ(CountStarting(last, "start: the program ended with exit code 0"), 1) << Joined(last);
    EXPECT_EQ(CountStarting(before, "start: the program ended with exit code -2"), 1)
        << Joined(before);
    EXPECT_EQ(CountStarting(before, "relaunch: .\\quorvanta.exe started, this run ends"), 1)
        << Joined(before);
    // Only the first run had a request and a patch to take.
    EXPECT_EQ(CountStarting(before, "settings: no backend request"), 1) << Joined(before);
}

// Under Wine as root a read-only attribute does not stop writes, so the log is kept from being
// written in two other ways: held open by another program without sharing, and its name taken,
// with the old log's, by folders.
TEST_F(RunLog, UnwritableLogIsSkippedAndTheGameStillRuns) {
    for (const bool byFolders : {false, true}) {
        SCOPED_TRACE(byFolders ? "folders" : "held open");
        DeleteFileA(kLog);
        DeleteFileA(kOldLog);
        OwnedHandle holder;
        if (byFolders) {
            ASSERT_TRUE(CreateDirectoryA(kLog, nullptr));
            ASSERT_TRUE(CreateDirectoryA(kOldLog, nullptr));
        } else {
            WriteFileBytes(kLog, "an earlier run\r\n");
            holder = OwnedHandle(CreateFileA(kLog, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder.isOpen());
        }
        DeleteFileA("runs.txt");
        DeleteFileA("report.txt");

        EXPECT_EQ(RunLauncher(), 0u);

        EXPECT_EQ(ReadStandInReport("report.txt").size(), 1u);
        EXPECT_EQ(ReadFileBytes("output.txt"), std::string("jre\\bin\\javawmain"));
        if (byFolders) {
            RemoveDirectoryA(kLog);
            RemoveDirectoryA(kOldLog);
        } else {
            holder = OwnedHandle();
            EXPECT_EQ(ReadFileBytes(kLog), std::string("an earlier run\r\n"));
        }
    }
}

// A PATH entry too long to search, before the folder that holds the program: the search ends
// there, and the log names the entry, its length and the last file tried with its own error.
TEST_F(RunLog, PathEntryTooLongSaysWhyTheSearchEnded) {
    WriteFileBytes("install.txt", "\r\nworld\r\nmain\r\n32\r\nnone\r\ngame\r\n");
    char saved[32768];
    const DWORD savedLength = GetEnvironmentVariableA("PATH", saved, sizeof saved);
    ASSERT_TRUE(savedLength > 0 && savedLength < sizeof saved);
    const std::string entry = "C:\\" + std::string(148, 'q') + "\\" + std::string(148, 'q');
    ASSERT_EQ(entry.size(), 300u);
    SetEnvironmentVariableA("PATH", (entry + ";" + directory_ + "\\jre\\bin;" + saved).c_str());

    const DWORD status = RunLauncherWithFailedStart();
    SetEnvironmentVariableA("PATH", saved);

    EXPECT_EQ(status, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    const std::string all = Joined(LogTexts(kLog));
    EXPECT_NE(all.find("start: the program could not be started: the PATH entry \"" + entry +
                       "\" is 300 characters long, 258 or more end the search; last tried "
                       ".\\javaw.cmd, its test failed (error 2)\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(ReadStandInReport("report.txt").size(), 0u);
}

// What keeps the previous log from being put aside: its name taken by a folder, or either log
// held by a viewer that shares reading and writing but not deletion.
enum class RotationBlocker { kOldLogIsAFolder, kLogHeld, kOldLogHeld };

class FailedRotationRun : public RunLog, public testing::WithParamInterface<RotationBlocker> {};

INSTANTIATE_TEST_SUITE_P(RunLog, FailedRotationRun,
                         testing::Values(RotationBlocker::kOldLogIsAFolder,
                                         RotationBlocker::kLogHeld, RotationBlocker::kOldLogHeld));

TEST_P(FailedRotationRun, RunsAddToTheLogUpToItsLimitAndSaySo) {
    // An earlier log just below the limit: the runs fill it, then stop.
    const std::string earlier(254 * 1024 - 2, 'e');
    WriteFileBytes(kLog, earlier + "\r\n");
    WriteFileBytes(kOldLog, "the run before\r\n");
    OwnedHandle holder;
    if (GetParam() == RotationBlocker::kOldLogIsAFolder) {
        DeleteFileA(kOldLog);
        ASSERT_TRUE(CreateDirectoryA(kOldLog, nullptr));
    } else {
        holder = OwnedHandle(CreateFileA(GetParam() == RotationBlocker::kLogHeld ? kLog : kOldLog,
                                         GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.isOpen());
    }

    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(RunLauncher(), 0u);
        const std::string log = ReadFileBytes(kLog).value_or("");
        EXPECT_LE(log.size(), 256u * 1024) << "after run " << run + 1;
        EXPECT_EQ(log.rfind(earlier, 0), 0u);
        if (run == 0) {
            EXPECT_NE(log.find("log: the previous log could not be kept as quorvanta-log.old.txt "
                               "(error "),
                      std::string::npos)
                << log.substr(earlier.size());
        }
    }
    const std::string log = ReadFileBytes(kLog).value_or("");
    EXPECT_NE(log.find("log: 256 KiB reached, nothing more of this run is written\r\n"),
              std::string::npos)
        << log.substr(earlier.size());
    EXPECT_EQ(ReadStandInReport("report.txt").size(), 3u);
    if (GetParam() != RotationBlocker::kOldLogIsAFolder) {
        EXPECT_EQ(ReadFileBytes(kOldLog), std::string("the run before\r\n"));
    }
    holder = OwnedHandle();
    RemoveDirectoryA(kOldLog);
}

// A log that is a hard link to the settings: whether or not the previous log can be put aside,
// the settings stay byte for byte and the game gets them.
TEST_F(RunLog, LogLinkedToTheSettingsLeavesThemByteForByte) {
    const std::string settings = "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nnone\r\ngame\r\n";
    for (const bool rotationFails : {true, false}) {
        SCOPED_TRACE(rotationFails ? "the old log's name is a folder" : "rotation works");
        WriteFileBytes("install.txt", settings);
        DeleteFileA(kLog);
        DeleteFileA(kOldLog);
        ASSERT_TRUE(CreateHardLinkA(kLog, "install.txt", nullptr)) << GetLastError();
        if (rotationFails) {
            ASSERT_TRUE(CreateDirectoryA(kOldLog, nullptr));
        }

        EXPECT_EQ(RunLauncher(), 0u);
        EXPECT_EQ(RunLauncher(), 0u);

        EXPECT_EQ(ReadFileBytes("install.txt"), settings);
        const std::vector<StandInRun> runs = ReadStandInReport("report.txt");
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(ReadFileBytes("output.txt"), std::string("jre\\bin\\javawmain"));
        RemoveDirectoryA(kOldLog);
        DeleteFileA("report.txt");
        DeleteFileA("runs.txt");
    }
}

} // namespace
