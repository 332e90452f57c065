// Any bytes as the record of temporaries, read by a start's sweep over a file system on which
// every path exists and every call succeeds, so that each line the sweep trusts is acted on.
// The sweep must never overrun, and may remove or rename only the launcher's own temporaries
// where it makes them, and rename them only to the file that each belongs to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend_switch.h"
#include "temporary_files.h"

namespace {

void Check(bool condition, const char* what, const char* path) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s: %s\n", what, path);
        std::abort();
    }
}

bool IsRecordFile(const char* path) {
    return std::strcmp(path, kTemporaryRecord) == 0 ||
           std::strcmp(path, kTemporaryRecordUpdate) == 0;
}

// A path the sweep may remove: one of the launcher's own temporaries, inside the installation.
void CheckRemovable(const char* path) {
    if (IsRecordFile(path)) {
        return;
    }
    Check(IsReservedName(FileNameOf(path)), "removes a file without a reserved name", path);
    Check(IsInsideInstallation(path), "removes a file outside the installation", path);
}

// A rename the sweep may make: a staged file onto its own destination, or the launcher's image
// aside and back.
void CheckRename(const char* source, const char* destination) {
    if (IsBackendStaging(source, destination) && destination[0] != '\0') {
        return;
    }
    const bool launcher =
        std::strcmp(source, kStagedLauncher) == 0 && std::strcmp(destination, kLauncherImage) == 0;
    const bool aside =
        std::strcmp(source, kLauncherImage) == 0 && std::strcmp(destination, kAsideLauncher) == 0;
    const bool back =
        std::strcmp(source, kAsideLauncher) == 0 && std::strcmp(destination, kLauncherImage) == 0;
    Check(launcher || aside || back, "renames a file to a place not its own", source);
}

class EverythingThere : public FileSystem {
  public:
    EverythingThere(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    ListingHandle OpenListing(const char*, DirectoryEntry&) override { return kNoListing; }
    bool NextEntry(ListingHandle, DirectoryEntry&) override { return false; }
    void CloseListing(ListingHandle) override {}
    bool MoveReplacing(const char* source, const char* destination) override {
        CheckRename(source, destination);
        return true;
    }
    bool MoveNew(const char* source, const char* destination) override {
        CheckRename(source, destination);
        return true;
    }
    bool CopyNew(const char* source, const char*) override {
        Check(false, "copies during the sweep", source);
        return false;
    }
    bool ReplaceWholeFile(const char* path, const char* beside, const char*, std::size_t) override {
        Check(IsRecordFile(path) && IsRecordFile(beside), "replaces a file not the record", path);
        return true;
    }
    bool ReadWholeFile(const char* path, char* bytes, std::size_t capacity,
                       std::size_t& size) override {
        Check(std::strcmp(path, kTemporaryRecord) == 0, "reads a file not the record", path);
        if (size_ > capacity) {
            return false;
        }
        std::memcpy(bytes, data_, size_);
        size = size_;
        return true;
    }
    // Every other temporary is there; the launcher is there on odd inputs only, so that both
    // ways of finishing its update are taken.
    PathKind KindOf(const char* path) override {
        if (std::strcmp(path, kLauncherImage) == 0 && size_ % 2 == 0) {
            return PathKind::kNothing;
        }
        return PathKind::kFile;
    }
    bool RemoveFile(const char* path) override {
        Check(false, "deletes a file during the sweep", path);
        return false;
    }
    bool RemoveTemporary(const char* path) override {
        CheckRemovable(path);
        return true;
    }
    bool MakeDirectory(const char* path) override {
        Check(false, "makes a directory during the sweep", path);
        return false;
    }
    bool RemoveEmptyDirectory(const char* path) override {
        Check(false, "removes a directory during the sweep", path);
        return false;
    }
    bool IsRunningImage(const char*) override { return false; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EverythingThere files(data, size);
    TemporaryFiles temporaries(files);
    temporaries.SweepLeftovers();
    return 0;
}
