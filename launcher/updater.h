// The installation's updates for one start, as one unit: it owns the record of temporaries, runs
// the start's recovery once, keeps a backend request until it is carried out, and offers the
// backend switch and the merge of the patch tree (with the launcher's own update).
//
// The recovery runs before anything is put in place: it finishes what a kill or a passing
// obstacle left undone (a staged launcher swapped in, a switch's recorded renames), removes the
// other recorded temporaries, and keeps in the record only those that may still exist. A record
// that can't be read is left exactly as it is, and this start makes no temporary: the updates
// that need one wait for a later start.
#pragma once

#include "file_system.h"
#include "install_settings.h"
#include "launcher_image.h"
#include "launcher_probe.h"
#include "patch_merge.h"
#include "run_log.h"
#include "temporary_files.h"

class Updater final : public RequestKeeper {
  public:
    // rules say what a launcher update must be on this Windows to take the launcher's name, and
    // probe starts it once to prove that it starts.
    Updater(FileSystem& files, RunLog& log, const LauncherImageRules& rules, LauncherProbe& probe)
        : files_(files), log_(log), rules_(rules), probe_(probe), record_(files) {}
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Notes graphicsRequest as the pending switch in the record, before the settings stop naming
    // it; it stays pending until a switch to it completes or another request replaces it.
    FileResult KeepRequest(const char* graphicsRequest) override;

    // Puts the backend that graphicsRequest names in force, all of its rows or none (see
    // backend_switch.h), after the recovery.
    void SwitchRenderingBackend(const char* graphicsRequest);

    // Merges the patch tree at source into destination, telling report what becomes of each
    // entry, after the recovery; a switch that an earlier start left pending, and that no request
    // of this start took up, is carried out first.
    void MergePatchDirectory(const char* source, const char* destination, MergeReport& report);

    // The new launcher that this start's merge swapped in could not be started: the old one,
    // this run's own, takes its name back, the update waits in the patch again and later starts
    // refuse it. False when this start swapped nothing in, or the names can't be given back.
    bool TakeBackLauncherUpdate();

    // Once more before the run ends: an old launcher kept aside because its name was taken gets
    // its name back if the name is free by now.
    void GiveBackLauncherName();

  private:
    void LoadOnce();
    void RecoverOnce();
    void RemoveRecordedCopies();
    void CarryOutSwitch(const char* graphicsRequest);

    FileSystem& files_;
    RunLog& log_;
    LauncherImageRules rules_;
    LauncherProbe& probe_;
    TemporaryFiles record_;
    // Where the launcher's own update came from, and its print, once this start swapped it in.
    char swappedLauncherSource_[kPathBufferSize] = {};
    char swappedLauncherPrint_[kLauncherPrintSize] = {};
    bool loaded_ = false;
    bool recovered_ = false;
    bool switchTried_ = false;
};
