#include "program_search.h"

#include <cstring>
#include <initializer_list>

#include "install_settings.h"

// Every program the settings can name, and the command line of any three of their words, fit:
// only other callers can meet the limits.
static_assert(kChildProgramSize - 1 <= kProgramNameLimit);
static_assert(3 * (kTextFieldSize - 1) + 2 < kCommandLineSize);

namespace {

constexpr const char* kExtensions[] = {".com", ".exe", ".bat", ".cmd"};
constexpr char kCurrentDirectory[] = ".\\";
static_assert(kCandidateSize == sizeof(kCurrentDirectory) - 1 + kProgramNameLimit + sizeof(".com"));

// Text built up in a caller's buffer of fixed size. Text that would not fit is not taken, and the
// text is marked as not fitting from then on: a cut name or line is never used.
class BoundedText {
  public:
    template <std::size_t Size>
    explicit BoundedText(char (&buffer)[Size]) : text_(buffer), size_(Size) {
        Clear();
    }

    void Append(const char* text, std::size_t length) {
        if (!fits_ || length >= size_ - length_) {
            fits_ = false;
            return;
        }
        std::memcpy(text_ + length_, text, length);
        length_ += length;
        text_[length_] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void Clear() {
        length_ = 0;
        fits_ = true;
        text_[0] = '\0';
    }

    bool fits() const { return fits_; }
    bool empty() const { return length_ == 0; }
    const char* c_str() const { return text_; }

  private:
    char* text_;
    std::size_t size_;
    std::size_t length_ = 0;
    bool fits_ = true;
};

bool IsSeparator(char byte) {
    return byte == '\\' || byte == '/';
}

// Length in bytes of the character that text starts with: the trail byte of a double-byte
// character belongs to its lead byte and is never read as a character of its own.
std::size_t CharacterLength(ProgramStarter& starter, const char* text) {
    return text[1] != '\0' && starter.IsLeadByte(static_cast<unsigned char>(text[0])) ? 2 : 1;
}

struct NameShape {
    bool hasBackslash = false;
    bool hasSlash = false;
    bool hasColon = false;
    bool fileNamePartHasDot = false;
};

NameShape ShapeOf(ProgramStarter& starter, const char* name) {
    NameShape shape;
    const char* lastSeparator = nullptr;
    const char* firstColon = nullptr;
    const char* lastDot = nullptr;
    for (const char* at = name; *at != '\0'; at += CharacterLength(starter, at)) {
        if (CharacterLength(starter, at) != 1) {
            continue;
        }
        switch (*at) {
        case '\\':
            shape.hasBackslash = true;
            lastSeparator = at;
            break;
        case '/':
            shape.hasSlash = true;
            lastSeparator = at;
            break;
        case ':':
            shape.hasColon = true;
            if (firstColon == nullptr) {
                firstColon = at;
            }
            break;
        case '.':
            lastDot = at;
            break;
        default:
            break;
        }
    }
    // The file-name part follows the last separator, or, without one, the first colon.
    const char* partStart = lastSeparator != nullptr ? lastSeparator + 1
                            : firstColon != nullptr  ? firstColon + 1
                                                     : name;
    shape.fileNamePartHasDot = lastDot != nullptr && lastDot >= partStart;
    return shape;
}

bool EndsInSeparator(ProgramStarter& starter, const char* text) {
    const char* last = nullptr;
    for (const char* at = text; *at != '\0'; at += CharacterLength(starter, at)) {
        last = at;
    }
    return last != nullptr && CharacterLength(starter, last) == 1 && IsSeparator(*last);
}

// "\\server\share" and the like: the two leading characters are both separators.
bool IsNetworkPath(const char* entry) {
    return IsSeparator(entry[0]) && IsSeparator(entry[1]);
}

// Reads PATH one entry at a time: ";" separates, double quotes are dropped and protect what
// stands between them, a ";" included.
class PathEntries {
  public:
    PathEntries(ProgramStarter& starter, const char* value) : starter_(starter), next_(value) {}

    // The next entry that is not empty as written, in entry; false at the end of the value. An
    // entry too long for entry's buffer is left marked as not fitting.
    bool Next(BoundedText& entry) {
        while (*next_ != '\0') {
            entry.Clear();
            const char* const start = next_;
            written_ = start;
            bool quoted = false;
            while (*next_ != '\0') {
                const std::size_t length = CharacterLength(starter_, next_);
                if (length == 1 && *next_ == ';' && !quoted) {
                    break;
                }
                if (length == 1 && *next_ == '"') {
                    quoted = !quoted;
                } else {
                    entry.Append(next_, length);
                }
                next_ += length;
            }
            const bool writtenEmpty = next_ == start;
            writtenLength_ = static_cast<std::size_t>(next_ - start);
            if (*next_ != '\0') {
                ++next_; // the ";"
            }
            if (!writtenEmpty) {
                return true;
            }
        }
        return false;
    }

    // The entry Next gave last, as PATH writes it.
    const char* written() const { return written_; }
    std::size_t writtenLength() const { return writtenLength_; }

