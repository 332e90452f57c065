// A newcomer's check of the README: its sample install.txt, cut out of README.md between its
// markers as a studio would copy it, run end to end with the stand-in game as the runtime's
// javaw. The game must receive the command line that the README shows for the sample.
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_installation.h"
#include "scratch_directory.h"
#include "stand_in_report.h"

namespace {

// The lines of the one fenced code block between the begin and end markers; empty when the
// README has no such block.
std::vector<std::string> BlockBetween(const std::string& readme, const std::string& begin,
                                      const std::string& end) {
    const std::size_t from = readme.find(begin);
    const std::size_t to = readme.find(end, from);
    if (from == std::string::npos || to == std::string::npos) {
        return {};
    }
    std::istringstream text(readme.substr(from + begin.size(), to - from - begin.size()));
    std::vector<std::string> lines;
    bool inBlock = false;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
        } else if (inBlock) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(ReadmeSample, GameReceivesTheCommandLineTheReadmeShows) {
    const std::string readme = ReadFileBytes(WindowsPath(QUORVANTA_README)).value_or("");
    ASSERT_FALSE(readme.empty()) << "README.md not found";
    const std::vector<std::string> sample = BlockBetween(
        readme, "<!-- sample install.txt: begin -->", "<!-- sample install.txt: end -->");
    const std::vector<std::string> commandLine = BlockBetween(
        readme, "<!-- sample command line: begin -->", "<!-- sample command line: end -->");
    ASSERT_EQ(sample.size(), 6u) << "the sample install.txt has six lines";
    ASSERT_EQ(commandLine.size(), 1u) << "the README shows one command line";

    ScratchDirectory scratch;
    const std::string directory = WindowsPath(scratch.path().string());
    ReportStandInRunsTo(directory);
    ASSERT_TRUE(CopyFileA(g_launcherPath.c_str(), "quorvanta.exe", FALSE));
    LayOutRuntime();
    std::string settings;
    for (const std::string& line : sample) {
        settings += line + "\r\n";
    }
    WriteFileBytes("install.txt", settings);

    EXPECT_EQ(RunLauncherIn(directory + "\\quorvanta.exe", directory), 0u);

    const std::vector<StandInRun> runs = ReadStandInReport("report.txt");
    ASSERT_EQ(runs.size(), 1u) << "the sample's program was not started";
    EXPECT_EQ(runs[0].at("command_line"), commandLine[0]);
    // What the README says of output.txt for the sample.
    const std::string output = ReadFileBytes("output.txt").value_or("");
    EXPECT_NE(readme.find("`" + output + "` for the sample"), std::string::npos) << output;
}

} // namespace
