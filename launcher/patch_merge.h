// Moves the update files waiting in a patch tree into the installation directory.
#pragma once

#include <cstdint>

#include "file_system.h"
#include "launcher_image.h"
#include "launcher_probe.h"
#include "run_log.h"
#include "temporary_files.h"

// Where the launcher finds its updates, and where they go.
constexpr char kPatchSource[] = ".\\patch\\";
constexpr char kPatchDestination[] = ".\\";

// Why an entry stays in the source.
enum class WaitReason {
    kCallFailed,         // a file call failed, with its error
    kSourceBlocked,      // the file in the patch could not be read, with the error
    kDestinationBlocked, // its place in the installation could not be written, with the error
    kPathTooLong,        // its path, or one below it, would be longer than 255 bytes
    kDirectoryLink,      // a junction or directory link, whose target is never moved
    kTemporaryTaken,     // the name its copy needs beside the destination has a file not ours
    kLauncherUpdateWaits // the launcher's own update, which logs why itself
};

// What a merge tells about its work as it goes, for the run log. An entry is named by the
// folder it is in, as the merge reached it, followed by its own name, so that a path longer than
// the merge's buffers is named whole.
class MergeReport {
  public:
    virtual void FileRenamed() {}
    virtual void FileCopied() {}
    // A file copied into place whose source could not be deleted: it is in both places.
    virtual void SourceKept(const char* /*folder*/, const char* /*name*/, std::uint32_t /*error*/) {
    }
    // A folder moved whole by one rename, its destination not existing before.
    virtual void FolderMoved() {}
    // A file or folder of the launcher's own bookkeeping, which never comes in: it stays in the
    // source, untouched.
    virtual void BookkeepingKept() {}
    // A file or folder that stays in the source for a later run; error is that of the call that
    // failed, for kCallFailed only. A folder whose level can't be listed is named by its path
    // ending in a backslash, with an empty name.
    virtual void LeftWaiting(const char* /*folder*/, const char* /*name*/, WaitReason /*reason*/,
                             std::uint32_t /*error*/) {}

  protected:
    ~MergeReport() = default;
};

// Moves every file below source to the same relative place below destination, creating the
// directories it needs there, and removes each source subdirectory that it has emptied. Both
// paths end in a backslash. A file that can't be put in place stays where it is, and so does its
// directory, so it is tried again at the next start; the top directory ".\patch\" always stays.
// Entries that would need a path longer than 255 bytes, and directories that are reparse points
// (junctions, directory links), are left where they are and keep their directory too.
//
// A subdirectory whose destination does not exist yet is moved whole, by one rename: what it
// holds arrives as it is (links inside as links, however long the paths below it), all at once
// or not at all. Only where that rename fails (the destination exists, another volume, a file
// inside held open) is it merged file by file as below.
//
// Each file is put in place by one rename over its destination. Where the rename fails (another
// volume, a source held open without delete sharing), it is copied beside the destination and
// renamed over it, and its source is then deleted; a destination holds its old bytes or the new
// ones, never part of them. An entry that would take the launcher's own name at the top (a file
// or a folder, however this launcher was started) goes only through the gate of self_update.h.
// The launcher's own bookkeeping (reserved names anywhere; the record, its update and the
// settings rewrite's temporary at the top) never comes in: it stays in the source.
//
// The merge tells report what becomes of each entry, and log what the launcher's own update does.
struct PatchMerge {
    FileSystem& files;
    TemporaryFiles& temporaries;
    // What a launcher update must be to take the launcher's name.
    const LauncherImageRules& rules;
    // How a launcher update is started for its probe.
    LauncherProbe& probe;
    MergeReport& report;
    RunLog& log;
    // Where the launcher's own update came from, once it was swapped in; empty until then.
    char swappedLauncherSource[kPathBufferSize] = {};
    // The print of the launcher update that passed the check of its bytes; empty when none did.
    char launcherPrint[kLauncherPrintSize] = {};
};

void MergePatchDirectory(PatchMerge& merge, const char* source, const char* destination);
