// How a program name becomes a started process: the candidate files of a name, the search along
// a PATH value, and the command line a new process receives. The file system and the process
// start are reached only through ProgramStarter, so the rules run the same on every platform.
// Every name and command line is built in a buffer of fixed size; what does not fit is never
// cut, the start fails instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows_errors.h"

// The result of every start that did not happen.
constexpr std::int32_t kStartFailed = -1;

// An entry of this many characters or more ends the PATH search.
constexpr std::size_t kPathEntryLimit = 258;
// An entry with its separator and the name together this long or longer ends the search.
constexpr std::size_t kSearchPathLimit = 260;
// The longest program name that is looked for: a runtime prefix of 255 bytes followed by "javaw".
// A longer name fails to start without any file being tested.
constexpr std::size_t kProgramNameLimit = 260;
// Room for a command line: three words of up to 255 bytes each, two blanks and the terminator.
constexpr std::size_t kCommandLineSize = 3 * 256;
// Room for the value of PATH: the longest environment value and its terminator.
constexpr std::size_t kPathValueSize = 32768;

// Room for a candidate file's name: ".\", the longest name, an extension and the terminator.
constexpr std::size_t kCandidateSize = 2 + kProgramNameLimit + sizeof(".com");

// How a start ended.
enum class SearchEnd {
    kStarted,             // a candidate was started
    kNameTooLong,         // the name is longer than kProgramNameLimit: no file was tested
    kStopped,             // the last call failed with an error other than "not found"
    kSearchedEverywhere,  // every place the name is looked for was tried
    kEntryEmpty,          // a PATH entry empty once its quotes are dropped ended the search
    kEntryTooLong,        // a PATH entry of kPathEntryLimit characters or more ended it
    kEntryWithNameTooLong // an entry, its separator and the name reached kSearchPathLimit
};

// Why a start ended, for the run log.
struct SearchReport {
    SearchEnd end = SearchEnd::kSearchedEverywhere;
    // The last file tested or started; empty when none was.
    char lastCandidate[kCandidateSize] = {};
    // Whether the last call on lastCandidate was its start rather than its existence test.
    bool lastCallWasStart = false;
    // The error of that call when it failed; 0 when it succeeded.
    std::uint32_t error = 0;
    // The PATH entry that ended the search, as PATH writes it (quotes included), where the end is
    // one of the kEntry values; null otherwise. Not terminated: entryLength bytes.
    const char* entry = nullptr;
    std::size_t entryLength = 0;
};

struct ExistenceResult {
    bool exists;
    std::uint32_t error; // meaningful when !exists
};

struct StartResult {
    bool started;
    std::int32_t exitCode; // meaningful when started
    std::uint32_t error;   // meaningful when !started
};

// The operating system side of a start.
class ProgramStarter {
  public:
    // Whether a file or directory of that name exists; the error of the test when it does not.
    virtual ExistenceResult Exists(const char* path) = 0;
    // Starts the file at path with the command line. What happens after a start (waiting for the
    // process, or ending this one) is the starter's own; a start that does not return counts
    // as started.
    virtual StartResult Start(const char* path, const char* commandLine) = 0;
    // Whether byte is the first byte of a double-byte character in the current code page.
    virtual bool IsLeadByte(unsigned char byte) = 0;

  protected:
    // Starters are never destroyed through this interface.
    ~ProgramStarter() = default;
};

// Whether error means that a file or its path was not found.
bool IsNotFoundError(std::uint32_t error);

// Starts name, resolved in the working directory only: the first of its candidate files that
// exists is started, and that start is final. The candidates are ".\" before a name with no "\",
// "/" or ":"; then, unless the file-name part holds a ".", each of ".com", ".exe", ".bat" and
// ".cmd" appended. Returns the starter's exit code, or kStartFailed.
std::int32_t StartProgram(ProgramStarter& starter, const char* name, const char* commandLine);
// The same, telling report how the start ended.
std::int32_t StartProgram(ProgramStarter& starter, const char* name, const char* commandLine,
                          SearchReport& report);

// Starts name, and when it is not found there, along the entries of pathValue (nullptr when the
// environment has no PATH). Returns the starter's exit code, or kStartFailed.
std::int32_t StartProgramSearchingPath(ProgramStarter& starter, const char* name,
                                       const char* commandLine, const char* pathValue);
// The same, telling report how the start or the search ended.
std::int32_t StartProgramSearchingPath(ProgramStarter& starter, const char* name,
                                       const char* commandLine, const char* pathValue,
                                       SearchReport& report);

// Writes the command line of a new process into commandLine: the words joined by one blank
// each, with no quoting. An empty first word gives an empty command line. False, with
// commandLine empty, when the line does not fit.
bool BuildCommandLine(const char* word0, const char* word1, const char* word2,
                      char (&commandLine)[kCommandLineSize]);
