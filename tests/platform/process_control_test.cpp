// Starting, waiting for and replacing real processes, with the stand-in game as the child, in a
// scratch working directory.
#include "process_control.h"

#include <windows.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kept_run_log.h"
#include "owned_handle.h"
#include "program_search_cases.h"
#include "scratch_directory.h"
#include "stand_in_report.h"
#include "test_programs.h"

namespace fs = std::filesystem;

namespace {

class ProcessControlTest : public testing::Test {
  protected:
    ScratchDirectory scratch;
    const fs::path report = scratch.path() / "report.txt";
    EnvironmentOverride reportVariable{"STAND_IN_REPORT", report.string().c_str()};
    EnvironmentOverride noCounter{"STAND_IN_COUNTER", nullptr};
    EnvironmentOverride exitCodes{"STAND_IN_EXIT_CODES", "0"};
    EnvironmentOverride path{"PATH", nullptr};

    // A copy of the stand-in game at relative path `name` below the working directory.
    void PlaceStandIn(const fs::path& name) {
        fs::create_directories(fs::absolute(name).parent_path());
        ASSERT_TRUE(CopyFileA(StandInGame().string().c_str(), name.string().c_str(), FALSE))
            << name;
    }

    void SetPath(const std::string& value) { SetEnvironmentVariableA("PATH", value.c_str()); }

    std::vector<StandInRun> Runs() const { return ReadStandInReport(report); }

    // The file name of the program that ran, or "" when none ran.
    std::string StartedFile() const {
        const auto runs = Runs();
        if (runs.size() != 1) {
            return runs.empty() ? "" : "several";
        }
        return fs::path(runs[0].at("module")).filename().string();
    }
};

struct ExitCodeCase {
    DWORD exitCode;
    std::int32_t result;
};

TEST_F(ProcessControlTest, ExitCodeIsReadAsSigned32BitValue) {
    PlaceStandIn("game.exe");
    const ExitCodeCase cases[] = {
        {0, 0}, {1, 1}, {0xFFFFFFFF, -1}, {0xFFFFFFFE, -2}, {0x80000000, INT32_MIN}};
    for (const auto& c : cases) {
        SetEnvironmentVariableA("STAND_IN_EXIT_CODES", std::to_string(c.exitCode).c_str());
        EXPECT_EQ(StartChildAndWait("game", "game", "main", "world"), c.result) << c.exitCode;
    }
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 5u);
    // The child inherits the working directory and gets exactly the joined words.
    EXPECT_EQ(runs[0].at("command_line"), "game main world");
    EXPECT_EQ(fs::path(runs[0].at("working_directory")), fs::current_path());
}

// A thread that owns a window and waits for the game keeps answering what is sent to its
// window: the game's pings are answered and its plain broadcast returns. Posted messages wait.
TEST_F(ProcessControlTest, WaitingThreadAnswersMessagesSentToItsWindows) {
    PlaceStandIn("game.exe");
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_APP, 0, 0);
    const EnvironmentOverride parent{"STAND_IN_PARENT", "ping broadcast"};

    EXPECT_EQ(StartChildAndWait("game", "game", "main", "world"), 0);

    MSG posted;
    EXPECT_TRUE(PeekMessageA(&posted, window, WM_APP, WM_APP, PM_REMOVE))
        << "a posted message waits for the thread's own loop";
    DestroyWindow(window);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The window, and any window the system made for the thread beside it.
    EXPECT_GE(std::stoi(runs[0].at("parent_windows")), 1);
    EXPECT_EQ(runs[0].at("parent_pings_answered"), runs[0].at("parent_windows"));
    ASSERT_NE(runs[0].at("broadcast_ms"), "none") << "the broadcast waited for this thread";
    EXPECT_LE(std::stoi(runs[0].at("broadcast_ms")), 1000);
}

TEST_F(ProcessControlTest, CommandLineIsTheWordsJoinedWithoutQuoting) {
    PlaceStandIn("game.exe");
    const char* const cases[][4] = {
        {"game", "", "world", "game  world"},
        {"game", "main", "", "game main "},
        {"a b", "\"q\"", "t\tu", "a b \"q\" t\tu"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(StartChildAndWait("game", c[0], c[1], c[2]), 0);
    }
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 3u);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].at("command_line"), cases[i][3]);
    }
}

