// Program names, PATH values and the files present, and which file a start of the game runs.
// The same cases run on the in-memory starter, which also checks every existence test and start
// in order, and, under Wine, on real files with the stand-in game as each program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "program_search.h"

// What a case puts at a name: a program, or a directory, which exists but cannot be started.
enum class SearchFile { kProgram, kDirectory };

// In every text of a case, "<S>" stands for the folder its absolute names start from and "<D>"
// for that folder's drive letter: "C:" and "C" in memory, a scratch folder under Wine.
struct ProgramSearchCase {
    std::string name;
    std::string program;
    std::optional<std::string> path; // nullopt: no PATH variable
    // Each name as the search tests it; a "\\?\" name is made on disk under its plain name.
    std::vector<std::pair<std::string, SearchFile>> files;
    // The existence tests and starts, in order ("exists NAME", "start NAME [COMMAND LINE]").
    std::vector<std::string> calls;
    std::string ran; // the file that runs; "" when none does
    // What only the in-memory starter can give: errors of the existence test for missing names
    // that begin with a key (the longest key wins), the lead bytes of code page 932, and names
    // longer than a real folder may have.
    std::map<std::string, std::uint32_t> missingErrors = {};
    bool codePage932 = false;
    bool inMemoryOnly = false;
};

inline std::ostream& operator<<(std::ostream& out, const ProgramSearchCase& c) {
    return out << c.name;
}

// Every program of the cases ends with this status.
constexpr std::int32_t kProgramExitCode = 7;
constexpr char kSearchCommandLine[] = "game main world";

