#include "run_log_file.h"

namespace {

constexpr DWORD kFixedInfoSignature = 0xFEEF04BD;

// The file version of this program's version resource; zero when there is none.
VS_FIXEDFILEINFO ReadOwnVersion() {
    VS_FIXEDFILEINFO version{};
    const HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
    const HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    const auto* bytes =
        static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) {
        return version;
    }
    const DWORD size = SizeofResource(nullptr, found);
    // The fixed part follows the record's header and name, on a four-byte boundary.
    for (DWORD offset = 0; offset + sizeof version <= size; offset += 4) {
        DWORD signature;
        CopyMemory(&signature, bytes + offset, sizeof signature);
        if (signature == kFixedInfoSignature) {
            CopyMemory(&version, bytes + offset, sizeof version);
            break;
        }
    }
    return version;
}

// Shared for reading and writing, so support can read it while the game runs.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Room kept below the limit for the line that says the log stops there.
constexpr DWORD kLimitLineRoom = 128;

// The log of an earlier run that this run may add to: a plain file with one name only, so that
// no other file (the settings, a file outside the installation) is written through a hard link
// or a link of another kind. Its size is given in size.
OwnedHandle OpenEarlierLog(DWORD& size) {
    // The link itself, not what it points to, so that the check below sees it.
    OwnedHandle file(CreateFileA(kRunLogFileName, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                 kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.isOpen() || !GetFileInformationByHandle(file.get(), &information) ||
        information.nNumberOfLinks != 1 ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        information.nFileSizeHigh != 0 || information.nFileSizeLow >= kRunLogFileLimit) {
        return OwnedHandle();
    }
    size = information.nFileSizeLow;
    return file;
}

// Holds a critical section for the life of the object.
class HeldLock {
  public:
    explicit HeldLock(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    ~HeldLock() { LeaveCriticalSection(&lock_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    CRITICAL_SECTION& lock_;
};

} // namespace

FileRunLog::FileRunLog() {
    InitializeCriticalSection(&lock_);
}

FileRunLog::~FileRunLog() {
    DeleteCriticalSection(&lock_);
}

void FileRunLog::Open() {
    const HeldLock held(lock_);
    start_ = GetTickCount();
    DWORD rotationError = 0;
    if (!MoveFileExA(kRunLogFileName, kPreviousRunLogFileName, MOVEFILE_REPLACE_EXISTING)) {
        rotationError = GetLastError();
        // Without an earlier log there is nothing to keep aside.
        rotationError = rotationError == ERROR_FILE_NOT_FOUND ? 0 : rotationError;
    }
    OpenFile(rotationError);
    const VS_FIXEDFILEINFO version = ReadOwnVersion();
    char directory[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
    Line("launcher %u.%u.%u.%u, working directory %s", HIWORD(version.dwFileVersionMS),
         LOWORD(version.dwFileVersionMS), HIWORD(version.dwFileVersionLS),
         LOWORD(version.dwFileVersionLS),
         length != 0 && length < MAX_PATH ? directory : "(not known)");
    if (rotationError != 0 && file_.isOpen()) {
        Line("log: the previous log could not be kept as %s (error %u), so this run's lines "
             "follow it, up to %u KiB",
             kPreviousRunLogFileName, static_cast<std::uint32_t>(rotationError),
             static_cast<std::uint32_t>(kRunLogFileLimit / 1024));
    }
}

void FileRunLog::OpenFile(DWORD rotationError) {
    size_ = 0;
    if (rotationError == 0) {
        // Only a file this run creates: whatever took the name in between is left alone.
        file_ = OwnedHandle(CreateFileA(kRunLogFileName, FILE_APPEND_DATA, kShareAll, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    } else {
        file_ = OpenEarlierLog(size_);
    }
}

void FileRunLog::Append(const char* bytes, std::size_t size) {
    const HeldLock held(lock_);
    if (!file_.isOpen()) {
        return;
    }
    if (!closing_ && size_ + size + kLimitLineRoom > kRunLogFileLimit) {
        // This line and every later one are dropped; a last line says so where it fits.
        closing_ = true;
        Line("log: %u KiB reached, nothing more of this run is written",
             static_cast<std::uint32_t>(kRunLogFileLimit / 1024));
        file_ = OwnedHandle();
        return;
    }
    if (size_ + size > kRunLogFileLimit) {
        return;
    }
    DWORD written = 0;
    WriteFile(file_.get(), bytes, static_cast<DWORD>(size), &written, nullptr);
    // The size asked for, not the size written, so that the count never falls short of the file.
    size_ += static_cast<DWORD>(size);
}

std::uint32_t FileRunLog::Milliseconds() {
    return GetTickCount() - start_;
}
