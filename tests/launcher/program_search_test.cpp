/*
 * Tests the program search and start against an in-memory starter that records each existence test
 * and start as one line of text. Shared cases from ProgramSearchCases name paths relative to drive
 * C; ExpandSearchText turns them into real paths, and the recorded calls are compared with the
 * expected ones line by line. Other suites check which existence-test errors let a search go on
 * along PATH, what the SearchReport says ended a search, that StartProgram looks only in the
 * working directory, that exit codes pass through unchanged, and how BuildCommandLine joins words.
 * Each test fills a fresh FakeStarter before the call and reads it afterwards.
 */
#include "program_search.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "program_search_cases.h"

namespace {

// An existing file: either a program that ends with exitCode, or something the system refuses to
// start (a directory, a file that is no program) with startError.
struct FakeFile {
    // Returned as the exit code once Start succeeds on this file.
    std::int32_t exitCode = 0;
    // When set, Start fails with this error and leaves ran empty, as for a directory or a file
    // that is no program.
    std::optional<std::uint32_t> startError;
};

// A file system and process start in memory that records every call in order.
class FakeStarter : public ProgramStarter {
  public:
    // Keyed by the exact path text; a key here makes Exists succeed. Start reads the entry with
    // at, which throws std::out_of_range for a path never added.
    std::map<std::string, FakeFile> files;
    // Error of the existence test for missing paths that begin with the key (the longest key
    // wins); kErrorFileNotFound otherwise.
    std::map<std::string, std::uint32_t> missingErrors;
    // Empty means IsLeadByte answers false for every byte.
    std::set<unsigned char> leadBytes;
    // Each entry is "exists <path>" or "start <path> [<command line>]", in call order.
    std::vector<std::string> calls;
    std::string ran; // the file that was started and ran

    ExistenceResult Exists(const char* path) override {
        calls.push_back(std::string("exists ") + path);
        if (files.count(path) != 0) {
            return {true, 0};
        }
        // With no matching prefix, a missing path reports kErrorFileNotFound.
        std::uint32_t error = kErrorFileNotFound;
        std::size_t matched = 0;
        for (const auto& [prefix, prefixError] : missingErrors) {
            // rfind at position 0 is a starts-with test. With keys "C:\\" and "C:\\a\\", the path
            // "C:\\a\\javaw.exe" matches both and takes the error of the longer key. Because the
            // comparison is >=, an empty key also matches with length 0 and replaces the default
            // for every missing path.
            if (std::string(path).rfind(prefix, 0) == 0 && prefix.size() >= matched) {
                matched = prefix.size();
                error = prefixError;
            }
        }
        return {false, error};
    }

    StartResult Start(const char* path, const char* commandLine) override {
        calls.push_back(std::string("start ") + path + " [" + commandLine + "]");
        // The search is expected to start only a path it found, so this lookup never misses in a
        // passing test.
        const FakeFile& file = files.at(path);
        if (file.startError) {
            return {false, 0, *file.startError};
        }
        // Set only on a successful start, so an empty ran means nothing ran.
        ran = path;
        return {true, file.exitCode, 0};
    }

