#include "run_log_file.h"

FileRunLog g_runLog;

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

} // namespace

void FileRunLog::Open() {
    start_ = GetTickCount();
    MoveFileExA(kRunLogFileName, kPreviousRunLogFileName, MOVEFILE_REPLACE_EXISTING);
    // Shared for reading and writing, so support can read it while the game runs.
    file_ = OwnedHandle(CreateFileA(kRunLogFileName, FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const VS_FIXEDFILEINFO version = ReadOwnVersion();
    char directory[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
    Line("launcher %u.%u.%u.%u, working directory %s", HIWORD(version.dwFileVersionMS),
         LOWORD(version.dwFileVersionMS), HIWORD(version.dwFileVersionLS),
         LOWORD(version.dwFileVersionLS),
         length != 0 && length < MAX_PATH ? directory : "(not known)");
}

void FileRunLog::Append(const char* bytes, std::size_t size) {
    if (file_.isOpen()) {
        DWORD written = 0;
        WriteFile(file_.get(), bytes, static_cast<DWORD>(size), &written, nullptr);
    }
}

std::uint32_t FileRunLog::Milliseconds() {
    return GetTickCount() - start_;
}