// The later words are not passed. A process created with an empty command line may be shown its
// own file name by the system instead (Wine does so).
TEST_F(ProcessControlTest, EmptyFirstWordGivesEmptyCommandLine) {
    PlaceStandIn("game.exe");
    ASSERT_EQ(StartChildAndWait("game", "", "main", "world"), 0);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const std::string& commandLine = runs[0].at("command_line");
    EXPECT_TRUE(commandLine.empty() || commandLine == "\".\\game.exe\"") << commandLine;
}

TEST_F(ProcessControlTest, CommandLineTooLongForItsBufferStartsNothing) {
    PlaceStandIn("game.exe");
    const std::string longest(255, 'w');
    const std::string tooLong(256, 'w');
    EXPECT_EQ(StartChildAndWait("game", longest.c_str(), longest.c_str(), tooLong.c_str()), -1);
    EXPECT_TRUE(Runs().empty());

    // Three words as long as the settings hold them still reach the child whole.
    ASSERT_EQ(StartChildAndWait("game", longest.c_str(), longest.c_str(), longest.c_str()), 0);
    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at("command_line"), longest + " " + longest + " " + longest);
}

TEST(OwnedHandleTest, ClosesExactlyOnceWhereverOwnershipMoved) {
    DWORD flags = 0;
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    {
        OwnedHandle owner(first);
        OwnedHandle moved(std::move(owner));
        EXPECT_EQ(owner.get(), nullptr);
        EXPECT_EQ(moved.get(), first);

        OwnedHandle other(second);
        other = std::move(moved); // gives up second, takes first
        EXPECT_FALSE(GetHandleInformation(second, &flags));
        EXPECT_TRUE(GetHandleInformation(first, &flags));
    }
    EXPECT_FALSE(GetHandleInformation(first, &flags));
}

TEST_F(ProcessControlTest, MissingProgramWithoutPathFails) {
    EXPECT_EQ(StartChildAndWait("javaw", "javaw", "a", "b"), -1);
    EXPECT_EQ(StartChildAndWait("", "", "", ""), -1);
}

// What the player is told of a start that failed: the file tried in full where one was found,
// the name as given where none was, and the error; a game that ran, whatever its exit code, is
// no failure.
TEST_F(ProcessControlTest, FailedStartNamesTheProgramTriedAndItsError) {
    WriteFileBytes("text.exe", "not a program\r\n");
    PlaceStandIn("game.exe");
    EnvironmentOverride minusOne{"STAND_IN_EXIT_CODES", "0xFFFFFFFF"};
    char directory[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(sizeof directory, directory), 0u);
    struct Case {
        const char* program;
        bool started;
        std::string tried;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"javaw", false, "javaw", ERROR_FILE_NOT_FOUND},
        {"", false, "", ERROR_FILE_NOT_FOUND},
        {"text", false, std::string(directory) + "\\text.exe", ERROR_BAD_EXE_FORMAT},
        {"game", true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        KeptTexts log;
        const ChildRun run = RunChild(c.program, c.program, "a", "b", log);
        EXPECT_EQ(run.started, c.started);
        if (c.started) {
            EXPECT_EQ(run.exitCode, -1);
            continue;
        }
        EXPECT_EQ(run.exitCode, -1);
        EXPECT_EQ(std::string(run.failure.program), c.tried);
        EXPECT_EQ(run.failure.error, c.error);
    }
}

// Why nothing started, as the run log tells it: each line names what ended the search, the last
// file tried and the error of its own test or start.
TEST_F(ProcessControlTest, LogSaysWhyNothingStarted) {
    KeptTexts log;
    EXPECT_EQ(StartChildAndWait("javaw", "javaw", "a", "b", log), -1);
    EXPECT_EQ(log.texts.back(), "start: the program could not be started: not found; last tried "
                                ".\\javaw.cmd, its test failed (error 2)");

    // A folder in the program's place: its test passes, its start fails with its own error.
    ASSERT_TRUE(CreateDirectoryA("tool.exe", nullptr));
    EXPECT_EQ(StartChildAndWait("tool", "tool", "a", "b", log), -1);
    const std::string folder = log.texts.back();
    EXPECT_EQ(folder.rfind("start: the program could not be started: the start of .\\tool.exe "
                           "failed (error ",
                           0),
              0u)
        << folder;
    EXPECT_EQ(folder.find("(error 0)"), std::string::npos) << folder;

    EXPECT_TRUE(Runs().empty());
}

// The program search's cases on real files, with the stand-in game as every program.
class SearchOnDisk : public ProcessControlTest,
                     public testing::WithParamInterface<ProgramSearchCase> {};

