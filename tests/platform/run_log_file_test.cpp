// The run log's file over many runs: the previous run's log kept aside, a rotation that fails
// (the old log's name taken by a folder, either log held open by a viewer that shares reading
// and writing but not deletion), and a log that is a hard link to another file.
#include "run_log_file.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "owned_handle.h"
#include "scratch_directory.h"

namespace {

constexpr char kEarlierRun[] = "     0 an earlier run\r\n";
constexpr char kRotationFailed[] = "log: the previous log could not be kept as "
                                   "quorvanta-log.old.txt (error ";
constexpr char kLimitReached[] = "log: 256 KiB reached, nothing more of this run is written\r\n";

// One run of the launcher as far as its log goes: opened, then lines about as long as a merge's
// waiting files give.
void LogOneRun(int lines) {
    FileRunLog log;
    log.Open();
    const std::string name(80, 'n');
    for (int line = 0; line < lines; ++line) {
        log.Line("merge: left waiting: .\\patch\\%s (error %u)", name.c_str(), 32u);
    }
}

DWORD SizeOf(const char* file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(file, GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Held the way a log viewer holds a file: reading and writing shared, deletion not.
OwnedHandle HoldSharingReadAndWrite(const char* file) {
    return OwnedHandle(CreateFileA(file, GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
}

enum class Blocker { kOldLogIsAFolder, kLogHeld, kOldLogHeld };

class FailedRotation : public testing::TestWithParam<Blocker> {};

INSTANTIATE_TEST_SUITE_P(RunLogFile, FailedRotation,
                         testing::Values(Blocker::kOldLogIsAFolder, Blocker::kLogHeld,
                                         Blocker::kOldLogHeld));

TEST_P(FailedRotation, LogFollowsTheEarlierOneAndStopsAtItsLimitOverFiftyRuns) {
    ScratchDirectory scratch;
    WriteFileBytes(kRunLogFileName, kEarlierRun);
    const std::string oldLog = "     0 the run before\r\n";
    OwnedHandle holder;
    if (GetParam() == Blocker::kOldLogIsAFolder) {
        ASSERT_TRUE(CreateDirectoryA(kPreviousRunLogFileName, nullptr));
    } else {
        WriteFileBytes(kPreviousRunLogFileName, oldLog);
        holder = HoldSharingReadAndWrite(GetParam() == Blocker::kLogHeld ? kRunLogFileName
                                                                         : kPreviousRunLogFileName);
        ASSERT_TRUE(holder.isOpen());
    }

    // About 7 KB a run: the limit is reached after some 35 runs.
    for (int run = 0; run < 50; ++run) {
        LogOneRun(60);
        ASSERT_LE(SizeOf(kRunLogFileName), kRunLogFileLimit) << "after run " << run + 1;
    }

    const std::string log = ReadFileBytes(kRunLogFileName).value_or("");
    EXPECT_EQ(log.rfind(kEarlierRun, 0), 0u);
    EXPECT_GT(log.size(), kRunLogFileLimit - 8 * 1024);
    EXPECT_LE(log.size(), kRunLogFileLimit);
    EXPECT_TRUE(EndsWith(log, kLimitReached)) << log.substr(log.size() - 300);
    // Every run that could add to the log says why it did, with the rotation's error.
    const int runs = Count(log, "launcher 0.0.0.0, working directory ");
    EXPECT_GE(runs, 30);
    EXPECT_EQ(Count(log, kRotationFailed), runs);
    if (GetParam() != Blocker::kOldLogIsAFolder) {
        EXPECT_EQ(ReadFileBytes(kPreviousRunLogFileName), oldLog);
    }
    holder = OwnedHandle();
    RemoveDirectoryA(kPreviousRunLogFileName);
}

TEST(RunLogFile, OneRunStopsAtTheLimitWithALineThatSaysSo) {
    ScratchDirectory scratch;
    LogOneRun(5000);
    const std::string log = ReadFileBytes(kRunLogFileName).value_or("");
    EXPECT_LE(log.size(), kRunLogFileLimit);
    EXPECT_GT(log.size(), kRunLogFileLimit - 1024);
    EXPECT_TRUE(EndsWith(log, kLimitReached));
    EXPECT_EQ(Count(log, " log: "), 1) << log.substr(0, 200);
}

TEST(RunLogFile, EachRunStartsANewLogAndKeepsThePreviousOne) {
    ScratchDirectory scratch;
    WriteFileBytes(kRunLogFileName, kEarlierRun);
    LogOneRun(1);
    EXPECT_EQ(ReadFileBytes(kPreviousRunLogFileName), std::string(kEarlierRun));
    LogOneRun(2);
    const std::string log = ReadFileBytes(kRunLogFileName).value_or("");
    EXPECT_EQ(Count(log, "launcher "), 1);
    EXPECT_EQ(Count(log, "merge: "), 2);
    EXPECT_EQ(Count(ReadFileBytes(kPreviousRunLogFileName).value_or(""), "merge: "), 1);
}

// The log's lines of the two threads of a run: every line whole and its own, each thread's lines
// in order with none missing before the limit, and the line that says the limit is reached once
// and last. The log starts new, after the previous one went aside, or after the previous one
// that could not go aside and is nearly full.
enum class EarlierLog { kNone, kPutAside, kFollowed };

class TwoThreadsAtTheLimit : public testing::TestWithParam<EarlierLog> {};

INSTANTIATE_TEST_SUITE_P(RunLogFile, TwoThreadsAtTheLimit,
                         testing::Values(EarlierLog::kNone, EarlierLog::kPutAside,
                                         EarlierLog::kFollowed));

// The text of line number of thread name: its length varies with the number.
std::string LineText(char name, unsigned number) {
    char head[48];
    std::snprintf(head, sizeof head, "thread %c line %u ", name, number);
    return head + std::string(20 + number % 90, name);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos;
         end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "the log ends inside a line";
    return lines;
}

TEST_P(TwoThreadsAtTheLimit, EveryLineIsWholeAndTheLimitLineComesOnceAndLast) {
    ScratchDirectory scratch;
    const std::string earlier = GetParam() == EarlierLog::kFollowed
                                    ? std::string(kEarlierRun) + std::string(200000, 'e') + "\r\n"
                                    : std::string(kEarlierRun);
    if (GetParam() != EarlierLog::kNone) {
        WriteFileBytes(kRunLogFileName, earlier);
    }
    if (GetParam() == EarlierLog::kFollowed) {
        ASSERT_TRUE(CreateDirectoryA(kPreviousRunLogFileName, nullptr));
    }
    constexpr unsigned kLinesEach = 3000; // the two threads write more than twice the limit
    {
        FileRunLog log;
        log.Open();
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::vector<std::thread> writers;
        for (char name : {'a', 'b'}) {
            writers.emplace_back([&log, go, name] {
                WaitForSingleObject(go, INFINITE);
                for (unsigned number = 0; number < kLinesEach; ++number) {
                    log.Line("%s", LineText(name, number).c_str());
                }
            });
        }
        SetEvent(go);
        for (std::thread& writer : writers) {
            writer.join();
        }
        CloseHandle(go);
    }

    std::string text = ReadFileBytes(kRunLogFileName).value_or("");
    EXPECT_LE(text.size(), kRunLogFileLimit);
    EXPECT_GT(text.size(), kRunLogFileLimit - 1024);
    if (GetParam() == EarlierLog::kFollowed) {
        ASSERT_EQ(text.compare(0, earlier.size(), earlier), 0);
        text.erase(0, earlier.size());
    } else if (GetParam() == EarlierLog::kPutAside) {
        EXPECT_EQ(ReadFileBytes(kPreviousRunLogFileName), earlier);
    }
    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" launcher "), std::string::npos) << lines[0];
    EXPECT_TRUE(EndsWith(text, kLimitReached));
    EXPECT_EQ(Count(text, "log: 256 KiB reached"), 1);
    std::map<char, unsigned> next{{'a', 0}, {'b', 0}};
    for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
        const std::string& line = lines[index];
        if (line.find(" log: the previous log could not be kept") != std::string::npos) {
            continue;
        }
        char name = 0;
        unsigned number = 0;
        unsigned milliseconds = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%u thread %c line %u", &milliseconds, &name, &number),
                  3)
            << line;
        ASSERT_EQ(next.count(name), 1u) << line;
        EXPECT_EQ(number, next[name]) << "a line of thread " << name << " is missing";
        EXPECT_EQ(line.substr(line.find(" thread ") + 1), LineText(name, number));
        next[name] = number + 1;
    }
    EXPECT_GT(next['a'] + next['b'], 100u);
}

// A log that is another name of the settings, or of a file outside the installation, is never
// written through, whether the previous log can be put aside or not.
struct LinkCase {
    const char* target;
    bool rotationFails;
};

class LinkedLog : public testing::TestWithParam<LinkCase> {};

INSTANTIATE_TEST_SUITE_P(RunLogFile, LinkedLog,
                         testing::Values(LinkCase{"install.txt", true},
                                         LinkCase{"install.txt", false},
                                         LinkCase{"..\\outside.txt", true},
                                         LinkCase{"..\\outside.txt", false}));

TEST_P(LinkedLog, LeavesTheLinkedFileByteForByte) {
    ScratchDirectory outer;
    CreateDirectoryA("installation", nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA("installation"));
    const std::string settings = "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nopengl\r\ngame\r\n";
    WriteFileBytes(GetParam().target, settings);
    ASSERT_TRUE(CreateHardLinkA(kRunLogFileName, GetParam().target, nullptr)) << GetLastError();
    if (GetParam().rotationFails) {
        ASSERT_TRUE(CreateDirectoryA(kPreviousRunLogFileName, nullptr));
    }

    for (int run = 0; run < 3; ++run) {
        LogOneRun(20);
    }

    EXPECT_EQ(ReadFileBytes(GetParam().target), settings);
    if (!GetParam().rotationFails) {
        // The link went aside on the first run; the runs after it wrote logs of their own.
        EXPECT_EQ(Count(ReadFileBytes(kRunLogFileName).value_or(""), "launcher "), 1);
    }
    RemoveDirectoryA(kPreviousRunLogFileName);
    SetCurrentDirectoryA("..");
}

} // namespace
