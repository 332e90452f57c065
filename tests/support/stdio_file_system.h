// The working directory's real files through the C library, for native test programs: the calls
// that reading and rewriting the settings need (a small file replaced whole, a temporary
// removed, a file read or looked at). Everything else fails.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "file_system.h"

// Only whole-file replacement, reading the start of a file, asking a path's kind and removing
// files reach the C library or std::filesystem; the listing, move, copy and directory calls return
// the not-supported code or, for NextEntry, no more files, so code that needs them takes its
// failure path.
class StdioFileSystem : public FileSystem {
  public:
    // The handle is set to kNoListing before the failure, so the caller never holds an unset
    // value.
    FileResult OpenListing(const char*, DirectoryEntry&, ListingHandle& listing) override {
        listing = kNoListing;
        return Unsupported();
    }
    FileResult NextEntry(ListingHandle, DirectoryEntry&) override {
        return FileResult::Failed(kErrorNoMoreFiles);
    }
    void CloseListing(ListingHandle) override {}
    FileResult MoveReplacing(const char*, const char*) override { return Unsupported(); }
    FileResult MoveNew(const char*, const char*) override { return Unsupported(); }
    FileResult CopyNew(const char*, const char*) override { return Unsupported(); }

    FileResult ReplaceWholeFile(const char* path, const char* beside, const char* bytes,
                                std::size_t size) override {
        // The bytes go to beside first and are renamed over path only after the write, flush and
        // close all succeed, so path is never left half written by this call.
        std::FILE* file = std::fopen(beside, "wb");
        if (file == nullptr) {
            return Failed();
        }
        // fflush makes write errors still held in the stream's buffer show up here rather than
        // being lost.
        const bool written = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
        // fclose runs whether or not the write worked, so the FILE is always released; the
        // short-circuit keeps rename from running after a failed close or write.
        if (std::fclose(file) == 0 && written && std::rename(beside, path) == 0) {
            return FileResult::Done();
        }
        // errno is read before remove, which may change it.
        const FileResult failure = Failed();
        std::remove(beside);
        return failure;
    }

    // size is what fit in capacity; whole is true only when one more fgetc finds the end, so a
    // 10-byte file gives size 10 and whole true with capacity 10, but size 4 and whole false with
    // capacity 4.
    FileResult ReadFileStart(const char* path, char* bytes, std::size_t capacity, std::size_t& size,
                             bool& whole) override {
        size = 0;
        whole = false;
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) {
            return Failed();
        }
        size = std::fread(bytes, 1, capacity, file);
        whole = std::fgetc(file) == EOF;
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        // A read error drops the partial bytes and reports access denied.
        if (failed) {
            size = 0;
            return FileResult::Failed(kErrorAccessDenied);
        }
        return FileResult::Done();
    }

    PathKind KindOf(const char* path) override {
        std::error_code error;
        // The error_code overload does not throw; not_found is tested before error because a
        // missing path sets both.
        const auto status = std::filesystem::status(path, error);
        if (status.type() == std::filesystem::file_type::not_found) {
            return PathKind::kNothing;
        }
        if (error) {
            return PathKind::kUnknown;
        }
        // Anything that exists and is not a directory counts as a file.
        return std::filesystem::is_directory(status) ? PathKind::kDirectory : PathKind::kFile;
    }

    FileResult RemoveFile(const char* path) override {
        return std::remove(path) == 0 ? FileResult::Done() : Failed();
    }
    // A directory is refused, and a file that is already gone counts as removed, so removing twice
    // succeeds.
    FileResult RemoveTemporary(const char* path) override {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            return FileResult::Failed(kErrorAccessDenied);
        }
        return std::remove(path) == 0 || errno == ENOENT ? FileResult::Done() : Failed();
    }
    FileResult MakeDirectory(const char*) override { return Unsupported(); }
    FileResult RemoveEmptyDirectory(const char*) override { return Unsupported(); }
    bool IsRunningImage(const char*) override { return false; }

  private:
    static constexpr std::uint32_t kErrorNotSupported = 50;

    // The C library's error as the nearest Windows error, for the calls the settings make.
    static FileResult Failed() {
        // Reads errno, so it must be called straight after the failing C call.
        switch (errno) {
        case ENOENT:
            return FileResult::Failed(kErrorFileNotFound);
        case ENOTDIR:
            return FileResult::Failed(kErrorPathNotFound);
        default:
            return FileResult::Failed(kErrorAccessDenied);
        }
    }
    static FileResult Unsupported() { return FileResult::Failed(kErrorNotSupported); }
};
