#include "win32_file_system.h"

#include <windows.h>

#include <cstring>

#include "owned_handle.h"

static_assert(kFileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY, "directory bit");
static_assert(kFileAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT, "reparse point bit");
static_assert(sizeof(DirectoryEntry::name) == sizeof(WIN32_FIND_DATAA::cFileName), "name size");
static_assert(kEntryNameSize == MAX_PATH, "a temporary's path fits the ANSI file calls");

namespace {

void CopyEntry(const WIN32_FIND_DATAA& found, DirectoryEntry& entry) {
    std::memcpy(entry.name, found.cFileName, sizeof entry.name);
    entry.name[sizeof entry.name - 1] = '\0';
    entry.attributes = found.dwFileAttributes;
}

// A listing is a find handle; a handle that can't be opened becomes kNoListing, so that the
// one failure value of the file operations is null whatever the platform's own value.
ListingHandle ToListing(HANDLE find) {
    return find == INVALID_HANDLE_VALUE ? kNoListing : find;
}

bool IsNotThere(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Writes the full form of path into full; false when it does not fit.
bool FullPath(const char* path, char (&full)[MAX_PATH]) {
    const DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    return length != 0 && length < MAX_PATH;
}

// Has the bytes of the file at path reach the disk, so that a rename that follows never puts a
// file whose bytes a power cut can still take in place of a whole one.
bool FlushToDisk(const char* path) {
    const OwnedHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.isOpen() && FlushFileBuffers(file.get());
}

// The basic listing leaves out the short 8.3 names, which the merge never reads and which Wine
// makes up for every entry; Windows before 7 knows only the full listing.
HANDLE FindFirst(const char* pattern, WIN32_FIND_DATAA& found) {
    const HANDLE find = FindFirstFileExA(pattern, FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
        return FindFirstFileA(pattern, &found);
    }
    return find;
}

} // namespace

ListingHandle Win32FileSystem::OpenListing(const char* pattern, DirectoryEntry& entry) {
    WIN32_FIND_DATAA found;
    const ListingHandle listing = ToListing(FindFirst(pattern, found));
    if (listing != kNoListing) {
        CopyEntry(found, entry);
    }
    return listing;
}

bool Win32FileSystem::NextEntry(ListingHandle listing, DirectoryEntry& entry) {
    WIN32_FIND_DATAA found;
    if (!FindNextFileA(static_cast<HANDLE>(listing), &found)) {
        return false;
    }
    CopyEntry(found, entry);
    return true;
}

void Win32FileSystem::CloseListing(ListingHandle listing) {
    FindClose(static_cast<HANDLE>(listing));
}

// Without MOVEFILE_COPY_ALLOWED: across volumes the rename fails rather than becoming a copy
// that a kill could cut.
bool Win32FileSystem::Noted(bool done) {
    if (!done) {
        lastError_ = GetLastError();
    }
    return done;
}

std::uint32_t Win32FileSystem::LastError() {
    return lastError_;
}

bool Win32FileSystem::MoveReplacing(const char* source, const char* destination) {
    return Noted(MoveFileExA(source, destination, MOVEFILE_REPLACE_EXISTING) != 0);
}

// A directory too: renamed whole on one volume, or not at all (fails across volumes, and on
// Windows while a file inside is open).
bool Win32FileSystem::MoveNew(const char* source, const char* destination) {
    return Noted(MoveFileExA(source, destination, 0) != 0);
}

bool Win32FileSystem::CopyNew(const char* source, const char* destination) {
    return Noted(CopyWhole(source, destination));
}

bool Win32FileSystem::CopyWhole(const char* source, const char* destination) {
    // The name is claimed first: a file that has it already is never opened for writing, and
    // what is there after a failed copy is this call's own, to be removed.
    {
        const OwnedHandle claim(CreateFileA(destination, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!claim.isOpen()) {
            return false;
        }
    }
    if (CopyFileA(source, destination, FALSE) && FlushToDisk(destination)) {
        return true;
    }
    RemoveKeepingError(destination);
    return false;
}

bool Win32FileSystem::ReplaceWholeFile(const char* path, const char* beside, const char* bytes,
                                       std::size_t size) {
    return Noted(WriteWholeFile(path, beside, bytes, size));
}

bool Win32FileSystem::WriteWholeFile(const char* path, const char* beside, const char* bytes,
                                     std::size_t size) {
    bool written = false;
    {
        const OwnedHandle file(CreateFileA(beside, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD done = 0;
        written = file.isOpen() &&
                  WriteFile(file.get(), bytes, static_cast<DWORD>(size), &done, nullptr) &&
                  done == size && FlushFileBuffers(file.get());
    }
    if (written &&
        MoveFileExA(beside, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    RemoveKeepingError(beside);
    return false;
}

bool Win32FileSystem::ReadWholeFile(const char* path, char* bytes, std::size_t capacity,
                                    std::size_t& size) {
    return Noted(ReadWhole(path, bytes, capacity, size));
}

bool Win32FileSystem::ReadWhole(const char* path, char* bytes, std::size_t capacity,
                                std::size_t& size) {
    const OwnedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD read = 0;
    // One byte more than capacity is asked for, to tell a file that is too large.
    char extra;
    if (!file.isOpen() ||
        !ReadFile(file.get(), bytes, static_cast<DWORD>(capacity), &read, nullptr)) {
        return false;
    }
    DWORD more = 0;
    if (read == capacity && ReadFile(file.get(), &extra, 1, &more, nullptr) && more != 0) {
        return false;
    }
    size = read;
    return true;
}

PathKind Win32FileSystem::KindOf(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return IsNotThere(GetLastError()) ? PathKind::kNothing : PathKind::kUnknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

bool Win32FileSystem::RemoveFile(const char* path) {
    return Noted(DeleteFileA(path) != 0);
}

bool Win32FileSystem::RemoveTemporary(const char* path) {
    // A copy of a read-only file is read-only, and a read-only file can't be deleted.
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return Noted(DeleteFileA(path) != 0 || IsNotThere(GetLastError()));
}

void Win32FileSystem::RemoveKeepingError(const char* path) {
    const DWORD error = GetLastError();
    RemoveTemporary(path);
    SetLastError(error);
}

bool Win32FileSystem::MakeDirectory(const char* path) {
    return Noted(CreateDirectoryA(path, nullptr) != 0);
}

bool Win32FileSystem::RemoveEmptyDirectory(const char* path) {
    return Noted(RemoveDirectoryA(path) != 0);
}

bool Win32FileSystem::IsRunningImage(const char* path) {
    char image[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, image, MAX_PATH);
    char fullImage[MAX_PATH];
    char fullPath[MAX_PATH];
    return length != 0 && length < MAX_PATH && FullPath(image, fullImage) &&
           FullPath(path, fullPath) && lstrcmpiA(fullImage, fullPath) == 0;
}
