#include "temporary_files.h"

#include <cstring>

#include "runtime_files.h"

namespace {

// One line per temporary: its path, then '>' and the destination of a rename to complete, then
// CR LF. '>' can't appear in a Windows file name.
constexpr char kPlacementMark = '>';
// The most the launcher ever writes: every entry at its longest.
constexpr std::size_t kRecordSize = TemporaryFiles::kMostEntries * (2 * kEntryNameSize + 2);
// The pending backend switch is the entry of this path, which no file can have (':' is not
// allowed in a relative file name); its destination is the request.
constexpr char kPendingSwitch[] = ":backend";
// The launcher update refused by its probe start or taken back is the entry of this path; its
// destination is the update's print.
constexpr char kRefusedLauncher[] = ":refused";
// The lines not the record's own that the log names one by one; the rest are counted.
constexpr std::uint32_t kMostIgnoredLinesLogged = 20;

// The first byte of [begin, end) equal to byte, or nullptr.
const char* FindByte(const char* begin, const char* end, char byte) {
    return static_cast<const char*>(
        std::memchr(begin, byte, static_cast<std::size_t>(end - begin)));
}

// Copies text into field when it fits; false otherwise, with field empty.
bool CopyField(char (&field)[kEntryNameSize], const char* text, std::size_t length) {
    field[0] = '\0';
    if (length >= kEntryNameSize) {
        return false;
    }
    std::memcpy(field, text, length);
    field[length] = '\0';
    return true;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of name without the trailing dots and blanks that Windows drops.
std::size_t SignificantLength(const char* name, std::size_t length) {
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) {
        --length;
    }
    return length;
}

bool IsSameName(const char* name, std::size_t length, const char* other) {
    const std::size_t significant = SignificantLength(name, length);
    const std::size_t otherLength = SignificantLength(other, std::strlen(other));
    if (significant != otherLength) {
        return false;
    }
    for (std::size_t index = 0; index < significant; ++index) {
        if (LowerAscii(name[index]) != LowerAscii(other[index])) {
            return false;
        }
    }
    return true;
}

// A name that Windows takes for a device wherever it stands in a path, with or without an
// extension: "NUL", "con.txt", "COM1 ".
bool IsDeviceName(const char* name, std::size_t length) {
    static const char* const kDevices[] = {"con",  "prn",  "aux",  "nul",  "conin$", "conout$",
                                           "com1", "com2", "com3", "com4", "com5",   "com6",
                                           "com7", "com8", "com9", "lpt1", "lpt2",   "lpt3",
                                           "lpt4", "lpt5", "lpt6", "lpt7", "lpt8",   "lpt9"};
    const char* dot = FindByte(name, name + length, '.');
    std::size_t base = dot == nullptr ? length : static_cast<std::size_t>(dot - name);
    while (base > 0 && name[base - 1] == ' ') {
        --base;
    }
    for (const char* device : kDevices) {
        if (base == std::strlen(device) && IsSameName(name, base, device)) {
            return true;
        }
    }
    return false;
}

// One step of a path inside the installation: a plain name that Windows reads as written.
bool IsPlainStep(const char* step, std::size_t length) {
    if (length == 0 || step[length - 1] == '.' || step[length - 1] == ' ' ||
        IsDeviceName(step, length)) {
        return false;
    }
    for (std::size_t index = 0; index < length; ++index) {
        const unsigned char c = static_cast<unsigned char>(step[index]);
        if (c < 0x20 || std::strchr(":/*?\"<>|", c) != nullptr) {
            return false;
        }
    }
    return true;
}

// Whether text is a print of a launcher update as the launcher writes it: decimal digits, '-'
// and hexadecimal digits, at most kLauncherPrintSize - 1 bytes.
bool IsLauncherPrint(const char* text) {
    const std::size_t length = std::strlen(text);
    const char* dash = std::strchr(text, '-');
    if (length >= kLauncherPrintSize || dash == nullptr || dash == text || dash[1] == '\0') {
        return false;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        const bool digit = *c >= '0' && *c <= '9';
        const bool hex = digit || (*c >= 'a' && *c <= 'f');
        if (c != dash && !(c < dash ? digit : hex)) {
            return false;
        }
    }
    return true;
}

// Whether a record line names one of the launcher's own temporaries, where the launcher makes
// it, and, for a rename to finish, the destination that belongs to it.
bool IsOwnEntry(const char* path, const char* destination) {
    const bool removeOnly = destination[0] == '\0';
    const bool toImage = std::strcmp(destination, kLauncherImage) == 0;
    const bool toPatch = std::strcmp(destination, kWaitingLauncher) == 0;
    if (std::strcmp(path, kAsideLauncher) == 0) {
        return removeOnly || toImage;
    }
    if (std::strcmp(path, kStagedLauncher) == 0) {
        return removeOnly || toImage || toPatch;
    }
    if (std::strcmp(path, kFailedLauncher) == 0) {
        return removeOnly || toPatch;
    }
    if (std::strcmp(path, kRefusedLauncher) == 0) {
        return IsLauncherPrint(destination);
    }
    if (std::strcmp(path, kPendingSwitch) == 0) {
        return std::strcmp(destination, "opengl") == 0 || std::strcmp(destination, "directx") == 0;
    }
    // A staged copy is renamed, and an old file aside put back, only over its own row's file.
    std::size_t row = StagedRowOf(path);
    if (row == kBackendRows) {
        row = AsideRowOf(path);
    }
    if (row < kBackendRows) {
        return removeOnly || std::strcmp(destination, kBackendFiles[row].destination) == 0;
    }
    return removeOnly && std::strcmp(FileNameOf(path), kCopyTemporaryName) == 0 &&
           IsInsideInstallation(path);
}

} // namespace

