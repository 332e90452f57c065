#include "patch_merge.h"

#include <cstring>

#include "install_settings.h"
#include "self_update.h"

namespace {

using PathBuffer = char[kPathBufferSize];

// The report of the merge under way. Its levels reach it here rather than through every call;
// outside a reporting merge it hears nothing.
class SilentReport final : public MergeReport {};
SilentReport g_silentReport;
MergeReport* g_report = &g_silentReport;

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
// stays. False when destination keeps its old bytes. The temporary's name is used only while no
// file has it, so whatever is there after a failure is this run's own.
bool CopyIntoPlace(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                   const char* destination) {
    char temporary[kEntryNameSize];
    if (!PathBeside(temporary, destination, kCopyTemporaryName) ||
        files.KindOf(temporary) != PathKind::kNothing || !temporaries.Record(temporary)) {
        return false;
    }
    const bool placed =
        files.CopyNew(source, temporary) && files.MoveReplacing(temporary, destination);
    if (placed || files.RemoveTemporary(temporary)) {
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

// Puts one file in place; false when it stays in the source.
bool PlaceFile(FileSystem& files, TemporaryFiles& temporaries, const char* sourcePath,
               const char* destinationPath) {
    if (files.MoveReplacing(sourcePath, destinationPath)) {
        g_report->FileRenamed();
        return true;
    }
    // Asked only once the rename has failed, as it does onto the running image. The launcher
    // updates itself only under its own name at the installation's top.
    if (files.IsRunningImage(destinationPath)) {
        return IsSameFileName(destinationPath, kLauncherImage) &&
               UpdateRunningLauncher(files, temporaries, sourcePath);
    }
    if (!CopyThenDelete(files, temporaries, sourcePath, destinationPath)) {
        return false;
    }
    g_report->FileCopied();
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
    if (IsBookkeeping(destination, entry.name)) {
        return false;
    }
    PathBuffer sourcePath;
    PathBuffer destinationPath;
    if ((entry.attributes & kFileAttributeDirectory) == 0) {
        const bool fits = JoinPath(sourcePath, source, entry.name, "") &&
                          JoinPath(destinationPath, destination, entry.name, "");
        if (fits && PlaceFile(files, temporaries, sourcePath, destinationPath)) {
            return true;
        }
        g_report->LeftWaiting(fits ? sourcePath : source, fits ? files.LastError() : 0);
        return false;
    }
    // A junction or directory link leads out of the patch tree: moving what lies behind it
    // would delete files elsewhere.
    if ((entry.attributes & kFileAttributeReparsePoint) != 0) {
        g_report->LeftWaiting(JoinPath(sourcePath, source, entry.name, "") ? sourcePath : source,
                              0);
        return false;
    }
    if (MoveDirectoryWhole(files, source, destination, entry.name)) {
        g_report->FolderMoved();
        return true;
    }
    // The level below needs room for its listing pattern, its path followed by "*".
    if (!JoinPath(sourcePath, source, entry.name, "\\*") ||
        !JoinPath(destinationPath, destination, entry.name, "\\")) {
        g_report->LeftWaiting(source, 0);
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

void MergePatchDirectory(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                         const char* destination, MergeReport& report) {
    MergeReport* const outer = g_report;
    g_report = &report;
    MergePatchDirectory(files, temporaries, source, destination);
    g_report = outer;
}

void MergePatchDirectory(FileSystem& files, const char* source, const char* destination) {
    TemporaryFiles temporaries(files);
    MergePatchDirectory(files, temporaries, source, destination);
}
