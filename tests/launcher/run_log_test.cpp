#include "run_log.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge_log.h"

namespace {

class KeptLines final : public RunLog {
  public:
    explicit KeptLines(std::uint32_t milliseconds = 0) : milliseconds_(milliseconds) {}
    std::vector<std::string> lines;

  private:
    void Append(const char* bytes, std::size_t size) override { lines.emplace_back(bytes, size); }
    std::uint32_t Milliseconds() override { return milliseconds_; }

    std::uint32_t milliseconds_;
};

// Keeps every line it is given, at a fixed time.
TEST(RunLog, LineStartsWithTheTimeAndEndsInCrLf) {
    KeptLines log(1234567);
    log.Line("start: %s ended with %d, error %u", "javaw", -2, 4294967295u);
    log.Line("%d %d %d%%", 0, INT32_MIN, INT32_MAX);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"1234567 start: javaw ended with -2, error 4294967295\r\n",
                                        "1234567 0 -2147483648 2147483647%\r\n"}));
}

// A text from a file or a directory listing is one line's part: its control bytes don't end
// the line, and a text too long for the line is cut with a mark.
TEST(RunLog, TextsNeverBreakOrOverrunTheLine) {
    KeptLines log;
    log.Line("value \"%s\"", "a\r\nb\tc\x7F"
                             "d");
    log.Line("%s", std::string(5000, 'x').c_str());
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "     0 value \"a??b?c?d\"\r\n");
    const std::string& cut = log.lines[1];
    EXPECT_EQ(cut.size(), kRunLogLineSize);
    EXPECT_EQ(cut.substr(cut.size() - 6), "x...\r\n");
}

TEST(MergeLog, ListsAHundredWaitingAndCountsTheRest) {
    KeptLines log;
    MergeLog merge(log);
    merge.FileRenamed();
    merge.FileRenamed();
    merge.FileCopied();
    merge.FolderMoved();
    for (int file = 0; file < 103; ++file) {
        merge.LeftWaiting(".\\patch\\", ("f" + std::to_string(file)).c_str(),
                          WaitReason::kCallFailed, 32);
    }
    merge.Finish();
    ASSERT_EQ(log.lines.size(), 102u);
    EXPECT_EQ(log.lines[0], "     0 merge: left waiting: .\\patch\\f0 (error 32)\r\n");
    EXPECT_EQ(log.lines[99], "     0 merge: left waiting: .\\patch\\f99 (error 32)\r\n");
    EXPECT_EQ(log.lines[100], "     0 merge: 3 more left waiting, not listed\r\n");
    EXPECT_EQ(log.lines[101], "     0 merge: 2 files moved by rename, 1 by copy, 1 folders moved "
                              "whole, 103 left waiting\r\n");
}

} // namespace
