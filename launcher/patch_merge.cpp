#include "patch_merge.h"

#include <cstring>

namespace {

using PathBuffer = char[kPathBufferSize];

// Writes base + name + suffix into path. Returns false, with path left empty, when the result
// would not fit: a path is never cut, since a cut path names a different file.
bool JoinPath(PathBuffer& path, const char* base, const char* name, const char* suffix) {
    const std::size_t baseLength = std::strlen(base);
    const std::size_t nameLength = std::strlen(name);
    const std::size_t suffixLength = std::strlen(suffix);
    path[0] = '\0';
    if (baseLength + nameLength + suffixLength >= kPathBufferSize) {
        return false;
    }
    std::memcpy(path, base, baseLength);
    std::memcpy(path + baseLength, name, nameLength);
    std::memcpy(path + baseLength + nameLength, suffix, suffixLength + 1);
    return true;
}

bool IsDirectoryItself(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Copies source to a temporary beside destination and renames it over destination; the source
// stays. False when destination keeps its old bytes.
bool CopyIntoPlace(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                   const char* destination) {
    char temporary[kEntryNameSize];
    if (!PathBeside(temporary, destination, kCopyTemporaryName) ||
        !temporaries.Record(temporary)) {
        return false;
    }
    // A copy that fails leaves no file, or did not touch a file that had the name already.
    const bool copied = files.CopyNew(source, temporary);
    const bool placed = copied && files.MoveReplacing(temporary, destination);
    if (placed || !copied || files.RemoveTemporary(temporary)) {
        temporaries.Drop(temporary);
    }
    return placed;
}

// The second way, where the rename failed: a copy, then the delete of the source. A source that
// can't be deleted is then in both places, which loses nothing.
bool CopyThenDelete(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                    const char* destination) {
    if (!CopyIntoPlace(files, temporaries, source, destination)) {
        return false;
    }
    files.RemoveFile(source);
    return true;
}

// The running image can't be replaced or written, but it can be renamed: it goes aside, its
// update takes its name, and the next start removes the aside file. This run goes on with the
// old image.
bool ReplaceRunningImage(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                         const char* destination) {
    char aside[kEntryNameSize];
    if (!PathBeside(aside, destination, kAsideName) || !temporaries.Record(aside)) {
        return false;
    }
    if (!files.MoveNew(destination, aside)) {
        temporaries.Drop(aside);
        return false;
    }
    if (files.MoveReplacing(source, destination) ||
        CopyThenDelete(files, temporaries, source, destination)) {
        return true;
    }
    // The launcher's own file is never left missing: the old image takes its name back, and is
    // no longer a temporary.
    files.MoveNew(aside, destination);
    temporaries.Drop(aside);
    return false;
}

// Puts one file in place; false when it stays in the source.
bool PlaceFile(FileSystem& files, TemporaryFiles& temporaries, const char* sourcePath,
               const char* destinationPath) {
    if (files.MoveReplacing(sourcePath, destinationPath)) {
        return true;
    }
    // Asked only once the rename has failed, as it does onto the running image.
    if (files.IsRunningImage(destinationPath)) {
        return ReplaceRunningImage(files, temporaries, sourcePath, destinationPath);
    }
    return CopyThenDelete(files, temporaries, sourcePath, destinationPath);
}

// A subdirectory whose destination does not exist yet goes whole, by one rename without
// replace: whatever it holds arrives as it is, all at once or not at all, and a link inside is
// moved as a link, never followed. The rename itself tells whether the destination exists. It
// also fails on another volume and, on Windows, while a file inside is held open; false then,
// and nothing has moved.
bool MoveDirectoryWhole(FileSystem& files, const char* source, const char* destination,
                        const char* name) {
    PathBuffer sourcePath;
    PathBuffer destinationPath;
    return JoinPath(sourcePath, source, name, "") &&
           JoinPath(destinationPath, destination, name, "") &&
           files.MoveNew(sourcePath, destinationPath);
}

// Handles one entry of the level at source; false when the entry stays in the source.
bool MergeEntry(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                const char* destination, const DirectoryEntry& entry) {
    PathBuffer sourcePath;
    PathBuffer destinationPath;
    if ((entry.attributes & kFileAttributeDirectory) == 0) {
        return JoinPath(sourcePath, source, entry.name, "") &&
               JoinPath(destinationPath, destination, entry.name, "") &&
               PlaceFile(files, temporaries, sourcePath, destinationPath);
    }
    // A junction or directory link leads out of the patch tree: moving what lies behind it
    // would delete files elsewhere.
    if ((entry.attributes & kFileAttributeReparsePoint) != 0) {
        return false;
    }
    if (MoveDirectoryWhole(files, source, destination, entry.name)) {
        return true;
    }
    // The level below needs room for its listing pattern, its path followed by "*".
    if (!JoinPath(sourcePath, source, entry.name, "\\*") ||
        !JoinPath(destinationPath, destination, entry.name, "\\")) {
        return false;
    }
    JoinPath(destinationPath, destination, entry.name, "");
    files.MakeDirectory(destinationPath);
    JoinPath(sourcePath, source, entry.name, "\\");
    JoinPath(destinationPath, destination, entry.name, "\\");
    MergePatchDirectory(files, temporaries, sourcePath, destinationPath);
    return true;
}

// Merges the level that listing lists; true when every entry of it left the source.
bool MergeLevel(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                const char* destination, DirectoryListing& listing, DirectoryEntry& entry) {
    // What happens below a subdirectory concerns that subdirectory's own level only.
    bool everyEntryLeft = true;
    do {
        if (!IsDirectoryItself(entry.name) &&
            !MergeEntry(files, temporaries, source, destination, entry)) {
            everyEntryLeft = false;
        }
    } while (listing.Next(entry));
    return everyEntryLeft;
}

} // namespace

void MergePatchDirectory(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                         const char* destination) {
    PathBuffer pattern;
    if (std::strlen(destination) >= kPathBufferSize || !JoinPath(pattern, source, "*", "")) {
        return;
    }
    DirectoryEntry entry;
    bool everyEntryLeft = false;
    {
        DirectoryListing listing(files, pattern, entry);
        if (!listing.isOpen()) {
            return;
        }
        everyEntryLeft = MergeLevel(files, temporaries, source, destination, listing, entry);
    }
    if (everyEntryLeft && std::strcmp(source, kPatchSource) != 0) {
        files.RemoveEmptyDirectory(source);
    }
}

void MergePatchDirectory(FileSystem& files, const char* source, const char* destination) {
    TemporaryFiles temporaries(files);
    MergePatchDirectory(files, temporaries, source, destination);
}