    bool IsLeadByte(unsigned char byte) override { return leadBytes.count(byte) != 0; }
};

// Lead bytes of code page 932.
std::set<unsigned char> CodePage932LeadBytes() {
    std::set<unsigned char> bytes;
    for (int byte = 0x81; byte <= 0x9F; ++byte) {
        bytes.insert(static_cast<unsigned char>(byte));
    }
    for (int byte = 0xE0; byte <= 0xFC; ++byte) {
        bytes.insert(static_cast<unsigned char>(byte));
    }
    return bytes;
}

// A runnable program; a test's result equals kProgramExitCode only if this file was started.
const FakeFile kProgram{kProgramExitCode, std::nullopt};
// "C:\\" plus 258 letters makes 261 characters, before any suffix the search adds.
const std::string kName261 = "C:\\" + std::string(258, 'n');

// Absolute names of the cases start from the root of drive C.
constexpr char kCaseFolder[] = "C:";

// Expected call lines go through the same expansion as the paths given to the starter, so both
// sides compare in one form.
std::vector<std::string> Expanded(const std::vector<std::string>& texts) {
    std::vector<std::string> expanded;
    for (const std::string& text : texts) {
        expanded.push_back(ExpandSearchText(text, kCaseFolder));
    }
    return expanded;
}

class SearchTest : public testing::TestWithParam<ProgramSearchCase> {};

TEST_P(SearchTest, TriesCandidatesInOrderAndRunsTheFirstFound) {
    const ProgramSearchCase& c = GetParam();
    FakeStarter starter;
    // Any kind other than kProgram becomes a file that exists but refuses to start with access
    // denied.
    for (const auto& [name, kind] : c.files) {
        starter.files[ExpandSearchText(name, kCaseFolder)] =
            kind == SearchFile::kProgram ? kProgram : FakeFile{0, kErrorAccessDenied};
    }
    starter.missingErrors = c.missingErrors;
    if (c.codePage932) {
        starter.leadBytes = CodePage932LeadBytes();
    }
    const std::optional<std::string> path =
        c.path ? std::optional(ExpandSearchText(*c.path, kCaseFolder)) : std::nullopt;
    const std::int32_t result =
        StartProgramSearchingPath(starter, ExpandSearchText(c.program, kCaseFolder).c_str(),
                                  kSearchCommandLine, path ? path->c_str() : nullptr);
    EXPECT_EQ(starter.calls, Expanded(c.calls));
    EXPECT_EQ(starter.ran, ExpandSearchText(c.ran, kCaseFolder));
    // An empty ran means the case expects every candidate to fail, so the result must be
    // kStartFailed.
    EXPECT_EQ(result, c.ran.empty() ? kStartFailed : kProgramExitCode);
}

// The generator names each instance after its case, so each case name must be unique and usable as
// a test name.
INSTANTIATE_TEST_SUITE_P(Cases, SearchTest, testing::ValuesIn(ProgramSearchCases()),
                         [](const auto& testCase) { return testCase.param.name; });

// The attempt on the name fails with `error` at every candidate; the program is in the second
// PATH entry.
class FailureErrorTest : public testing::TestWithParam<std::pair<std::uint32_t, bool>> {};

TEST_P(FailureErrorTest, OnlyNotFoundErrorsGoOnAlongPath) {
    const auto [error, notFound] = GetParam();
    EXPECT_EQ(IsNotFoundError(error), notFound);

    FakeStarter direct;
    // The error hits every working-directory candidate. If it counts as not found, the search goes
    // on to C:\\b and returns that program's exit code of 7; otherwise the search stops before
    // PATH.
    direct.missingErrors[".\\"] = error;
    direct.files["C:\\b\\javaw.exe"] = kProgram;
    EXPECT_EQ(StartProgramSearchingPath(direct, "javaw", kSearchCommandLine, "C:\\b"),
              notFound ? 7 : kStartFailed);

    FakeStarter alongPath;
    // Here the working-directory candidates get the default not-found error, so only the error at
    // the C:\\a entry decides whether C:\\b is reached.
    alongPath.missingErrors["C:\\a\\"] = error;
    alongPath.files["C:\\b\\javaw.exe"] = kProgram;
    EXPECT_EQ(StartProgramSearchingPath(alongPath, "javaw", kSearchCommandLine, "C:\\a;C:\\b"),
              notFound ? 7 : kStartFailed);
}

// The first eight errors count as not found; access denied, a bad program format and three other
// codes stop the search.
INSTANTIATE_TEST_SUITE_P(
    Errors, FailureErrorTest,
    testing::Values(std::pair{kErrorFileNotFound, true}, std::pair{kErrorPathNotFound, true},
                    std::pair{kErrorInvalidDrive, true}, std::pair{kErrorNoMoreFiles, true},
                    std::pair{kErrorBadNetPath, true}, std::pair{kErrorBadNetName, true},
                    std::pair{kErrorBadPathname, true}, std::pair{kErrorFilenameExcedRange, true},
                    std::pair{kErrorAccessDenied, false}, std::pair{kErrorBadExeFormat, false},
                    std::pair{std::uint32_t{1}, false}, std::pair{std::uint32_t{32}, false},
                    std::pair{std::uint32_t{123}, false}));

TEST(StartProgramTest, ResolvesInWorkingDirectoryOnly) {
    FakeStarter starter;
    // The name already ends in .exe, so exactly one candidate, .\\quorvanta.exe, is tested and
    // started.
    starter.files[".\\quorvanta.exe"] = {0, std::nullopt};
    EXPECT_EQ(StartProgram(starter, "quorvanta.exe", "noargs"), 0);
    EXPECT_EQ(starter.calls, (std::vector<std::string>{"exists .\\quorvanta.exe",
                                                       "start .\\quorvanta.exe [noargs]"}));

    FakeStarter missing;
    EXPECT_EQ(StartProgram(missing, "quorvanta.exe", "noargs"), kStartFailed);
    // A missing file ends the call after its one existence test; no PATH entry is tried.
    EXPECT_EQ(missing.calls, std::vector<std::string>{"exists .\\quorvanta.exe"});

    FakeStarter tooLong;
    // A file exists under the name plus ".com", yet the over-long name is refused before any
    // existence test, so no call is recorded.
    tooLong.files[kName261 + ".com"] = {0, std::nullopt};
    EXPECT_EQ(StartProgram(tooLong, kName261.c_str(), "noargs"), kStartFailed);
    EXPECT_TRUE(tooLong.calls.empty());
}

// How a search ends, as the run log tells it: what ended it, the last file tried, which call on
// it failed and that call's own error.
struct EndCase {
    const char* name;
    std::string program;
    std::optional<std::string> path;
    std::map<std::string, FakeFile> files;
    std::map<std::string, std::uint32_t> missingErrors;
    SearchEnd end;
    std::string lastCandidate;
    // True when the call that ended the search was a start rather than an existence test.
    bool lastCallWasStart;
    std::uint32_t error;
    // The PATH entry that ended the search, as a pointer and length into the PATH text; empty
    // unless an entry was too long or empty.
    std::optional<std::string> entry; // as PATH writes it
};

// Lets gtest print a failing case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const EndCase& c) {
    return out << c.name;
}

