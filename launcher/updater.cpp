/*
 * Coordinates the record of temporaries with the backend switch, the patch merge and the launcher
 * update for one start. Each public step first runs RecoverOnce, which loads the record once,
 * finishes or removes what an earlier start left, and rewrites the record. Nothing is done with
 * temporaries while the record is unreadable. A switch still pending from an earlier start runs
 * before a merge unless a switch was already tried this start. The merge's swapped launcher source
 * and print are kept so that TakeBackLauncherUpdate can undo that swap later.
 */
#include "updater.h"

#include <cstring>

#include "backend_switch.h"
#include "self_update.h"

void Updater::LoadOnce() {
    if (loaded_) {
        return;
    }
    // Set before loading, so an unreadable record is logged once and never read again this start.
    loaded_ = true;
    if (record_.Load(log_) == RecordState::kUnreadable) {
        log_.Line("sweep: the record of temporaries can't be read (error %u): it is left as it "
                  "is, and the updates that need a temporary wait for a later start",
                  record_.loadError());
    }
}

FileResult Updater::KeepRequest(const char* graphicsRequest) {
    LoadOnce();
    // Written through at once; while the record is unreadable this fails with its load error and
    // nothing is kept.
    return record_.RecordPendingSwitch(graphicsRequest);
}

void Updater::RecoverOnce() {
    if (recovered_) {
        return;
    }
    recovered_ = true;
    LoadOnce();
    if (!record_.isUsable()) {
        return;
    }
    // The launcher update is finished first and the staged rows next, so RemoveRecordedCopies sees
    // only what neither claimed. One Save then writes every Forget they made.
    files_.RemoveTemporary(kTemporaryRecordUpdate);
    FinishLauncherUpdate(files_, record_, log_);
    FinishStagedRows(files_, record_, log_);
    RemoveRecordedCopies();
    const FileResult saved = record_.Save();
    if (!saved) {
        log_.Line("sweep: the record of temporaries could not be rewritten (error %u)",
                  saved.error());
    }
}

// The copies of the merge are only ever removed: a kill left them part-made.
void Updater::RemoveRecordedCopies() {
    // The paths are copied out first because RemoveAndForget moves the last entry into the freed
    // slot, so walking the record itself would skip entries.
    char paths[TemporaryFiles::kMostEntries][kEntryNameSize];
    const std::size_t count = record_.RecordedPaths(paths);
    for (std::size_t index = 0; index < count; ++index) {
        const char* path = paths[index];
        // These belong to the launcher and backend steps above, which rename or keep them; any
        // other recorded path is a copy to remove.
        if (IsLauncherUpdateTemporary(path) || StagedRowOf(path) < kBackendRows ||
            AsideRowOf(path) < kBackendRows) {
            continue;
        }
        const FileResult removed = record_.RemoveAndForget(path);
        if (removed) {
            log_.Line("sweep: %s removed", path);
        } else {
            log_.Line("sweep: %s could not be removed (error %u)", path, removed.error());
        }
    }
}

void Updater::CarryOutSwitch(const char* graphicsRequest) {
    switchTried_ = true;
    if (!record_.isUsable()) {
        log_.Line("backend: request \"%s\" not carried out: the record of temporaries can't be "
                  "read, so the switch waits for a later start",
                  graphicsRequest);
        return;
    }
    const SwitchResult result = ::SwitchRenderingBackend(files_, record_, graphicsRequest, log_);
    if (!result.complete) {
        log_.Line("backend: request \"%s\" not carried out yet; a later start tries again",
                  graphicsRequest);
        return;
    }
    // Several rows mean a partial switch that still counts as complete. Zero rows means the
    // request is dropped.
    if (result.rows == kBackendRows) {
        log_.Line("backend: request \"%s\" carried out", graphicsRequest);
    } else if (result.rows > 0) {
        log_.Line("backend: request \"%s\" carried out for %u of %u files, the others kept (see "
                  "above)",
                  graphicsRequest, static_cast<std::uint32_t>(result.rows),
                  static_cast<std::uint32_t>(kBackendRows));
    } else {
        log_.Line("backend: request \"%s\" dropped: none of its files can be put in place (see "
                  "above), so nothing stays pending",
                  graphicsRequest);
    }
    // What the layout decides comes out the same at every start: nothing is left pending.
    if (std::strcmp(record_.PendingSwitch(), graphicsRequest) == 0) {
        // Only the request this call carried out is forgotten; a different pending one stays
        // recorded.
        record_.ForgetPendingSwitch();
        const FileResult saved = record_.Save();
        if (!saved) {
            log_.Line("backend: the record still names the request as pending (error %u); a "
                      "later start switches again to the same files",
                      saved.error());
        }
    }
}

void Updater::SwitchRenderingBackend(const char* graphicsRequest) {
    RecoverOnce();
    CarryOutSwitch(graphicsRequest);
}

void Updater::MergePatchDirectory(const char* source, const char* destination,
                                  MergeReport& report) {
    RecoverOnce();
    // The request is copied out because ForgetPendingSwitch overwrites the entry that
    // PendingSwitch's pointer points into.
    if (!switchTried_ && record_.PendingSwitch()[0] != '\0') {
        char pending[kEntryNameSize];
        std::strcpy(pending, record_.PendingSwitch());
        log_.Line("backend: request \"%s\" of an earlier start is still pending", pending);
        CarryOutSwitch(pending);
    }
    PatchMerge merge{files_, record_, rules_, probe_, report, log_};
    ::MergePatchDirectory(merge, source, destination);
    std::memcpy(swappedLauncherSource_, merge.swappedLauncherSource, sizeof swappedLauncherSource_);
    std::memcpy(swappedLauncherPrint_, merge.launcherPrint, sizeof swappedLauncherPrint_);
    // A refused update is remembered only while the same bytes wait in the patch.
    const char* refused = record_.RefusedLauncher();
    // For example, refused "1024-ab" with a different print in this merge is forgotten. The Save
    // result is not checked, so a failed save leaves it on disk until a later save.
    if (refused[0] != '\0' && std::strcmp(refused, merge.launcherPrint) != 0) {
        record_.ForgetRefusedLauncher();
        record_.Save();
    }
}

bool Updater::TakeBackLauncherUpdate() {
    // An empty source means no launcher was swapped this start, or it was already taken back;
    // clearing it makes a second call return false.
    if (swappedLauncherSource_[0] == '\0') {
        return false;
    }
    if (!::TakeBackLauncherUpdate(files_, record_, swappedLauncherPrint_, log_)) {
        return false;
    }
    swappedLauncherSource_[0] = '\0';
    return true;
}

void Updater::GiveBackLauncherName() {
    // Only after RecoverOnce has run with a usable record; otherwise nothing is done.
    if (recovered_ && record_.isUsable()) {
        ::GiveBackLauncherName(files_, record_, log_);
    }
}