inline std::string ExpandSearchText(std::string text, const std::string& folder) {
    for (const auto& [marker, value] :
         {std::pair<std::string, std::string>{"<S>", folder}, {"<D>", folder.substr(0, 1)}}) {
        for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

namespace search_cases {

// Existence tests of base followed by ".com", ".exe", ".bat", ".cmd", stopping after `count`.
inline std::vector<std::string> Tries(const std::string& base, int count = 4) {
    const char* extensions[] = {".com", ".exe", ".bat", ".cmd"};
    std::vector<std::string> calls;
    for (int i = 0; i < count; ++i) {
        calls.push_back("exists " + base + extensions[i]);
    }
    return calls;
}

inline std::string Start(const std::string& file) {
    return "start " + file + " [" + kSearchCommandLine + "]";
}

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A PATH entry of length characters that names no folder, in two parts that a real file
// system accepts.
inline std::string MissingEntry(std::size_t length) {
    const std::size_t first = length / 2;
    return std::string(first, 'q') + "\\" + std::string(length - first - 1, 'q');
}

} // namespace search_cases

inline std::vector<ProgramSearchCase> ProgramSearchCases() {
    using search_cases::Join;
    using search_cases::MissingEntry;
    using search_cases::Start;
    using search_cases::Tries;
    constexpr SearchFile kProgram = SearchFile::kProgram;
    constexpr SearchFile kDirectory = SearchFile::kDirectory;
    const std::string k257 = MissingEntry(257);
    const std::string k258 = MissingEntry(258);
    const std::string kName260 = "C:\\" + std::string(257, 'n');
    const std::string kName261 = "C:\\" + std::string(258, 'n');
    return {
        {"ComIsTestedBeforeExe",
         "<S>\\jre\\bin\\javaw",
         "<S>\\other",
         {{"<S>\\jre\\bin\\javaw.exe", kProgram}},
         Join({Tries("<S>\\jre\\bin\\javaw", 2), {Start("<S>\\jre\\bin\\javaw.exe")}}),
         "<S>\\jre\\bin\\javaw.exe"},
        {"ComWinsOverExe",
         "<S>\\jre\\bin\\javaw",
         std::nullopt,
         {{"<S>\\jre\\bin\\javaw.com", kProgram}, {"<S>\\jre\\bin\\javaw.exe", kProgram}},
         {"exists <S>\\jre\\bin\\javaw.com", Start("<S>\\jre\\bin\\javaw.com")},
         "<S>\\jre\\bin\\javaw.com"},
        {"BatBeforeCmd",
         "tool",
         std::nullopt,
         {{".\\tool.bat", kProgram}, {".\\tool.cmd", kProgram}},
         Join({Tries(".\\tool", 3), {Start(".\\tool.bat")}}),
         ".\\tool.bat"},
        {"BareNameIsLookedForInWorkingDirectory",
         "javaw",
         std::nullopt,
         {{".\\javaw.cmd", kProgram}},
         Join({Tries(".\\javaw"), {Start(".\\javaw.cmd")}}),
         ".\\javaw.cmd"},
        {"DotOnlyInDirectoryStillTriesExtensions",
         "<S>\\my.jre\\bin\\javaw",
         std::nullopt,
         {{"<S>\\my.jre\\bin\\javaw.exe", kProgram}},
         Join({Tries("<S>\\my.jre\\bin\\javaw", 2), {Start("<S>\\my.jre\\bin\\javaw.exe")}}),
         "<S>\\my.jre\\bin\\javaw.exe"},
        {"DotInFileNamePartIsTriedOnce",
         "<S>\\jre\\bin\\javaw.exe",
         "<S>\\p",
         {{"<S>\\jre\\bin\\javaw.exe", kProgram}},
         {"exists <S>\\jre\\bin\\javaw.exe", Start("<S>\\jre\\bin\\javaw.exe")},
         "<S>\\jre\\bin\\javaw.exe"},
        {"BareNameWithDotIsTriedOnce",
         "game.bin",
         std::nullopt,
         {{".\\game.bin.exe", kProgram}},
         {"exists .\\game.bin"},
         ""},
        {"DirectoryNamedLikeCandidateEndsTheAttempt",
         "tool",
         "<S>\\bin",
         {{".\\tool.com", kDirectory}, {".\\tool.exe", kProgram}, {"<S>\\bin\\tool.exe", kProgram}},
         {"exists .\\tool.com", Start(".\\tool.com")},
         ""},
        // A name with a drive and no separator is relative to that drive's current folder.
        {"ColonNameGetsNoPrefix",
         "<D>:javaw",
         std::nullopt,
         {{"<D>:javaw.exe", kProgram}},
         Join({Tries("<D>:javaw", 2), {Start("<D>:javaw.exe")}}),
         "<D>:javaw.exe"},
        {"FileNamePartFollowsFirstColon", "a.b:c:d", std::nullopt, {}, Tries("a.b:c:d"), ""},
        {"DotAfterFirstColonCounts", "x:y:z.q", std::nullopt, {}, {"exists x:y:z.q"}, ""},
        {"LaterSlashEndsDirectoryPart",
         "<S>\\d.x/javaw",
         std::nullopt,
         {{"<S>\\d.x/javaw.exe", kProgram}},
         Join({Tries("<S>\\d.x/javaw", 2), {Start("<S>\\d.x/javaw.exe")}}),
         "<S>\\d.x/javaw.exe"},
        {"LaterBackslashEndsDirectoryPart",
         "<S>/d.x\\javaw",
         std::nullopt,
         {{"<S>/d.x\\javaw.exe", kProgram}},
         Join({Tries("<S>/d.x\\javaw", 2), {Start("<S>/d.x\\javaw.exe")}}),
         "<S>/d.x\\javaw.exe"},
        {"NameWithSlashIsNotSearched",
         "bin/javaw",
         "<S>\\p",
         {{"<S>\\p\\bin/javaw.exe", kProgram}},
         Tries("bin/javaw"),
         ""},
        {"NameWithBackslashIsSearchedAsPassed",
         ".\\javaw",
         "<S>\\a",
         {{"<S>\\a\\.\\javaw.exe", kProgram}},
         Join({Tries(".\\javaw"), Tries("<S>\\a\\.\\javaw", 2), {Start("<S>\\a\\.\\javaw.exe")}}),
         "<S>\\a\\.\\javaw.exe"},
        {"NameWithColonIsSearched",
         "D:javaw",
         "<S>\\a",
         {},
         Join({Tries("D:javaw"), Tries("<S>\\a\\D:javaw")}),
         ""},
        {"NoPathVariableNoSearch",
         "javaw",
         std::nullopt,
         {{"<S>\\bin\\javaw.exe", kProgram}},
         Tries(".\\javaw"),
         ""},
        {"EmptyProgram",
         "",
         "<S>\\bin;<S>\\two\\",
         {},
         Join({Tries(".\\"), Tries("<S>\\bin\\"), Tries("<S>\\two\\")}),
         ""},
        {"EmptyProgramTriesBareExtensions",
         "",
         std::nullopt,
         {{".\\.exe", kProgram}},
         Join({Tries(".\\", 2), {Start(".\\.exe")}}),
         ".\\.exe"},
        {"EmptyProgramAlongPath",
         "",
         "<S>\\p",
         {{"<S>\\p\\.com", kProgram}},
         Join({Tries(".\\"), {"exists <S>\\p\\.com", Start("<S>\\p\\.com")}}),
         "<S>\\p\\.com"},
        {"JavawAlongPath",
         "javaw",
         "<S>\\one;<S>\\two\\",
         {{"<S>\\two\\javaw.cmd", kProgram}},
         Join({Tries(".\\javaw"),
               Tries("<S>\\one\\javaw"),
               Tries("<S>\\two\\javaw"),
               {Start("<S>\\two\\javaw.cmd")}}),
         "<S>\\two\\javaw.cmd"},
        {"BareNameAlongPath",
         "javaw",
         "<S>\\none;<S>\\bin",
         {{"<S>\\bin\\javaw.exe", kProgram}},
         Join({Tries(".\\javaw"),
               Tries("<S>\\none\\javaw"),
               Tries("<S>\\bin\\javaw", 2),
               {Start("<S>\\bin\\javaw.exe")}}),
         "<S>\\bin\\javaw.exe"},
        {"QuotedEntryKeepsSemicolon",
         "javaw",
         "\"<S>\\a;b\";<S>\\c",
         {{"<S>\\a;b\\javaw.exe", kProgram}, {"<S>\\c\\javaw.com", kProgram}},
         Join({Tries(".\\javaw"), Tries("<S>\\a;b\\javaw", 2), {Start("<S>\\a;b\\javaw.exe")}}),
         "<S>\\a;b\\javaw.exe"},
        {"QuotesInsideEntryAreDropped",
         "javaw",
         "<S>\\\"x\"y",
         {{"<S>\\xy\\javaw.exe", kProgram}},
         Join({Tries(".\\javaw"), Tries("<S>\\xy\\javaw", 2), {Start("<S>\\xy\\javaw.exe")}}),
         "<S>\\xy\\javaw.exe"},
        {"EmptyEntriesAreSkipped",
         "javaw",
         ";;<S>\\a;;",
         {{"<S>\\a\\javaw.exe", kProgram}},
         Join({Tries(".\\javaw"), Tries("<S>\\a\\javaw", 2), {Start("<S>\\a\\javaw.exe")}}),
         "<S>\\a\\javaw.exe"},
        {"EntryEmptyOnceUnquotedEndsSearch",
         "javaw",
         "<S>\\a;\"\";<S>\\b",
         {{"<S>\\b\\javaw.exe", kProgram}},
         Join({Tries(".\\javaw"), Tries("<S>\\a\\javaw")}),
         ""},
        {"EntryEndingInSlashGetsNoBackslash",
         "javaw",
         "<S>/tools/",
         {{"<S>/tools/javaw.exe", kProgram}},
         Join({Tries(".\\javaw"), Tries("<S>/tools/javaw", 2), {Start("<S>/tools/javaw.exe")}}),
         "<S>/tools/javaw.exe"},
        {"EntryEndingInBackslashGetsNoSecond",
         "javaw",
         "<S>\\tools\\",
         {{"<S>\\tools\\javaw.exe", kProgram}},
         Join({Tries(".\\javaw"), Tries("<S>\\tools\\javaw", 2), {Start("<S>\\tools\\javaw.exe")}}),
         "<S>\\tools\\javaw.exe"},
        {"Entry257IsUsed",
         "j",
         k257 + ";<S>\\b",
         {{"<S>\\b\\j.com", kProgram}},
         Join({Tries(".\\j"),
               Tries(k257 + "\\j"),
               {"exists <S>\\b\\j.com", Start("<S>\\b\\j.com")}}),
         "<S>\\b\\j.com"},
        {"Entry258EndsSearch",
         "j",
         k258 + ";<S>\\b",
         {{"<S>\\b\\j.com", kProgram}},
         Tries(".\\j"),
         ""},
        {"QuotesDoNotCountTowardsEntryLimit",
         "j",
         "\"" + k257 + "\";<S>\\b",
         {{"<S>\\b\\j.com", kProgram}},
         Join({Tries(".\\j"),
               Tries(k257 + "\\j"),
               {"exists <S>\\b\\j.com", Start("<S>\\b\\j.com")}}),
         "<S>\\b\\j.com"},
        {"EntryAndNameOf260EndSearch",
         "jv",
         k257 + ";<S>\\b",
         {{"<S>\\b\\jv.com", kProgram}},
         Tries(".\\jv"),
         ""},
        {"EntryWithOwnBackslashAndNameOf259AreUsed",
         "abc",
         std::string(255, 'p') + "\\",
         {},
         Join({Tries(".\\abc"), Tries(std::string(255, 'p') + "\\abc")}),
         ""},
        {"EntryWithOwnBackslashAndNameOf260EndSearch",
         "abcd",
         std::string(255, 'p') + "\\",
         {},
         Tries(".\\abcd"),
         ""},
        {"OtherFailureInPathEndsSearch",
         "javaw",
         "<S>\\a;<S>\\b",
         {{"<S>\\a\\javaw.com", kDirectory}, {"<S>\\b\\javaw.com", kProgram}},
         Join({Tries(".\\javaw"), {"exists <S>\\a\\javaw.com", Start("<S>\\a\\javaw.com")}}),
         ""},
        // An entry that begins with two separators is a network path: after any failure there
        // the search goes on. "\\?\" names a local folder in that form.
        {"FailureInNetworkFormEntryGoesOn",
         "javaw",
         "\\\\?\\<S>\\a;<S>\\b",
         {{"\\\\?\\<S>\\a\\javaw.com", kDirectory}, {"<S>\\b\\javaw.exe", kProgram}},
         Join({Tries(".\\javaw"),
               {"exists \\\\?\\<S>\\a\\javaw.com", Start("\\\\?\\<S>\\a\\javaw.com")},
               Tries("<S>\\b\\javaw", 2),
               {Start("<S>\\b\\javaw.exe")}}),
         "<S>\\b\\javaw.exe"},
        {"NetworkEntryFailureGoesOn",
         "javaw",
         "\\\\server\\share;//host/dir;C:\\b",
         {{"\\\\server\\share\\javaw.com", kDirectory}, {"C:\\b\\javaw.com", kProgram}},
         Join({Tries(".\\javaw"),
               {"exists \\\\server\\share\\javaw.com", Start("\\\\server\\share\\javaw.com")},
               Tries("//host/dir\\javaw"),
               {"exists C:\\b\\javaw.com", Start("C:\\b\\javaw.com")}}),
         "C:\\b\\javaw.com",
         {{"//host/dir", kErrorAccessDenied}},
         false,
         true},
        {"MixedSeparatorsMakeANetworkEntry",
         "javaw",
         "\\/host;C:\\b",
         {{"\\/host\\javaw.com", kDirectory}, {"C:\\b\\javaw.com", kProgram}},
         Join({Tries(".\\javaw"),
               {"exists \\/host\\javaw.com", Start("\\/host\\javaw.com")},
               {"exists C:\\b\\javaw.com", Start("C:\\b\\javaw.com")}}),
         "C:\\b\\javaw.com",
         {},
         false,
         true},
        {"LastExistenceErrorDecidesTheSearch",
         "javaw",
         "C:\\b",
         {},
         Tries(".\\javaw"),
         "",
         {{".\\javaw.cmd", kErrorAccessDenied}},
         false,
         true},
        {"EarlierOtherErrorDoesNotStopTheSearch",
         "javaw",
         "C:\\b",
         {},
         Join({Tries(".\\javaw"), Tries("C:\\b\\javaw")}),
         "",
         {{".\\javaw.com", kErrorAccessDenied}},
         false,
         true},
        {"NameOf260IsLookedFor",
         kName260,
         "C:\\b",
         {{kName260 + ".bat", kProgram}},
         Join({Tries(kName260, 3), {Start(kName260 + ".bat")}}),
         kName260 + ".bat",
         {},
         false,
         true},
        {"BareNameOf260GetsItsDirectoryAndExtensions",
         std::string(260, 'n'),
         std::nullopt,
         {},
         Tries(".\\" + std::string(260, 'n')),
         ""},
        // Longer than any name the settings can hold: it could only be looked for cut short.
        {"NameOver260FailsUntested",
         kName261,
         "C:\\b",
         {{"C:\\b\\" + kName261 + ".com", kProgram}, {kName261 + ".com", kProgram}},
         {},
         "",
         {},
         false,
         true},
        // 0x95 0x5C is one double-byte character of code page 932; its 0x5C is no separator.
        {"TrailByteIsNoSeparatorInName",
         "\x95\x5Cjavaw",
         std::nullopt,
         {},
         Tries(".\\\x95\x5Cjavaw"),
         "",
         {},
         true,
         true},
        {"TrailByteDoesNotStartFileNamePart",
         "C:\\v1.\x95\x5Cjavaw",
         std::nullopt,
         {},
         {"exists C:\\v1.\x95\x5Cjavaw"},
         "",
         {},
         true,
         true},
        {"TrailByteAtEntryEndGetsBackslash",
         "javaw",
         "C:\\\x95\x5C",
         {},
         Join({Tries(".\\javaw"), Tries("C:\\\x95\x5C\\javaw")}),
         "",
         {},
         true,
         true},
        {"WithoutDoubleByteCodePageTheSameByteSeparates",
         "C:\\v1.\x95\x5Cjavaw",
         std::nullopt,
         {},
         Tries("C:\\v1.\x95\x5Cjavaw"),
         "",
         {},
         false,
         true},
    };
}
