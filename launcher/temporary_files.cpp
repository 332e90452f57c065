#include "temporary_files.h"

#include <cstring>

namespace {

// One line per temporary: its path, then '>' and the destination of a rename to complete, then
// CR LF. '>' can't appear in a Windows file name.
constexpr char kPlacementMark = '>';
constexpr std::size_t kRecordSize = TemporaryFiles::kMostEntries * (2 * kEntryNameSize + 2);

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

TemporaryFiles::Entry* TemporaryFiles::Find(const char* path) {
    for (std::size_t index = 0; index < count_; ++index) {
        if (std::strcmp(entries_[index].path, path) == 0) {
            return &entries_[index];
        }
    }
    return nullptr;
}

bool TemporaryFiles::Record(const char* path) {
    if (Find(path) != nullptr) {
        return Save();
    }
    if (count_ == kMostEntries || !CopyField(entries_[count_].path, path, std::strlen(path))) {
        return false;
    }
    entries_[count_].destination[0] = '\0';
    ++count_;
    if (!Save()) {
        Forget(path);
        return false;
    }
    return true;
}

void TemporaryFiles::Forget(const char* path) {
    Entry* entry = Find(path);
    if (entry != nullptr) {
        *entry = entries_[--count_];
    }
}

void TemporaryFiles::Drop(const char* path) {
    Forget(path);
    Save();
}

void TemporaryFiles::PlaceAtRestart(const char* path, const char* destination) {
    Entry* entry = Find(path);
    if (entry != nullptr) {
        CopyField(entry->destination, destination, std::strlen(destination));
    }
}

bool TemporaryFiles::Save() {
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
    if (files_.WriteWholeFile(kTemporaryRecordUpdate, record, size) &&
        files_.MoveReplacing(kTemporaryRecordUpdate, kTemporaryRecord)) {
        return true;
    }
    files_.RemoveTemporary(kTemporaryRecordUpdate);
    return false;
}

// Loads the record into memory; a line that is not complete or does not fit is skipped.
void TemporaryFiles::ReadRecord() {
    char record[kRecordSize];
    std::size_t size = 0;
    count_ = 0;
    if (!files_.ReadWholeFile(kTemporaryRecord, record, sizeof record, size)) {
        return;
    }
    const char* end = record + size;
    for (const char* line = record; line < end && count_ < kMostEntries;) {
        const char* lineEnd = FindByte(line, end, '\n');
        if (lineEnd == nullptr) {
            break;
        }
        const char* textEnd = lineEnd > line && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
        const char* mark = FindByte(line, textEnd, kPlacementMark);
        const char* pathEnd = mark == nullptr ? textEnd : mark;
        Entry& entry = entries_[count_];
        entry.destination[0] = '\0';
        const bool fits =
            CopyField(entry.path, line, static_cast<std::size_t>(pathEnd - line)) &&
            (mark == nullptr ||
             CopyField(entry.destination, mark + 1, static_cast<std::size_t>(textEnd - mark - 1)));
        if (fits && entry.path[0] != '\0') {
            ++count_;
        }
        line = lineEnd + 1;
    }
}

void TemporaryFiles::SweepLeftovers() {
    ReadRecord();
    files_.RemoveTemporary(kTemporaryRecordUpdate);
    if (count_ == 0) {
        files_.RemoveTemporary(kTemporaryRecord);
        return;
    }
    for (std::size_t index = count_; index-- > 0;) {
        const Entry& entry = entries_[index];
        if (entry.destination[0] != '\0') {
            files_.MoveReplacing(entry.path, entry.destination);
        }
        if (files_.RemoveTemporary(entry.path)) {
            Forget(entry.path);
        }
    }
    Save();
}
