#include "patch_merge.h"

#include <cstring>

#include "install_settings.h"
#include "self_update.h"
#include "windows_errors.h"

namespace {

using PathBuffer = char[kPathBufferSize];

using Merge = PatchMerge;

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

// Whether the start of the file at path can be read: after a failed copy, tells a source that
// is the obstacle (held open, unreadable) from a destination side that is (a full disk).
bool CanBeRead(FileSystem& files, const char* path) {
    char byte;
    std::size_t size = 0;
    bool whole = false;
    return static_cast<bool>(files.ReadFileStart(path, &byte, 1, size, whole));
}

// Copies source to a temporary beside destination and renames it over destination; the source
// stays. False, with the reason reported, when destination keeps its old bytes. The temporary's
// name is used only while no file has it, so whatever is there after a failure is this run's own.
bool CopyIntoPlace(Merge& merge, const char* folder, const char* name, const char* source,
                   const char* destination) {
    char temporary[kEntryNameSize];
    if (!PathBeside(temporary, destination, kCopyTemporaryName)) {
        merge.report.LeftWaiting(folder, name, WaitReason::kPathTooLong, 0);
        return false;
    }
    if (merge.files.KindOf(temporary) != PathKind::kNothing) {
        merge.report.LeftWaiting(folder, name, WaitReason::kTemporaryTaken, 0);
        return false;
    }
    FileResult placed = merge.temporaries.Record(temporary);
    WaitReason obstacle = WaitReason::kCallFailed;
    if (placed) {
        placed = merge.files.CopyNew(source, temporary);
        obstacle = placed || CanBeRead(merge.files, source) ? WaitReason::kDestinationBlocked
                                                            : WaitReason::kSourceBlocked;
    }
    if (placed) {
        placed = merge.files.MoveReplacing(temporary, destination);
        obstacle = WaitReason::kDestinationBlocked;
    }
    if (placed || merge.files.RemoveTemporary(temporary)) {
        merge.temporaries.Drop(temporary);
    }
    if (!placed) {
        merge.report.LeftWaiting(folder, name, obstacle, placed.error());
    }
    return static_cast<bool>(placed);
}

// Puts one file in place; false when it stays in the source.
bool PlaceFile(Merge& merge, const char* folder, const char* name, const char* sourcePath,
               const char* destinationPath) {
    const FileResult placed = merge.files.MoveReplacing(sourcePath, destinationPath);
    if (placed) {
        merge.report.FileRenamed();
        return true;
    }
    // Asked only once the rename has failed, as it does onto the running image: a launcher
    // started from a file below the installation's top is not updated.
    if (merge.files.IsRunningImage(destinationPath)) {
        merge.report.LeftWaiting(folder, name, WaitReason::kDestinationBlocked, placed.error());
        return false;
    }
    // The second way, where the rename failed: a copy, then the delete of the source. A source
    // that can't be deleted is then in both places, which loses nothing.
    if (!CopyIntoPlace(merge, folder, name, sourcePath, destinationPath)) {
        return false;
    }
    merge.report.FileCopied();
    // The copy is what counts for the level: its directory's removal is still tried, and fails
    // while the source is there.
    const FileResult removed = merge.files.RemoveFile(sourcePath);
    if (!removed) {
        merge.report.SourceKept(folder, name, removed.error());
    }
    return true;
}

// The launcher's own bookkeeping never comes in with an update: a reserved name anywhere, and
// at the installation's top the record, its update and the settings rewrite's temporary.
bool IsBookkeeping(const char* destination, const char* name) {
    if (IsReservedName(name)) {
        return true;
    }
    return std::strcmp(destination, kPatchDestination) == 0 &&
           (IsSameFileName(name, FileNameOf(kTemporaryRecord)) ||
            IsSameFileName(name, FileNameOf(kTemporaryRecordUpdate)) ||
            IsSameFileName(name, kInstallRewriteFileName));
}

// Whether an entry of the patch would take the launcher's own name: the name as Windows compares
// it, at the installation's top, whatever kind of entry it is.
bool IsLauncherUpdate(const char* destination, const char* name) {
    return std::strcmp(destination, kPatchDestination) == 0 &&
           IsSameFileName(name, FileNameOf(kLauncherImage));
}

// The launcher's own update, a file or a folder of that name: nothing reaches the name but
// through the gate, however this launcher was started.
bool UpdateLauncherThroughGate(Merge& merge, const char* source, const DirectoryEntry& entry) {
    PathBuffer sourcePath;
    if (!JoinPath(sourcePath, source, entry.name, "")) {
        merge.report.LeftWaiting(source, entry.name, WaitReason::kPathTooLong, 0);
        return false;
    }
    const bool isFile = (entry.attributes & kFileAttributeDirectory) == 0;
    const LauncherGateResult result = UpdateLauncher(merge.files, merge.temporaries, sourcePath,
                                                     isFile, {merge.rules, merge.probe}, merge.log);
    std::memcpy(merge.launcherPrint, result.print, sizeof merge.launcherPrint);
    if (!result.settled) {
        merge.report.LeftWaiting(source, entry.name, WaitReason::kLauncherUpdateWaits, 0);
        return false;
    }
    if (result.swappedIn) {
        std::strcpy(merge.swappedLauncherSource, sourcePath);
    }
    return true;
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

void MergeLevel(Merge& merge, const char* source, const char* destination, bool top);

// Handles one entry of the level at source; false when the entry stays in the source.
bool MergeEntry(Merge& merge, const char* source, const char* destination,
                const DirectoryEntry& entry) {
    if (IsBookkeeping(destination, entry.name)) {
        merge.report.BookkeepingKept();
        return false;
    }
    PathBuffer sourcePath;
    PathBuffer destinationPath;
    if (IsLauncherUpdate(destination, entry.name)) {
        return UpdateLauncherThroughGate(merge, source, entry);
    }
    if ((entry.attributes & kFileAttributeDirectory) == 0) {
        if (!JoinPath(sourcePath, source, entry.name, "") ||
            !JoinPath(destinationPath, destination, entry.name, "")) {
            merge.report.LeftWaiting(source, entry.name, WaitReason::kPathTooLong, 0);
            return false;
        }
        return PlaceFile(merge, source, entry.name, sourcePath, destinationPath);
    }
    // A junction or directory link leads out of the patch tree: moving what lies behind it
    // would delete files elsewhere.
    if ((entry.attributes & kFileAttributeReparsePoint) != 0) {
        merge.report.LeftWaiting(source, entry.name, WaitReason::kDirectoryLink, 0);
        return false;
    }
    if (MoveDirectoryWhole(merge.files, source, destination, entry.name)) {
        merge.report.FolderMoved();
        return true;
    }
    // The level below needs room for its listing pattern, its path followed by "*".
    if (!JoinPath(sourcePath, source, entry.name, "\\*") ||
        !JoinPath(destinationPath, destination, entry.name, "\\")) {
        merge.report.LeftWaiting(source, entry.name, WaitReason::kPathTooLong, 0);
        return false;
    }
    JoinPath(destinationPath, destination, entry.name, "");
    merge.files.MakeDirectory(destinationPath);
    JoinPath(sourcePath, source, entry.name, "\\");
    JoinPath(destinationPath, destination, entry.name, "\\");
    MergeLevel(merge, sourcePath, destinationPath, false);
    return true;
}

// Merges the entries that listing lists; true when every one of them left the source. A listing
// that breaks off leaves the rest of its level waiting, named by its folder.
bool MergeEntries(Merge& merge, const char* source, const char* destination,
                  DirectoryListing& listing, DirectoryEntry& entry) {
    // What happens below a subdirectory concerns that subdirectory's own level only.
    bool everyEntryLeft = true;
    do {
        if (!IsDirectoryItself(entry.name) && !MergeEntry(merge, source, destination, entry)) {
            everyEntryLeft = false;
        }
    } while (listing.Next(entry));
    if (listing.brokeOff()) {
        merge.report.LeftWaiting(source, "", WaitReason::kCallFailed, listing.breakError());
        everyEntryLeft = false;
    }
    return everyEntryLeft;
}

// Merges one level, then removes its source once every entry left it, unless it is the top.
// A level that can't be listed waits whole, named by its folder; only a top that is not there
// at all has nothing to wait.
void MergeLevel(Merge& merge, const char* source, const char* destination, bool top) {
    PathBuffer pattern;
    if (std::strlen(destination) >= kPathBufferSize || !JoinPath(pattern, source, "*", "")) {
        merge.report.LeftWaiting(source, "", WaitReason::kPathTooLong, 0);
        return;
    }
    DirectoryEntry entry;
    bool everyEntryLeft = false;
    {
        DirectoryListing listing(merge.files, pattern, entry);
        if (!listing.isOpen()) {
            const std::uint32_t error = listing.opened().error();
            if (!top || (error != kErrorFileNotFound && error != kErrorPathNotFound)) {
                merge.report.LeftWaiting(source, "", WaitReason::kCallFailed, error);
            }
            return;
        }
        everyEntryLeft = MergeEntries(merge, source, destination, listing, entry);
    }
    if (everyEntryLeft && std::strcmp(source, kPatchSource) != 0) {
        merge.files.RemoveEmptyDirectory(source);
    }
}

} // namespace

void MergePatchDirectory(PatchMerge& merge, const char* source, const char* destination) {
    MergeLevel(merge, source, destination, true);
}