// A "\\?\" name is made under its plain name.
fs::path PlainName(const std::string& name) {
    return name.rfind("\\\\?\\", 0) == 0 ? name.substr(4) : name;
}

// The full name the system makes of name, in upper case: relative parts, "." folders and
// either separator all come out the same.
std::string FullPath(const std::string& name) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
    std::string result(full, length < MAX_PATH ? length : 0);
    CharUpperBuffA(result.data(), static_cast<DWORD>(result.size()));
    return result;
}

TEST_P(SearchOnDisk, RunsTheFileTheCaseNames) {
    const ProgramSearchCase& c = GetParam();
    const std::string folder = scratch.path().string();
    for (const auto& [name, kind] : c.files) {
        const fs::path onDisk = PlainName(ExpandSearchText(name, folder));
        if (kind == SearchFile::kDirectory) {
            fs::create_directories(onDisk);
        } else {
            PlaceStandIn(onDisk);
        }
    }
    if (c.path) {
        SetPath(ExpandSearchText(*c.path, folder));
    }
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", std::to_string(kProgramExitCode).c_str());
    const std::int32_t result =
        StartChildAndWait(ExpandSearchText(c.program, folder).c_str(), "game", "main", "world");
    const auto runs = Runs();
    if (c.ran.empty()) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(runs.size(), 0u) << runs.at(0).at("module");
        return;
    }
    EXPECT_EQ(result, kProgramExitCode);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(FullPath(runs[0].at("module")), FullPath(ExpandSearchText(c.ran, folder)));
    EXPECT_EQ(runs[0].at("command_line"), kSearchCommandLine);
}

std::vector<ProgramSearchCase> CasesOnDisk() {
    std::vector<ProgramSearchCase> cases;
    for (ProgramSearchCase& c : ProgramSearchCases()) {
        if (!c.inMemoryOnly) {
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Wine, SearchOnDisk, testing::ValuesIn(CasesOnDisk()),
                         [](const auto& testCase) { return testCase.param.name; });

// The relaunch, run in a small program of its own because success ends the process.
class RelaunchTest : public ProcessControlTest {
  protected:
    const fs::path probe = ProgramBesideTest("relaunch_probe.exe");

    static bool Exists(const char* file) { return fs::exists(file); }
};

TEST_F(RelaunchTest, StartsCopyWithNoargsAndEndsAtOnceWithZero) {
    PlaceStandIn("quorvanta.exe");
    EXPECT_EQ(RunProgram(probe, "relaunch_probe"), DWORD{0});
    const auto runs = WaitForStandInRuns(report, 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].at("command_line"), "noargs");
    EXPECT_EQ(fs::path(runs[0].at("working_directory")), fs::current_path());
    EXPECT_FALSE(Exists("exit_routine_ran.txt"));
    EXPECT_FALSE(Exists("relaunch_result.txt"));
    EXPECT_EQ(ReadFileBytes("buffered.txt"), std::string());
}

TEST_F(RelaunchTest, MissingCopyReturnsMinusOneAndNormalExitFollows) {
    // Beside the executable and along PATH does not count: only the working directory does.
    PlaceStandIn("install\\quorvanta.exe");
    ASSERT_TRUE(CopyFileA(probe.string().c_str(), "install\\relaunch_probe.exe", FALSE));
    SetPath((scratch.path() / "install").string());
    EXPECT_EQ(RunProgram(fs::absolute("install\\relaunch_probe.exe"), "relaunch_probe"), DWORD{3});
    EXPECT_EQ(ReadFileBytes("relaunch_result.txt"), std::string("-1"));
    EXPECT_TRUE(Exists("exit_routine_ran.txt"));
    EXPECT_EQ(ReadFileBytes("buffered.txt"), std::string("buffered"));
    EXPECT_TRUE(Runs().empty());
}

TEST_F(RelaunchTest, MissingCopyIsLoggedWithItsOwnTestsError) {
    KeptTexts log;
    EXPECT_EQ(RelaunchLauncher(log), -1);
    EXPECT_EQ(log.texts, (std::vector<std::string>{
                             "relaunch: starting quorvanta.exe \"noargs\"",
                             "relaunch: quorvanta.exe could not be started: not found; last tried "
                             ".\\quorvanta.exe, its test failed (error 2)",
                             "relaunch: this run ends normally"}));
}

} // namespace
