// The launcher's file operations on the Windows file calls, in their ANSI forms.
#pragma once

#include "file_system.h"

class Win32FileSystem : public FileSystem {
  public:
    ListingHandle OpenListing(const char* pattern, DirectoryEntry& entry) override;
    bool NextEntry(ListingHandle listing, DirectoryEntry& entry) override;
    void CloseListing(ListingHandle listing) override;
    bool MoveReplacing(const char* source, const char* destination) override;
    bool MoveNew(const char* source, const char* destination) override;
    bool CopyNew(const char* source, const char* destination) override;
    bool ReplaceWholeFile(const char* path, const char* beside, const char* bytes,
                          std::size_t size) override;
    bool ReadWholeFile(const char* path, char* bytes, std::size_t capacity,
                       std::size_t& size) override;
    PathKind KindOf(const char* path) override;
    bool RemoveFile(const char* path) override;
    bool RemoveTemporary(const char* path) override;
    bool MakeDirectory(const char* path) override;
    bool RemoveEmptyDirectory(const char* path) override;
    // Compares the full forms of path and of this process's executable, as Windows compares
    // names: without regard to case.
    bool IsRunningImage(const char* path) override;
    // The error of the latest call above that returned false.
    std::uint32_t LastError() override;

  private:
    // Notes the thread's last error when done is false; yields done.
    bool Noted(bool done);
    bool CopyWhole(const char* source, const char* destination);
    bool WriteWholeFile(const char* path, const char* beside, const char* bytes, std::size_t size);
    bool ReadWhole(const char* path, char* bytes, std::size_t capacity, std::size_t& size);
    // Removes a temporary after a failure, leaving the failure's error as the thread's last.
    void RemoveKeepingError(const char* path);

    std::uint32_t lastError_ = 0;
};
