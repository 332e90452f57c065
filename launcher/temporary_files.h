// The temporary files that putting updates in place makes beside their destinations, and the
// record through which the next start finds those that a kill or a power cut left behind.
//
// Every temporary has a short reserved name in its destination's directory, on the destination's
// volume, so that the rename that finishes it is atomic; a name of at most four bytes fits beside
// any destination path that fits kPathBufferSize. A temporary's name is used only while no file
// has it, and its full path is written to the record in the installation directory before the
// file is made. The record is replaced whole, through the disk, at every change.
//
// The record is input like any other file: a start acts only on the lines that name one of the
// launcher's own temporaries where the launcher makes it, and drops every other line. It walks no
// directory, so a file that merely has a reserved name is never taken for a temporary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_system.h"
#include "run_log.h"

constexpr char kTemporaryRecord[] = ".\\quorvanta-temporaries.txt";
constexpr char kTemporaryRecordUpdate[] = ".\\quorvanta-temporaries.new";
// A file of the patch copied beside its destination, before it takes the destination's name.
constexpr char kCopyTemporaryName[] = "~qvc";

// The launcher's own file, and the two temporaries of its update, all at the installation's top:
// the update is staged beside the running image, which then goes aside for it to take its name.
constexpr char kLauncherImage[] = ".\\quorvanta.exe";
constexpr char kStagedLauncher[] = ".\\~qvn";
constexpr char kAsideLauncher[] = ".\\~qva";
// A launcher update that could not be started after it took the launcher's name, put aside so
// that the old launcher gets its name back.
constexpr char kFailedLauncher[] = ".\\~qvr";
// Where a launcher update waits, and where a staged or failed one goes back to.
constexpr char kWaitingLauncher[] = ".\\patch\\quorvanta.exe";
// Room for the print of a launcher update (its size and a hash of its bytes, as text).
constexpr std::size_t kLauncherPrintSize = 32;

// Writes the directory of destination (up to its last backslash) followed by name into path;
// false, with path empty, when it does not fit.
bool PathBeside(char (&path)[kEntryNameSize], const char* destination, const char* name);

// The file name at the end of path: what follows its last backslash.
const char* FileNameOf(const char* path);

// Whether two file names name the same file, as Windows compares them: without regard to the
// case of ASCII letters, and with trailing dots and blanks dropped.
bool IsSameFileName(const char* name, const char* other);

// Whether name is one of the names the launcher keeps for its temporaries.
bool IsReservedName(const char* name);

// Whether path names a place inside the installation: relative, without a drive, a root, a UNC
// server, a "." or ".." step, a device name or a character that Windows reads specially. A
// leading ".\" is allowed.
bool IsInsideInstallation(const char* path);

// What loading the record found.
enum class RecordState {
    kAbsent,     // no record: nothing was left to finish
    kRead,       // read; its own lines are known, every other line is dropped at the next save
    kUnreadable, // there but can't be read (held, an I/O error): it is left exactly as it is
};

// The record of the temporaries that may exist, kept in memory and written whole at each change.
// It also remembers a backend switch that was asked for and is not complete yet.
class TemporaryFiles {
  public:
    // Room for every entry that one start can have at once: five staged backend files and the
    // five old files they replace, a copy, the staged, the aside and the failed launcher, a
    // pending backend switch and the print of a refused launcher update.
    static constexpr std::size_t kMostEntries = 16;

    explicit TemporaryFiles(FileSystem& files) : files_(files) {}
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // Reads the record's own entries into memory, telling log which lines are not its own. Only
    // the first bytes, as many as the launcher ever writes, are read. Until Load() has run, and
    // after it found the record unreadable, nothing can be recorded.
    RecordState Load(RunLog& log);
    RecordState state() const { return state_; }
    // Why the record could not be read; 0 unless state() is kUnreadable.
    std::uint32_t loadError() const { return loadError_; }
    // Whether entries can be recorded: the record was loaded and is not unreadable.
    bool isUsable() const { return loaded_ && state_ != RecordState::kUnreadable; }

    // Records path as a temporary that may exist from now on: with an empty destination, a start
    // that finds it removes it; otherwise it is complete, and a start finishes its rename to
    // destination. Call it before making the file, and make the file only when it is done.
    FileResult Record(const char* path, const char* destination = "");
    bool IsRecorded(const char* path) const;
    // The destination recorded for path; nullptr when path is not recorded.
    const char* DestinationOf(const char* path) const;
    // The temporary at path is gone: stop recording it.
    FileResult Drop(const char* path);
    // Records path with destination (as Record does) in memory only; Save() writes the change,
    // and no file may be made at path before it has. False, with nothing noted, when path is
    // recorded already or there is no room.
    bool Note(const char* path, const char* destination);
    // Forgets path in memory only; Save() writes the change.
    void Forget(const char* path);
    // Removes the temporary at path and, once no file has its name, forgets it in memory;
    // Save() writes the change.
    FileResult RemoveAndForget(const char* path);
    // Asks a start that finds the complete temporary at path still there to rename it to
    // destination rather than remove it; Save() writes the change.
    void PlaceAtRestart(const char* path, const char* destination);
    // Writes the record as it stands in memory, or removes it when it names nothing. Fails,
    // changing nothing on disk, while the record is not usable.
    FileResult Save();

    // The backend request ("opengl" or "directx") that a start is still to carry out; empty
    // when none is pending.
    const char* PendingSwitch() const;
    // Remembers request as pending, written through at once.
    FileResult RecordPendingSwitch(const char* request);
    // The pending switch is carried out: forgets it in memory; Save() writes the change.
    void ForgetPendingSwitch();

    // The print of the launcher update that a start refused (see self_update.h); empty when
    // none is recorded.
    const char* RefusedLauncher() const;
    // Remembers print as the refused launcher update, written through at once.
    FileResult RecordRefusedLauncher(const char* print);
    // Forgets the refused launcher update in memory; Save() writes the change.
    void ForgetRefusedLauncher();

    // The recorded temporaries' paths, for the start that finishes or removes them: writes up to
    // kMostEntries of them into paths and returns how many.
    std::size_t RecordedPaths(char (&paths)[kMostEntries][kEntryNameSize]) const;

  private:
    struct Entry {
        char path[kEntryNameSize];
        char destination[kEntryNameSize]; // empty: remove at restart
    };

    Entry* Find(const char* path);
    const Entry* Find(const char* path) const;
    FileResult Unusable() const;

    FileSystem& files_;
    Entry entries_[kMostEntries] = {};
    std::size_t count_ = 0;
    bool loaded_ = false;
    RecordState state_ = RecordState::kAbsent;
    std::uint32_t loadError_ = 0;
};
