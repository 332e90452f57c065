// The patch merge's part of the run log: a few lines of totals, and one line per file or folder
// left waiting, up to a limit.
#pragma once

#include <cstdint>

#include "patch_merge.h"
#include "run_log.h"

// Beyond this many, the files and folders left waiting are counted, not listed.
constexpr std::uint32_t kMostWaitingLines = 100;

class MergeLog final : public MergeReport {
  public:
    explicit MergeLog(RunLog& log) : log_(log) {}

    void FileRenamed() override { ++renamed_; }
    void FileCopied() override { ++copied_; }
    void FolderMoved() override { ++foldersMoved_; }
    void LeftWaiting(const char* path, std::uint32_t error) override;
    // Writes the totals once the merge is over.
    void Finish();

  private:
    RunLog& log_;
    std::uint32_t renamed_ = 0;
    std::uint32_t copied_ = 0;
    std::uint32_t foldersMoved_ = 0;
    std::uint32_t waiting_ = 0;
};
