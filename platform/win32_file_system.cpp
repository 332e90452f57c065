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

// The failure of the call just made, with the error it set.
FileResult Failed() {
    return FileResult::Failed(GetLastError());
}

FileResult Result(BOOL done) {
    return done ? FileResult::Done() : Failed();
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

// Removes what a failed call made, a file of the launcher's own; the failure stays the result.
FileResult RemovedAfter(FileResult failure, const char* path) {
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
    return failure;
}

} // namespace

FileResult Win32FileSystem::OpenListing(const char* pattern, DirectoryEntry& entry,
                                        ListingHandle& listing) {
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirst(pattern, found);
    if (find == INVALID_HANDLE_VALUE) {
        listing = kNoListing;
        return Failed();
    }
    listing = find;
    CopyEntry(found, entry);
    return FileResult::Done();
}

FileResult Win32FileSystem::NextEntry(ListingHandle listing, DirectoryEntry& entry) {
    WIN32_FIND_DATAA found;
    if (!FindNextFileA(static_cast<HANDLE>(listing), &found)) {
        return Failed();
    }
    CopyEntry(found, entry);
    return FileResult::Done();
}

void Win32FileSystem::CloseListing(ListingHandle listing) {
    FindClose(static_cast<HANDLE>(listing));
}

// Without MOVEFILE_COPY_ALLOWED: across volumes the rename fails rather than becoming a copy
// that a kill could cut.
FileResult Win32FileSystem::MoveReplacing(const char* source, const char* destination) {
    return Result(MoveFileExA(source, destination, MOVEFILE_REPLACE_EXISTING));
}

// A directory too: renamed whole on one volume, or not at all (fails across volumes, and on
// Windows while a file inside is open).
FileResult Win32FileSystem::MoveNew(const char* source, const char* destination) {
    return Result(MoveFileExA(source, destination, 0));
}

FileResult Win32FileSystem::CopyNew(const char* source, const char* destination) {
    // The name is claimed first: a file that has it already is never opened for writing, and
    // what is there after a failed copy is this call's own, to be removed.
    {
        const OwnedHandle claim(CreateFileA(destination, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!claim.isOpen()) {
            return Failed();
        }
    }
    if (CopyFileA(source, destination, FALSE) && FlushToDisk(destination)) {
        return FileResult::Done();
    }
    return RemovedAfter(Failed(), destination);
}

FileResult Win32FileSystem::ReplaceWholeFile(const char* path, const char* beside,
                                             const char* bytes, std::size_t size) {
    FileResult written = FileResult::Done();
    {
        const OwnedHandle file(CreateFileA(beside, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD done = 0;
        if (!file.isOpen() ||
            !WriteFile(file.get(), bytes, static_cast<DWORD>(size), &done, nullptr) ||
            !FlushFileBuffers(file.get())) {
            written = Failed();
        } else if (done != size) {
            written = FileResult::Failed(ERROR_HANDLE_DISK_FULL);
        }
    }
    if (written) {
        written =
            Result(MoveFileExA(beside, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    }
    return written ? written : RemovedAfter(written, beside);
}

FileResult Win32FileSystem::ReadFileStart(const char* path, char* bytes, std::size_t capacity,
                                          std::size_t& size, bool& whole) {
    size = 0;
    whole = false;
    const OwnedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD read = 0;
    if (!file.isOpen() ||
        !ReadFile(file.get(), bytes, static_cast<DWORD>(capacity), &read, nullptr)) {
        return Failed();
    }
    // One byte more than capacity is asked for, to tell whether the file goes on.
    char extra;
    DWORD more = 0;
    if (read == capacity && !ReadFile(file.get(), &extra, 1, &more, nullptr)) {
        return Failed();
    }
    size = read;
    whole = more == 0;
    return FileResult::Done();
}

PathKind Win32FileSystem::KindOf(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return IsNotThere(GetLastError()) ? PathKind::kNothing : PathKind::kUnknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

FileResult Win32FileSystem::RemoveFile(const char* path) {
    return Result(DeleteFileA(path));
}

FileResult Win32FileSystem::RemoveTemporary(const char* path) {
    // A copy of a read-only file is read-only, and a read-only file can't be deleted.
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileA(path) || IsNotThere(GetLastError())) {
        return FileResult::Done();
    }
    return Failed();
}

FileResult Win32FileSystem::MakeDirectory(const char* path) {
    return Result(CreateDirectoryA(path, nullptr));
}

FileResult Win32FileSystem::RemoveEmptyDirectory(const char* path) {
    return Result(RemoveDirectoryA(path));
}

bool Win32FileSystem::IsRunningImage(const char* path) {
    char image[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, image, MAX_PATH);
    char fullImage[MAX_PATH];
    char fullPath[MAX_PATH];
    return length != 0 && length < MAX_PATH && FullPath(image, fullImage) &&
           FullPath(path, fullPath) && lstrcmpiA(fullImage, fullPath) == 0;
}