  private:
    ProgramStarter& starter_;
    const char* next_;
    const char* written_ = nullptr;
    std::size_t writtenLength_ = 0;
};

// The outcome of one attempt to start a name.
struct StartAttempt {
    bool started;
    std::int32_t exitCode; // meaningful when started
    std::uint32_t error;   // meaningful when !started: the error of the call that failed
};

StartAttempt Failed(std::uint32_t error) {
    return StartAttempt{false, 0, error};
}

void NoteCall(SearchReport& report, const char* candidate, bool start, std::uint32_t error) {
    std::memcpy(report.lastCandidate, candidate, std::strlen(candidate) + 1);
    report.lastCallWasStart = start;
    report.error = error;
}

// Starts the first candidate of name that exists; that start is final. When none exists, the
// attempt fails with the error of the last existence test. report names the last call and its
// error. name is at most kProgramNameLimit bytes long, so every candidate fits.
StartAttempt StartNamedProgram(ProgramStarter& starter, const char* name, const char* commandLine,
                               SearchReport& report) {
    const NameShape shape = ShapeOf(starter, name);
    const bool addDirectory = !shape.hasBackslash && !shape.hasSlash && !shape.hasColon;
    std::uint32_t lastError = kErrorFileNotFound;
    for (const char* extension : kExtensions) {
        char buffer[kCandidateSize];
        BoundedText candidate(buffer);
        if (addDirectory) {
            candidate.Append(kCurrentDirectory);
        }
        candidate.Append(name);
        if (!shape.fileNamePartHasDot) {
            candidate.Append(extension);
        }
        const ExistenceResult existence = starter.Exists(candidate.c_str());
        if (existence.exists) {
            const StartResult start = starter.Start(candidate.c_str(), commandLine);
            NoteCall(report, candidate.c_str(), true, start.started ? 0 : start.error);
            return start.started ? StartAttempt{true, start.exitCode, 0} : Failed(start.error);
        }
        NoteCall(report, candidate.c_str(), false, existence.error);
        lastError = existence.error;
        if (shape.fileNamePartHasDot) {
            break; // the name itself is the only candidate
        }
    }
    return Failed(lastError);
}

std::int32_t Started(SearchReport& report, const StartAttempt& attempt) {
    report.end = SearchEnd::kStarted;
    return attempt.exitCode;
}

std::int32_t Ended(SearchReport& report, SearchEnd end) {
    report.end = end;
    return kStartFailed;
}

std::int32_t EndedAt(SearchReport& report, SearchEnd end, const PathEntries& entries) {
    report.entry = entries.written();
    report.entryLength = entries.writtenLength();
    return Ended(report, end);
}

bool IsNameTooLong(const char* name) {
    return std::strlen(name) > kProgramNameLimit;
}

} // namespace

bool IsNotFoundError(std::uint32_t error) {
    switch (error) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorInvalidDrive:
    case kErrorNoMoreFiles:
    case kErrorBadNetPath:
    case kErrorBadNetName:
    case kErrorBadPathname:
    case kErrorFilenameExcedRange:
        return true;
    default:
        return false;
    }
}

std::int32_t StartProgram(ProgramStarter& starter, const char* name, const char* commandLine) {
    SearchReport report;
    return StartProgram(starter, name, commandLine, report);
}

std::int32_t StartProgram(ProgramStarter& starter, const char* name, const char* commandLine,
                          SearchReport& report) {
    report = SearchReport();
    if (IsNameTooLong(name)) {
        return Ended(report, SearchEnd::kNameTooLong);
    }
    const StartAttempt attempt = StartNamedProgram(starter, name, commandLine, report);
    if (attempt.started) {
        return Started(report, attempt);
    }
    return Ended(report, IsNotFoundError(attempt.error) ? SearchEnd::kSearchedEverywhere
                                                        : SearchEnd::kStopped);
}

std::int32_t StartProgramSearchingPath(ProgramStarter& starter, const char* name,
                                       const char* commandLine, const char* pathValue) {
    SearchReport report;
    return StartProgramSearchingPath(starter, name, commandLine, pathValue, report);
}

std::int32_t StartProgramSearchingPath(ProgramStarter& starter, const char* name,
                                       const char* commandLine, const char* pathValue,
                                       SearchReport& report) {
    report = SearchReport();
    if (IsNameTooLong(name)) {
        return Ended(report, SearchEnd::kNameTooLong);
    }
    const StartAttempt direct = StartNamedProgram(starter, name, commandLine, report);
    if (direct.started) {
        return Started(report, direct);
    }
    if (!IsNotFoundError(direct.error)) {
        return Ended(report, SearchEnd::kStopped);
    }
    if (ShapeOf(starter, name).hasSlash || pathValue == nullptr) {
        return Ended(report, SearchEnd::kSearchedEverywhere);
    }
    PathEntries entries(starter, pathValue);
    char entryBuffer[kPathEntryLimit];
    BoundedText entry(entryBuffer);
    while (entries.Next(entry)) {
        if (entry.empty()) {
            return EndedAt(report, SearchEnd::kEntryEmpty, entries);
        }
        if (!entry.fits()) {
            return EndedAt(report, SearchEnd::kEntryTooLong, entries);
        }
        // The entry, its separator and the name: kSearchPathLimit or longer does not fit.
        char candidateBuffer[kSearchPathLimit];
        BoundedText candidateName(candidateBuffer);
        candidateName.Append(entry.c_str());
        if (!EndsInSeparator(starter, entry.c_str())) {
            candidateName.Append("\\");
        }
        candidateName.Append(name);
        if (!candidateName.fits()) {
            return EndedAt(report, SearchEnd::kEntryWithNameTooLong, entries);
        }
        const StartAttempt attempt =
            StartNamedProgram(starter, candidateName.c_str(), commandLine, report);
        if (attempt.started) {
            return Started(report, attempt);
        }
        if (!IsNotFoundError(attempt.error) && !IsNetworkPath(entry.c_str())) {
            return Ended(report, SearchEnd::kStopped);
        }
    }
    return Ended(report, SearchEnd::kSearchedEverywhere);
}

bool BuildCommandLine(const char* word0, const char* word1, const char* word2,
                      char (&commandLine)[kCommandLineSize]) {
    BoundedText line(commandLine);
    if (*word0 != '\0') {
        for (const char* part : {word0, " ", word1, " ", word2}) {
            line.Append(part);
        }
    }
    if (!line.fits()) {
        line.Clear();
        return false;
    }
    return true;
}
