#include "merge_log.h"

void MergeLog::LeftWaiting(const char* path, std::uint32_t error) {
    if (++waiting_ <= kMostWaitingLines) {
        log_.Line("merge: left waiting: %s (error %u)", path, error);
    }
}

void MergeLog::Finish() {
    if (waiting_ > kMostWaitingLines) {
        log_.Line("merge: %u more left waiting, not listed", waiting_ - kMostWaitingLines);
    }
    log_.Line("merge: %u files moved by rename, %u by copy, %u folders moved whole, %u left "
              "waiting",
              renamed_, copied_, foldersMoved_, waiting_);
}
