// The launcher's file operations on the Windows file calls, in their ANSI forms.
#pragma once

#include "file_system.h"

class Win32FileSystem : public FileSystem {
  public:
    FileResult OpenListing(const char* pattern, DirectoryEntry& entry,
                           ListingHandle& listing) override;
    FileResult NextEntry(ListingHandle listing, DirectoryEntry& entry) override;
    void CloseListing(ListingHandle listing) override;
    FileResult MoveReplacing(const char* source, const char* destination) override;
    FileResult MoveNew(const char* source, const char* destination) override;
    FileResult CopyNew(const char* source, const char* destination) override;
    FileResult ReplaceWholeFile(const char* path, const char* beside, const char* bytes,
                                std::size_t size) override;
    FileResult ReadFileStart(const char* path, char* bytes, std::size_t capacity, std::size_t& size,
                             bool& whole) override;
    PathKind KindOf(const char* path) override;
    FileResult RemoveFile(const char* path) override;
    FileResult RemoveTemporary(const char* path) override;
    FileResult MakeDirectory(const char* path) override;
    FileResult RemoveEmptyDirectory(const char* path) override;
    // Compares the full forms of path and of this process's executable, as Windows compares
    // names: without regard to case.
    bool IsRunningImage(const char* path) override;
};
