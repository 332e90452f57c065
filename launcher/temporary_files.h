// The temporary files that putting updates in place makes beside their destinations, and the
// record through which the next start finds those that a kill or a power cut left behind.
//
// Every temporary has a short reserved name in its destination's directory, on the destination's
// volume, so that the rename that finishes it is atomic; a name of at most four bytes fits beside
// any destination path that fits kPathBufferSize. Before a temporary is made, its full path is
// written to the record in the installation directory, which every start reads anyway; the
// record is rewritten beside itself and renamed into place. A start removes what the record
// names and nothing else: it walks no directory, and a file that merely has a reserved name is
// never taken for a temporary, nor is a temporary ever in the patch tree to be merged.
#pragma once

#include <cstddef>

#include "file_system.h"

constexpr char kTemporaryRecord[] = ".\\quorvanta-temporaries.txt";
constexpr char kTemporaryRecordUpdate[] = ".\\quorvanta-temporaries.new";
// A file of the patch copied beside its destination, before it takes the destination's name.
constexpr char kCopyTemporaryName[] = "~qvc";
// The running launcher's own image, renamed aside so that its update can take its name.
constexpr char kAsideName[] = "~qva";

// Writes the directory of destination (up to its last backslash) followed by name into path;
// false, with path empty, when it does not fit.
bool PathBeside(char (&path)[kEntryNameSize], const char* destination, const char* name);

class TemporaryFiles {
  public:
    static constexpr std::size_t kMostEntries = 8;

    explicit TemporaryFiles(FileSystem& files) : files_(files) {}
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // Records path as a temporary that may exist from now on. Call it before making the file,
    // and make the file only when it returns true.
    bool Record(const char* path);
    // The temporary at path is gone, or is not the launcher's: stop recording it.
    void Drop(const char* path);
    // Forgets path in memory only; Save() writes the change.
    void Forget(const char* path);
    // Asks a start that finds the complete temporary at path still there to rename it to
    // destination rather than remove it; Save() writes the change.
    void PlaceAtRestart(const char* path, const char* destination);
    // Writes the record as it stands in memory, or removes it when it names nothing.
    bool Save();

    // Run once at start, before anything is put in place: completes each recorded rename that
    // was cut short, removes every recorded temporary, and keeps in the record only those that
    // can't be removed yet (the aside image of a launcher that still runs).
    void SweepLeftovers();

  private:
    struct Entry {
        char path[kEntryNameSize];
        char destination[kEntryNameSize]; // empty: remove at restart
    };

    Entry* Find(const char* path);
    void ReadRecord();

    FileSystem& files_;
    Entry entries_[kMostEntries] = {};
    std::size_t count_ = 0;
};
