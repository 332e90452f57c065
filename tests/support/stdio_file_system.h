// The working directory's real files through the C library, for native test programs: the calls
// that reading and rewriting the settings need (a small file replaced whole, a temporary
// removed, a file read or looked at). Everything else fails.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "file_system.h"

class StdioFileSystem : public FileSystem {
  public:
    ListingHandle OpenListing(const char*, DirectoryEntry&) override { return kNoListing; }
    bool NextEntry(ListingHandle, DirectoryEntry&) override { return false; }
    void CloseListing(ListingHandle) override {}
    bool MoveReplacing(const char*, const char*) override { return false; }
    bool MoveNew(const char*, const char*) override { return false; }
    bool CopyNew(const char*, const char*) override { return false; }

    bool ReplaceWholeFile(const char* path, const char* beside, const char* bytes,
                          std::size_t size) override {
        std::FILE* file = std::fopen(beside, "wb");
        if (file == nullptr) {
            return false;
        }
        const bool written = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
        if (std::fclose(file) == 0 && written && std::rename(beside, path) == 0) {
            return true;
        }
        std::remove(beside);
        return false;
    }

    bool ReadWholeFile(const char* path, char* bytes, std::size_t capacity,
                       std::size_t& size) override {
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) {
            return false;
        }
        size = std::fread(bytes, 1, capacity, file);
        const bool whole = std::fgetc(file) == EOF;
        std::fclose(file);
        return whole;
    }

    PathKind KindOf(const char* path) override {
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (status.type() == std::filesystem::file_type::not_found) {
            return PathKind::kNothing;
        }
        if (error) {
            return PathKind::kUnknown;
        }
        return std::filesystem::is_directory(status) ? PathKind::kDirectory : PathKind::kFile;
    }

    bool RemoveFile(const char* path) override { return std::remove(path) == 0; }
    bool RemoveTemporary(const char* path) override {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            return false;
        }
        return std::remove(path) == 0 || errno == ENOENT;
    }
    bool MakeDirectory(const char*) override { return false; }
    bool RemoveEmptyDirectory(const char*) override { return false; }
    bool IsRunningImage(const char*) override { return false; }
};