// Passes the existence test but is refused at Start with access denied.
const FakeFile kDirectory{0, kErrorAccessDenied};
// Each of these two entries ends the search, the 300-character one as kEntryTooLong and the
// 255-character one as kEntryWithNameTooLong.
const std::string kEntry300 = search_cases::MissingEntry(300);
const std::string kEntry255 = search_cases::MissingEntry(255);

// In the entry cases, the search ends at the bad entry before the program in C:\\b is tried. The
// report still names the last candidate actually tested, .\\javaw.cmd or C:\\a\\javaw.cmd,
// together with that test's error.
const EndCase kEndCases[] = {
    {"StartedInWorkingDirectory",
     "javaw",
     std::nullopt,
     {{".\\javaw.exe", kProgram}},
     {},
     SearchEnd::kStarted,
     ".\\javaw.exe",
     true,
     0,
     std::nullopt},
    {"StartedAlongPath",
     "javaw",
     "C:\\a;C:\\b",
     {{"C:\\b\\javaw.bat", kProgram}},
     {},
     SearchEnd::kStarted,
     "C:\\b\\javaw.bat",
     true,
     0,
     std::nullopt},
    {"NameTooLong", kName261, "C:\\a", {}, {}, SearchEnd::kNameTooLong, "", false, 0, std::nullopt},
    {"NotFoundWithoutPath",
     "javaw",
     std::nullopt,
     {},
     {{".\\", kErrorPathNotFound}},
     SearchEnd::kSearchedEverywhere,
     ".\\javaw.cmd",
     false,
     kErrorPathNotFound,
     std::nullopt},
    {"NotFoundAlongPathGivesTheLastEntrysError",
     "javaw",
     "C:\\a;C:\\b",
     {},
     {{"C:\\b\\", kErrorPathNotFound}},
     SearchEnd::kSearchedEverywhere,
     "C:\\b\\javaw.cmd",
     false,
     kErrorPathNotFound,
     std::nullopt},
    {"TestFailureEndsTheSearch",
     "javaw",
     "C:\\a;C:\\b",
     {{"C:\\b\\javaw.exe", kProgram}},
     {{"C:\\a\\", kErrorAccessDenied}},
     SearchEnd::kStopped,
     "C:\\a\\javaw.cmd",
     false,
     kErrorAccessDenied,
     std::nullopt},
    // A failed start after successful tests: its own error, not one of the tests before it.
    {"StartFailureIsTheStartsError",
     "javaw",
     std::nullopt,
     {{".\\javaw.exe", kDirectory}},
     {{".\\", kErrorPathNotFound}},
     SearchEnd::kStopped,
     ".\\javaw.exe",
     true,
     kErrorAccessDenied,
     std::nullopt},
    {"NetworkEntryFailureIsTheLastTried",
     "javaw",
     "C:\\a;\\\\srv\\s",
     {},
     {{"\\\\srv\\", kErrorAccessDenied}},
     SearchEnd::kSearchedEverywhere,
     "\\\\srv\\s\\javaw.cmd",
     false,
     kErrorAccessDenied,
     std::nullopt},
    {"EntryOf300BeforeTheProgramsFolder",
     "javaw",
     kEntry300 + ";C:\\b",
     {{"C:\\b\\javaw.exe", kProgram}},
     {},
     SearchEnd::kEntryTooLong,
     ".\\javaw.cmd",
     false,
     kErrorFileNotFound,
     kEntry300},
    {"EntryTooLongAfterOneSearched",
     "javaw",
     "C:\\a;\"" + kEntry300 + "\";C:\\b",
     {{"C:\\b\\javaw.exe", kProgram}},
     {{"C:\\a\\", kErrorPathNotFound}},
     SearchEnd::kEntryTooLong,
     "C:\\a\\javaw.cmd",
     false,
     kErrorPathNotFound,
     "\"" + kEntry300 + "\""},
    {"EntryEmptyWithoutQuotes",
     "javaw",
     "\"\";C:\\b",
     {{"C:\\b\\javaw.exe", kProgram}},
     {},
     SearchEnd::kEntryEmpty,
     ".\\javaw.cmd",
     false,
     kErrorFileNotFound,
     "\"\""},
    {"EntryWithNameTooLong",
     "javaw",
     kEntry255 + ";C:\\b",
     {{"C:\\b\\javaw.exe", kProgram}},
     {},
     SearchEnd::kEntryWithNameTooLong,
     ".\\javaw.cmd",
     false,
     kErrorFileNotFound,
     kEntry255},
};

class SearchEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(SearchEndTest, ReportsWhatEndedTheSearchAndTheLastCallsOwnError) {
    const EndCase& c = GetParam();
    FakeStarter starter;
    starter.files = c.files;
    starter.missingErrors = c.missingErrors;
    SearchReport report;
    report.error = 99; // left over from an earlier search: must not show through

    const std::int32_t result = StartProgramSearchingPath(
        starter, c.program.c_str(), kSearchCommandLine, c.path ? c.path->c_str() : nullptr, report);

    EXPECT_EQ(result, c.end == SearchEnd::kStarted ? kProgramExitCode : kStartFailed);
    EXPECT_EQ(report.end, c.end);
    EXPECT_STREQ(report.lastCandidate, c.lastCandidate.c_str());
    EXPECT_EQ(report.lastCallWasStart, c.lastCallWasStart);
    EXPECT_EQ(report.error, c.error);
    // report.entry points into the PATH text without a terminator, so entryLength bounds the copy;
    // a null pointer stands for no entry.
    EXPECT_EQ(report.entry != nullptr ? std::optional(std::string(report.entry, report.entryLength))
                                      : std::nullopt,
              c.entry);
    // The last file named is the one the last call was about.
    if (!c.lastCandidate.empty()) {
        // ASSERT stops the test here, so calls.back() is never read on an empty list.
        ASSERT_FALSE(starter.calls.empty());
        // The last recorded line must contain the reported candidate, which ties the report to the
        // real last call.
        EXPECT_NE(starter.calls.back().find(c.lastCandidate), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchEndTest, testing::ValuesIn(kEndCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StartProgramTest, ReportsTheOnlyCandidateAndItsError) {
    FakeStarter missing;
    missing.missingErrors[".\\"] = kErrorPathNotFound;
    SearchReport report;
    EXPECT_EQ(StartProgram(missing, "quorvanta.exe", "noargs", report), kStartFailed);
    EXPECT_EQ(report.end, SearchEnd::kSearchedEverywhere);
    EXPECT_STREQ(report.lastCandidate, ".\\quorvanta.exe");
    EXPECT_EQ(report.error, kErrorPathNotFound);

    FakeStarter refused;
    refused.files[".\\quorvanta.exe"] = kDirectory;
    EXPECT_EQ(StartProgram(refused, "quorvanta.exe", "noargs", report), kStartFailed);
    EXPECT_EQ(report.end, SearchEnd::kStopped);
    EXPECT_TRUE(report.lastCallWasStart);
    EXPECT_EQ(report.error, kErrorAccessDenied);
}

TEST(StartProgramTest, ExitCodesPassThroughUnchanged) {
    // Both int32 extremes and negative codes must come back unchanged, not mapped to kStartFailed.
    for (const std::int32_t code : {0, 1, -1, -2, INT32_MIN, INT32_MAX}) {
        FakeStarter starter;
        starter.files[".\\javaw.com"] = {code, std::nullopt};
        // An empty command line and no PATH; the working directory's javaw.com is the one started.
        EXPECT_EQ(StartProgramSearchingPath(starter, "javaw", "", nullptr), code);
    }
}

struct CommandLineCase {
    std::string words[3];
    bool fits;
    // The expected contents of the buffer after the call, which are empty whenever fits is false.
    std::string commandLine;
};

const std::string k255(255, 'w');
const std::string k256(256, 'w');

TEST(CommandLineTest, JoinsWordsWithOneBlankAndNoQuoting) {
    // The second case shows that an empty first word leaves the line empty, whatever follows it.
    // The full case is 3 × 255 + 2 blanks = 767 characters, plus the terminator.
    const CommandLineCase cases[] = {
        {{"game", "main", "world"}, true, "game main world"},
        {{"", "main", "world"}, true, ""},
        {{"", "", ""}, true, ""},
        {{"game", "", "world"}, true, "game  world"},
        {{"game", "main", ""}, true, "game main "},
        {{"a b", "\"q\"", "t\tu"}, true, "a b \"q\" t\tu"},
        // Three texts of the settings' longest fill the buffer exactly.
        {{k255, k255, k255}, true, k255 + " " + k255 + " " + k255},
        // Anything longer is not cut: the line is not built at all.
        {{k255, k255, k256}, false, ""},
        {{k256 + k256 + k256, "", ""}, false, ""},
        // The later words are not passed, so they may be of any length.
        {{"", k256 + k256 + k256, k256}, true, ""},
    };
    for (const auto& c : cases) {
        char line[kCommandLineSize];
        // The buffer is filled with 'x' so that a missing terminator or stale bytes show up in the
        // comparison.
        std::memset(line, 'x', sizeof line);
        EXPECT_EQ(
            BuildCommandLine(c.words[0].c_str(), c.words[1].c_str(), c.words[2].c_str(), line),
            c.fits)
            << c.commandLine;
        // line decays to a C string here, so the comparison reads only up to its terminator.
        EXPECT_EQ(line, c.commandLine);
    }
}

} // namespace
