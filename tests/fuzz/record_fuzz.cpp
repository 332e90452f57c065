// Any bytes as the record of temporaries, read by a start's sweep over a file system on which
// every path exists and every call succeeds, so that each line the sweep trusts is acted on.
// The sweep must never overrun, and may remove or rename only the launcher's own temporaries
// where it makes them, and rename them only to the file that each belongs to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime_files.h"
#include "scripted_launcher_probe.h"
#include "temporary_files.h"
#include "updater.h"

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

// A rename the sweep may make: a staged file or an old runtime file aside onto its own row's
// file, the launcher's image aside and back, or a launcher update back to where it waits in the
// patch.
void CheckRename(const char* source, const char* destination) {
    for (const std::size_t row : {StagedRowOf(source), AsideRowOf(source)}) {
        if (row < kBackendRows && std::strcmp(destination, kBackendFiles[row].destination) == 0) {
            return;
        }
    }
    const bool launcher =
        std::strcmp(source, kStagedLauncher) == 0 && std::strcmp(destination, kLauncherImage) == 0;
    const bool aside =
        std::strcmp(source, kLauncherImage) == 0 && std::strcmp(destination, kAsideLauncher) == 0;
    const bool back =
        std::strcmp(source, kAsideLauncher) == 0 && std::strcmp(destination, kLauncherImage) == 0;
    const bool failedAside =
        std::strcmp(source, kLauncherImage) == 0 && std::strcmp(destination, kFailedLauncher) == 0;
    const bool failedBack =
        std::strcmp(source, kFailedLauncher) == 0 && std::strcmp(destination, kLauncherImage) == 0;
    const bool toPatch =
        (std::strcmp(source, kStagedLauncher) == 0 || std::strcmp(source, kFailedLauncher) == 0) &&
        std::strcmp(destination, kWaitingLauncher) == 0;
    Check(launcher || aside || back || failedAside || failedBack || toPatch,
          "renames a file to a place not its own", source);
}

class EverythingThere : public FileSystem {
  public:
    EverythingThere(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    FileResult OpenListing(const char*, DirectoryEntry&, ListingHandle& listing) override {
        listing = kNoListing;
        return FileResult::Failed(kErrorPathNotFound);
    }
    FileResult NextEntry(ListingHandle, DirectoryEntry&) override {
        return FileResult::Failed(kErrorNoMoreFiles);
    }
    void CloseListing(ListingHandle) override {}
    FileResult MoveReplacing(const char* source, const char* destination) override {
        CheckRename(source, destination);
        return FileResult::Done();
    }
    FileResult MoveNew(const char* source, const char* destination) override {
        CheckRename(source, destination);
        return FileResult::Done();
    }
    // Only a pending backend switch copies, each backend file to its own staged name.
    FileResult CopyNew(const char* source, const char* destination) override {
        const std::size_t row = StagedRowOf(destination);
        Check(row < kBackendRows && (std::strcmp(source, BackendSourceOf(row, "opengl")) == 0 ||
                                     std::strcmp(source, BackendSourceOf(row, "directx")) == 0),
              "copies a file that is not a backend file to its staged name", source);
        return FileResult::Done();
    }
    FileResult ReplaceWholeFile(const char* path, const char* beside, const char*,
                                std::size_t) override {
        Check(IsRecordFile(path) && IsRecordFile(beside), "replaces a file not the record", path);
        return FileResult::Done();
    }
    FileResult ReadFileStart(const char* path, char* bytes, std::size_t capacity, std::size_t& size,
                             bool& whole) override {
        Check(std::strcmp(path, kTemporaryRecord) == 0, "reads a file not the record", path);
        size = size_ < capacity ? size_ : capacity;
        whole = size == size_;
        std::memcpy(bytes, data_, size);
        return FileResult::Done();
    }
    // Every other temporary is there; the launcher is there on odd inputs only, so that both
    // ways of finishing its update are taken.
    PathKind KindOf(const char* path) override {
        if (std::strcmp(path, kLauncherImage) == 0 && size_ % 2 == 0) {
            return PathKind::kNothing;
        }
        return PathKind::kFile;
    }
    FileResult RemoveFile(const char* path) override {
        Check(false, "deletes a file during the sweep", path);
        return FileResult::Failed(kErrorAccessDenied);
    }
    FileResult RemoveTemporary(const char* path) override {
        CheckRemovable(path);
        return FileResult::Done();
    }
    FileResult MakeDirectory(const char* path) override {
        Check(false, "makes a directory during the sweep", path);
        return FileResult::Failed(kErrorAccessDenied);
    }
    FileResult RemoveEmptyDirectory(const char* path) override {
        Check(false, "removes a directory during the sweep", path);
        return FileResult::Failed(kErrorAccessDenied);
    }
    bool IsRunningImage(const char*) override { return false; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EverythingThere files(data, size);
    // The start's recovery runs before the merge, which finds no patch tree here.
    ScriptedLauncherProbe probe(files);
    Updater updater(files, NullRunLog(), LauncherImageRules{}, probe);
    struct Silent final : MergeReport {
    } report;
    updater.MergePatchDirectory(kPatchSource, kPatchDestination, report);
    return 0;
}