bool PathBeside(char (&path)[kEntryNameSize], const char* destination, const char* name) {
    const char* separator = std::strrchr(destination, '\\');
    const std::size_t directoryLength =
        separator == nullptr ? 0 : static_cast<std::size_t>(separator + 1 - destination);
    const std::size_t nameLength = std::strlen(name);
    path[0] = '\0';
    if (directoryLength + nameLength >= kEntryNameSize) {
        return false;
    }
    std::memcpy(path, destination, directoryLength);
    std::memcpy(path + directoryLength, name, nameLength + 1);
    return true;
}

const char* FileNameOf(const char* path) {
    const char* separator = std::strrchr(path, '\\');
    return separator == nullptr ? path : separator + 1;
}

bool IsSameFileName(const char* name, const char* other) {
    return IsSameName(name, std::strlen(name), other);
}

bool IsReservedName(const char* name) {
    static const char* const kReserved[] = {"~qvc", "~qva", "~qvn", "~qvr", "~qv1", "~qv2", "~qv3",
                                            "~qv4", "~qv5", "~qo1", "~qo2", "~qo3", "~qo4", "~qo5"};
    for (const char* reserved : kReserved) {
        if (IsSameFileName(name, reserved)) {
            return true;
        }
    }
    return false;
}

bool IsInsideInstallation(const char* path) {
    if (path[0] == '.' && path[1] == '\\') {
        path += 2;
    }
    const char* end = path + std::strlen(path);
    if (path == end) {
        return false;
    }
    for (const char* step = path; step <= end;) {
        const char* stepEnd = FindByte(step, end, '\\');
        if (stepEnd == nullptr) {
            stepEnd = end;
        }
        if (!IsPlainStep(step, static_cast<std::size_t>(stepEnd - step))) {
            return false;
        }
        step = stepEnd + 1;
    }
    return true;
}

TemporaryFiles::Entry* TemporaryFiles::Find(const char* path) {
    for (std::size_t index = 0; index < count_; ++index) {
        if (std::strcmp(entries_[index].path, path) == 0) {
            return &entries_[index];
        }
    }
    return nullptr;
}

const TemporaryFiles::Entry* TemporaryFiles::Find(const char* path) const {
    return const_cast<TemporaryFiles*>(this)->Find(path);
}

FileResult TemporaryFiles::Unusable() const {
    // Before Load() there is nothing to tell; an unreadable record gives its own error.
    return FileResult::Failed(state_ == RecordState::kUnreadable ? loadError_ : 0);
}

FileResult TemporaryFiles::Record(const char* path, const char* destination) {
    if (!isUsable()) {
        return Unusable();
    }
    Entry* entry = Find(path);
    if (entry != nullptr && std::strcmp(entry->destination, destination) == 0) {
        return FileResult::Done();
    }
    const bool added = entry == nullptr;
    if (added && count_ == kMostEntries) {
        return FileResult::Failed(0);
    }
    const Entry before = added ? Entry{} : *entry;
    if (added) {
        entry = &entries_[count_++];
    }
    FileResult saved = FileResult::Failed(0);
    if (CopyField(entry->path, path, std::strlen(path)) &&
        CopyField(entry->destination, destination, std::strlen(destination))) {
        saved = Save();
    }
    if (!saved) {
        if (added) {
            --count_;
        } else {
            *entry = before;
        }
    }
    return saved;
}

bool TemporaryFiles::IsRecorded(const char* path) const {
    return Find(path) != nullptr;
}

const char* TemporaryFiles::DestinationOf(const char* path) const {
    const Entry* entry = Find(path);
    return entry == nullptr ? nullptr : entry->destination;
}

void TemporaryFiles::Forget(const char* path) {
    Entry* entry = Find(path);
    if (entry != nullptr) {
        *entry = entries_[--count_];
    }
}

FileResult TemporaryFiles::RemoveAndForget(const char* path) {
    const FileResult removed = files_.RemoveTemporary(path);
    if (removed) {
        Forget(path);
    }
    return removed;
}

FileResult TemporaryFiles::Drop(const char* path) {
    if (!IsRecorded(path)) {
        return FileResult::Done();
    }
    Forget(path);
    return Save();
}

