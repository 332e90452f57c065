// The patch merge's part of the run log: a few lines of totals, and one line per file or folder
// left in the patch, up to a limit.
#pragma once

#include <cstdint>

#include "patch_merge.h"
#include "run_log.h"

// Beyond this many, the files and folders left in the patch are counted, not listed.
constexpr std::uint32_t kMostWaitingLines = 100;

class MergeLog final : public MergeReport {
  public:
    explicit MergeLog(RunLog& log) : log_(log) {}

    void FileRenamed() override { ++renamed_; }
    void FileCopied() override { ++copied_; }
    void SourceKept(const char* folder, const char* name, std::uint32_t error) override;
    void FolderMoved() override { ++foldersMoved_; }
    void BookkeepingKept() override { ++bookkeepingKept_; }
    void LeftWaiting(const char* folder, const char* name, WaitReason reason,
                     std::uint32_t error) override;
    // Writes the totals once the merge is over.
    void Finish();

  private:
    // Whether one more entry left in the patch still gets a line of its own.
    bool Listed();

    RunLog& log_;
    std::uint32_t renamed_ = 0;
    std::uint32_t copied_ = 0;
    std::uint32_t sourcesKept_ = 0;
    std::uint32_t foldersMoved_ = 0;
    std::uint32_t waiting_ = 0;
    std::uint32_t bookkeepingKept_ = 0;
};
