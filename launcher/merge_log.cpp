/*
 * Turns the merge's reports into run log lines. Each report raises a counter. Files left waiting
 * and sources kept in the patch share one limit of listed lines. Finish writes the count past that
 * limit, the bookkeeping count and the totals, so it comes after the last report.
 */
#include "merge_log.h"

bool MergeLog::Listed() {
    // Callers raise their counter before asking, so with a limit of 100 the hundredth entry still
    // gets a line and the 101st does not.
    return waiting_ + sourcesKept_ <= kMostWaitingLines;
}

void MergeLog::SourceKept(const char* folder, const char* name, std::uint32_t error) {
    // Counted first, so this entry itself counts toward the shared limit.
    ++sourcesKept_;
    if (Listed()) {
        log_.Line("merge: copied into place but still in the patch, as deleting it failed: %s%s "
                  "(error %u)",
                  folder, name, error);
    }
}

void MergeLog::LeftWaiting(const char* folder, const char* name, WaitReason reason,
                           std::uint32_t error) {
    // Counted even when not listed, so the totals and the overflow line in Finish include it.
    ++waiting_;
    if (!Listed()) {
        return;
    }
    switch (reason) {
    case WaitReason::kCallFailed:
        log_.Line("merge: left waiting: %s%s (error %u)", folder, name, error);
        break;
    case WaitReason::kSourceBlocked:
        log_.Line("merge: left waiting: %s%s (error %u: the file in the patch could not be read; "
                  "the next start tries again)",
                  folder, name, error);
        break;
    case WaitReason::kDestinationBlocked:
        log_.Line("merge: left waiting: %s%s (error %u: its place in the installation could not be "
                  "written; the next start tries again)",
                  folder, name, error);
        break;
    case WaitReason::kPathTooLong:
        log_.Line("merge: left waiting: %s%s (a path longer than 255 bytes)", folder, name);
        break;
    case WaitReason::kDirectoryLink:
        log_.Line("merge: left waiting: %s%s (a junction or directory link)", folder, name);
        break;
    case WaitReason::kTemporaryTaken:
        log_.Line("merge: left waiting: %s%s (a file not the launcher's has the name of its copy)",
                  folder, name);
        break;
    case WaitReason::kLauncherUpdateWaits:
        log_.Line("merge: left waiting: %s%s (the launcher's own update, see above)", folder, name);
        break;
    }
}

void MergeLog::Finish() {
    // Example: 90 left waiting and 15 sources kept make 105 named entries; 100 were listed, so the
    // line reports 5 more.
    const std::uint32_t named = waiting_ + sourcesKept_;
    if (named > kMostWaitingLines) {
        log_.Line("merge: %u more left waiting, not listed", named - kMostWaitingLines);
    }
    if (bookkeepingKept_ != 0) {
        log_.Line("merge: %u of the launcher's own files kept in the patch, as an update never "
                  "brings them in",
                  bookkeepingKept_);
    }
    // A kept source is reported after its copy succeeds, so sourcesKept_ is part of copied_; the
    // longer line shows that part only when it is nonzero.
    if (sourcesKept_ == 0) {
        log_.Line("merge: %u files moved by rename, %u by copy, %u folders moved whole, %u left "
                  "waiting",
                  renamed_, copied_, foldersMoved_, waiting_);
    } else {
        log_.Line("merge: %u files moved by rename, %u by copy (%u of them also still in the "
                  "patch), %u folders moved whole, %u left waiting",
                  renamed_, copied_, sourcesKept_, foldersMoved_, waiting_);
    }
}