bool TemporaryFiles::Note(const char* path, const char* destination) {
    if (!isUsable() || Find(path) != nullptr || count_ == kMostEntries) {
        return false;
    }
    Entry& entry = entries_[count_];
    if (!CopyField(entry.path, path, std::strlen(path)) ||
        !CopyField(entry.destination, destination, std::strlen(destination))) {
        return false;
    }
    ++count_;
    return true;
}

void TemporaryFiles::PlaceAtRestart(const char* path, const char* destination) {
    Entry* entry = Find(path);
    if (entry != nullptr) {
        CopyField(entry->destination, destination, std::strlen(destination));
    }
}

const char* TemporaryFiles::PendingSwitch() const {
    const char* request = DestinationOf(kPendingSwitch);
    return request == nullptr ? "" : request;
}

FileResult TemporaryFiles::RecordPendingSwitch(const char* request) {
    return Record(kPendingSwitch, request);
}

void TemporaryFiles::ForgetPendingSwitch() {
    Forget(kPendingSwitch);
}

const char* TemporaryFiles::RefusedLauncher() const {
    const char* print = DestinationOf(kRefusedLauncher);
    return print == nullptr ? "" : print;
}

FileResult TemporaryFiles::RecordRefusedLauncher(const char* print) {
    return Record(kRefusedLauncher, print);
}

void TemporaryFiles::ForgetRefusedLauncher() {
    Forget(kRefusedLauncher);
}

std::size_t TemporaryFiles::RecordedPaths(char (&paths)[kMostEntries][kEntryNameSize]) const {
    std::size_t found = 0;
    for (std::size_t index = 0; index < count_; ++index) {
        if (entries_[index].path[0] != ':') {
            std::memcpy(paths[found++], entries_[index].path, kEntryNameSize);
        }
    }
    return found;
}

FileResult TemporaryFiles::Save() {
    if (!isUsable()) {
        return Unusable();
    }
    if (count_ == 0) {
        return files_.RemoveTemporary(kTemporaryRecord);
    }
    char record[kRecordSize];
    std::size_t size = 0;
    for (std::size_t index = 0; index < count_; ++index) {
        const Entry& entry = entries_[index];
        const std::size_t pathLength = std::strlen(entry.path);
        std::memcpy(record + size, entry.path, pathLength);
        size += pathLength;
        if (entry.destination[0] != '\0') {
            const std::size_t destinationLength = std::strlen(entry.destination);
            record[size++] = kPlacementMark;
            std::memcpy(record + size, entry.destination, destinationLength);
            size += destinationLength;
        }
        record[size++] = '\r';
        record[size++] = '\n';
    }
    return files_.ReplaceWholeFile(kTemporaryRecord, kTemporaryRecordUpdate, record, size);
}

// Loads the record's own entries into memory. A line without its line end, one that does not
// fit, one named twice and one that names anything but the launcher's own temporary where the
// launcher makes it are passed over, so the next Save() drops them; so is everything beyond the
// most the launcher ever writes.
RecordState TemporaryFiles::Load(RunLog& log) {
    char record[kRecordSize];
    std::size_t size = 0;
    bool whole = false;
    count_ = 0;
    loaded_ = true;
    const FileResult read =
        files_.ReadFileStart(kTemporaryRecord, record, sizeof record, size, whole);
    if (!read) {
        const bool absent =
            read.error() == kErrorFileNotFound || read.error() == kErrorPathNotFound;
        loadError_ = absent ? 0 : read.error();
        state_ = absent ? RecordState::kAbsent : RecordState::kUnreadable;
        return state_;
    }
    state_ = RecordState::kRead;
    if (!whole) {
        log.Line("sweep: the record goes on past %u bytes, more than the launcher writes; the rest "
                 "is ignored",
                 static_cast<std::uint32_t>(sizeof record));
    }
    const char* end = record + size;
    std::uint32_t lineNumber = 1;
    std::uint32_t ignored = 0;
    for (const char* line = record; line < end; ++lineNumber) {
        const char* lineEnd = FindByte(line, end, '\n');
        if (lineEnd == nullptr) {
            break;
        }
        const char* textEnd = lineEnd > line && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
        const char* mark = FindByte(line, textEnd, kPlacementMark);
        const char* pathEnd = mark == nullptr ? textEnd : mark;
        Entry candidate;
        candidate.destination[0] = '\0';
        const bool fits =
            CopyField(candidate.path, line, static_cast<std::size_t>(pathEnd - line)) &&
            (mark == nullptr || CopyField(candidate.destination, mark + 1,
                                          static_cast<std::size_t>(textEnd - mark - 1)));
        if (fits && count_ < kMostEntries && IsOwnEntry(candidate.path, candidate.destination) &&
            Find(candidate.path) == nullptr) {
            entries_[count_++] = candidate;
        } else if (++ignored <= kMostIgnoredLinesLogged) {
            log.Line("sweep: record line %u ignored", lineNumber);
        }
        line = lineEnd + 1;
    }
    if (ignored > kMostIgnoredLinesLogged) {
        log.Line("sweep: %u more record lines ignored", ignored - kMostIgnoredLinesLogged);
    }
    return state_;
}
