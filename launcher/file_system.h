// The few file operations that the backend switch and the patch merge need. The running launcher
// realises them with the Windows file calls; tests use an in-memory tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows_errors.h"

// Attribute bits of a listed entry, as the Windows file system reports them.
constexpr std::uint32_t kFileAttributeDirectory = 0x10;
constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;

// Every path that the launcher builds from the names it lists: at most 255 bytes and the
// terminator.
constexpr std::size_t kPathBufferSize = 256;
// Room for a listed name, and for a temporary's path beside a destination that fits
// kPathBufferSize: the platform's longest path and its terminator.
constexpr std::size_t kEntryNameSize = 260;

struct DirectoryEntry {
    char name[kEntryNameSize];
    std::uint32_t attributes;
};

// What became of one file call: done, or failed with the Windows error that the call itself set.
// It converts to true only when done, so a result can stand in a condition; the error travels
// with it to whatever reports the failure.
class FileResult {
  public:
    static FileResult Done() { return FileResult(true, 0); }
    static FileResult Failed(std::uint32_t error) { return FileResult(false, error); }

    bool done() const { return done_; }
    // The Windows error of the failed call; 0 when the call was done.
    std::uint32_t error() const { return error_; }
    explicit operator bool() const { return done_; }

  private:
    FileResult(bool done, std::uint32_t error) : done_(done), error_(error) {}

    bool done_;
    std::uint32_t error_;
};

// What a path names, as far as the file system can tell.
enum class PathKind { kNothing, kFile, kDirectory, kUnknown };

// An open directory listing; kNoListing when a directory could not be listed.
using ListingHandle = void*;
constexpr ListingHandle kNoListing = nullptr;

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens a listing of the directory that pattern names (the directory's path followed by "*"),
    // sets listing and writes its first entry into entry. The listing yields every entry, "." and
    // ".." included. Fails, with listing kNoListing, when the directory can't be listed. Callers
    // hold a listing through DirectoryListing below.
    virtual FileResult OpenListing(const char* pattern, DirectoryEntry& entry,
                                   ListingHandle& listing) = 0;
    // Writes the listing's next entry into entry. Fails with kErrorNoMoreFiles when none is left,
    // and with another error where the listing breaks off before its end.
    virtual FileResult NextEntry(ListingHandle listing, DirectoryEntry& entry) = 0;
    virtual void CloseListing(ListingHandle listing) = 0;

    // Renames the file source to destination on the same volume, replacing a file that is there
    // already, in one step: afterwards destination holds either its old or source's bytes. Fails
    // across volumes (nothing is copied), onto a file in use, read-only or a directory, and when
    // source is held open without delete sharing.
    virtual FileResult MoveReplacing(const char* source, const char* destination) = 0;
    // Renames the file source to destination, which must not exist yet. A directory is moved
    // too, whole, with everything below it as it is (links inside stay links): one rename on the
    // same volume. Fails when destination exists (a file or a directory), its parent is missing,
    // across volumes (nothing is copied), and, on Windows, while a file inside is held open.
    virtual FileResult MoveNew(const char* source, const char* destination) = 0;
    // Copies the whole file source to destination, which must not exist yet, and has the copy
    // reach the disk: an existing file of that name is never touched, and a copy that fails
    // part-way leaves no file behind.
    virtual FileResult CopyNew(const char* source, const char* destination) = 0;
    // Replaces the small file at path whole: writes bytes to beside, a name of the launcher's
    // own in the same directory, has them reach the disk, then renames beside over path with
    // the rename itself written through. Whatever stops the run or the machine, path holds its
    // old bytes or all of the new ones. On failure path is as it was and beside is removed.
    virtual FileResult ReplaceWholeFile(const char* path, const char* beside, const char* bytes,
                                        std::size_t size) = 0;
    // Reads the start of the file at path, up to capacity bytes, into bytes: size tells how many
    // were read, and whole whether they are the whole file. Fails when it can't be read (with
    // kErrorFileNotFound or kErrorPathNotFound when there is no such file).
    virtual FileResult ReadFileStart(const char* path, char* bytes, std::size_t capacity,
                                     std::size_t& size, bool& whole) = 0;
    // What path names now; kUnknown when that can't be told (access refused, say), which
    // callers take as "something may be there".
    virtual PathKind KindOf(const char* path) = 0;
    virtual FileResult RemoveFile(const char* path) = 0;
    // Removes a file the launcher made, read-only or not; done once no file of that name is
    // there, also when there was none. Fails while the file is in use.
    virtual FileResult RemoveTemporary(const char* path) = 0;
    // Creates one directory; fails when something of that name exists already.
    virtual FileResult MakeDirectory(const char* path) = 0;
    // Removes a directory only if it is empty.
    virtual FileResult RemoveEmptyDirectory(const char* path) = 0;
    // Whether path names the executable file of this running launcher.
    virtual bool IsRunningImage(const char* path) = 0;
};

// Holds an open listing and closes it when it goes; move-only.
class DirectoryListing {
  public:
    // Opens the listing of pattern and writes its first entry into entry; see isOpen().
    DirectoryListing(FileSystem& files, const char* pattern, DirectoryEntry& entry)
        : files_(&files), opened_(files.OpenListing(pattern, entry, handle_)) {}
    ~DirectoryListing() {
        if (handle_ != kNoListing) {
            files_->CloseListing(handle_);
        }
    }
    DirectoryListing(DirectoryListing&& other) noexcept
        : files_(other.files_), handle_(other.handle_), opened_(other.opened_) {
        other.handle_ = kNoListing;
    }
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    DirectoryListing& operator=(DirectoryListing&&) = delete;

    bool isOpen() const { return handle_ != kNoListing; }
    // How the opening went: the error when the directory could not be listed.
    FileResult opened() const { return opened_; }
    // Writes the next entry into entry; false when none is left or the listing broke off.
    bool Next(DirectoryEntry& entry) {
        if (handle_ == kNoListing) {
            return false;
        }
        next_ = files_->NextEntry(handle_, entry);
        return static_cast<bool>(next_);
    }
    // Once Next has returned false: whether the listing broke off before its end, with the error
    // of the call that failed.
    bool brokeOff() const { return !next_ && next_.error() != kErrorNoMoreFiles; }
    std::uint32_t breakError() const { return next_.error(); }

  private:
    FileSystem* files_;
    ListingHandle handle_ = kNoListing;
    FileResult opened_;
    FileResult next_ = FileResult::Done();
};
