#include "self_update.h"

#include <cstring>

namespace {

bool IsFree(FileSystem& files, const char* path) {
    return files.KindOf(path) == PathKind::kNothing;
}

// Whether the record names path with destination as the rename to finish.
bool IsRecordedTo(const TemporaryFiles& temporaries, const char* path, const char* destination) {
    const char* recorded = temporaries.DestinationOf(path);
    return recorded != nullptr && std::strcmp(recorded, destination) == 0;
}

// Writes value as "0x" and eight hexadecimal digits into text.
void HexText(std::uint32_t value, char (&text)[12]) {
    text[0] = '0';
    text[1] = 'x';
    for (int digit = 0; digit < 8; ++digit) {
        text[2 + digit] = "0123456789ABCDEF"[(value >> (28 - 4 * digit)) & 0xF];
    }
    text[10] = '\0';
}

// Writes value in decimal at text and returns the end of the digits.
char* DecimalText(std::uint32_t value, char* text) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *text++ = digits[--count];
    }
    return text;
}

// The print of an update: its size in decimal, '-', and the 64-bit FNV-1a hash of its bytes in
// hexadecimal. Two updates with one print are taken for the same bytes.
void PrintOf(const char* bytes, std::size_t size, char (&print)[kLauncherPrintSize]) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (std::size_t index = 0; index < size; ++index) {
        hash = (hash ^ static_cast<unsigned char>(bytes[index])) * 0x100000001B3u;
    }
    std::size_t at =
        static_cast<std::size_t>(DecimalText(static_cast<std::uint32_t>(size), print) - print);
    print[at++] = '-';
    for (int shift = 60; shift >= 0; shift -= 4) {
        print[at++] = "0123456789abcdef"[(hash >> shift) & 0xF];
    }
    print[at] = '\0';
}

// The line of an update that stays in the patch: why, and a number that goes with it.
void LogNotTaken(RunLog& log, const char* source, const char* why, const char* number = "") {
    log.Line("update: %s is not taken as the launcher, it stays in the patch: %s%s", source, why,
             number);
}

// Says on a line of its own that the old launcher is kept aside, and what holds its name.
void LogNameHeld(FileSystem& files, std::uint32_t error, RunLog& log) {
    const PathKind holder = files.KindOf(kLauncherImage);
    const char* what = holder == PathKind::kDirectory ? "a folder"
                       : holder == PathKind::kFile    ? "a file that is not the launcher's"
                       : holder == PathKind::kNothing ? "nothing any more"
                                                      : "something that can't be looked at";
    log.Line("update: the old launcher is kept as %s and takes its name back once it is free: "
             "%s is held by %s (error %u)",
             kAsideLauncher, kLauncherImage, what, error);
}

// Gives the aside image its name back by one rename; where the name is taken, it is recorded
// as waiting for it, and the log says what holds it.
void GiveNameBack(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    const FileResult given = files.MoveNew(kAsideLauncher, kLauncherImage);
    if (given) {
        temporaries.Drop(kAsideLauncher);
        return;
    }
    temporaries.Record(kAsideLauncher, kLauncherImage);
    LogNameHeld(files, given.error(), log);
}

// The two renames, with no other file call between them. Where the second fails, the old image
// takes its name back at once. The staged update stays recorded for a later start until it has
// the launcher's name. The caller has seen kAsideLauncher free: it is recorded, so a file of that
// name must be this run's own.
FileResult SwapInStagedLauncher(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    FileResult swapped = temporaries.Record(kAsideLauncher);
    if (swapped) {
        swapped = files.MoveNew(kLauncherImage, kAsideLauncher);
    }
    if (!swapped) {
        return swapped;
    }
    swapped = files.MoveNew(kStagedLauncher, kLauncherImage);
    if (!swapped) {
        GiveNameBack(files, temporaries, log);
        return swapped;
    }
    // Gone from its name: a record that still names it loses nothing.
    temporaries.Drop(kStagedLauncher);
    return swapped;
}

// Gives the staged update the launcher's name: by the swap, or by one rename where no launcher
// has the name (the running launcher is a copy elsewhere, or a kill left the name free).
FileResult PlaceStagedLauncher(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    if (!IsFree(files, kLauncherImage)) {
        return SwapInStagedLauncher(files, temporaries, log);
    }
    const FileResult placed = files.MoveNew(kStagedLauncher, kLauncherImage);
    if (placed) {
        temporaries.Drop(kStagedLauncher);
    }
    return placed;
}

// Makes the update whole beside the launcher. A rename can't be cut, so what it stages is
// recorded from the start as going back to the patch; a copy only ever goes. copied tells
// whether the source is still there.
FileResult StageLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                         bool& copied) {
    copied = false;
    FileResult staged = temporaries.Record(kStagedLauncher, kWaitingLauncher);
    if (!staged) {
        return staged;
    }
    staged = files.MoveNew(source, kStagedLauncher);
    if (staged) {
        return staged;
    }
    staged = temporaries.Record(kStagedLauncher);
    if (staged) {
        staged = files.CopyNew(source, kStagedLauncher);
    }
    copied = static_cast<bool>(staged);
    if (!copied && files.RemoveTemporary(kStagedLauncher)) {
        temporaries.Drop(kStagedLauncher);
    }
    return staged;
}

// The staged update goes back where it came from: a copy is removed, a renamed one renamed back.
// One that can't go back stays recorded for a later start.
void UnstageLauncher(FileSystem& files, TemporaryFiles& temporaries, const char* source,
                     bool copied) {
    if (copied ? files.RemoveTemporary(kStagedLauncher) : files.MoveNew(kStagedLauncher, source)) {
        temporaries.Drop(kStagedLauncher);
    }
}

// One update is checked per start, on the thread that merges; the buffer is too large for the
// stack.
char g_image[kMostLauncherImageSize];

// Whether the launcher in place has the bytes whose print is given.
bool IsLauncherInPlace(FileSystem& files, const char* print) {
    std::size_t size = 0;
    bool whole = false;
    char inPlace[kLauncherPrintSize];
    if (!files.ReadFileStart(kLauncherImage, g_image, sizeof g_image, size, whole) || !whole) {
        return false;
    }
    PrintOf(g_image, size, inPlace);
    return std::strcmp(inPlace, print) == 0;
}

// Reads the update at source whole, checks that it is a launcher this Windows can start and
// writes its print.
bool IsRunnableLauncher(FileSystem& files, const char* source, const LauncherImageRules& rules,
                        RunLog& log, char (&print)[kLauncherPrintSize]) {
    char* image = g_image;
    std::size_t size = 0;
    bool whole = false;
    const FileResult read = files.ReadFileStart(source, image, sizeof g_image, size, whole);
    if (!read) {
        log.Line("update: the launcher's own update waits: reading %s failed (error %u)", source,
                 read.error());
        return false;
    }
    const LauncherImageVerdict verdict =
        CheckLauncherImage(image, whole ? size : kMostLauncherImageSize + 1, rules);
    if (!verdict.Accepted()) {
        LogNotTaken(log, source, verdict.reason);
        return false;
    }
    PrintOf(image, size, print);
    return true;
}

void LogProbeRefusal(const char* source, const ProbeOutcome& outcome, RunLog& log) {
    char number[12];
    if (outcome.end == ProbeEnd::kStartFailed) {
        char* end = DecimalText(outcome.value, number);
        end[0] = ')';
        end[1] = '\0';
        LogNotTaken(log, source, "its probe start failed (error ", number);
    } else if (outcome.end == ProbeEnd::kOtherStatus) {
        HexText(outcome.value, number);
        LogNotTaken(log, source, "its probe start ended with status ", number);
    } else {
        LogNotTaken(log, source, "its probe start still ran after 10 s and was ended");
    }
}

// Starts the staged update in probe mode. One that does not answer goes back where it came
// from, remembered as refused by print unless only another program holding its file kept it
// from starting, which passes.
bool PassesProbe(FileSystem& files, TemporaryFiles& temporaries, const char* source, bool copied,
                 LauncherProbe& probe, const char* print, RunLog& log) {
    const ProbeOutcome outcome = probe.Probe(kStagedLauncher);
    if (outcome.Answered()) {
        return true;
    }
    LogProbeRefusal(source, outcome, log);
    if (outcome.end != ProbeEnd::kStartFailed || outcome.value != kErrorSharingViolation) {
        temporaries.RecordRefusedLauncher(print);
    }
    UnstageLauncher(files, temporaries, source, copied);
    return false;
}

// The take-back's two renames, with no other file call between them: the image that failed
// aside, the old one to its name. Where the second fails, the failed one gets the name back.
FileResult TakeBackRenames(FileSystem& files) {
    FileResult taken = files.MoveNew(kLauncherImage, kFailedLauncher);
    if (taken) {
        taken = files.MoveNew(kAsideLauncher, kLauncherImage);
        if (!taken) {
            files.MoveNew(kFailedLauncher, kLauncherImage);
        }
    }
    return taken;
}

// A launcher update at path that has not passed the gate, or failed after it, waits in the patch
// again where that name is free; otherwise (a copy of it is still there, or another update) it
// is removed, as the launcher made it.
void ReturnToPatch(FileSystem& files, TemporaryFiles& temporaries, const char* path, RunLog& log) {
    if (IsFree(files, path) || files.MoveNew(path, kWaitingLauncher) ||
        files.RemoveTemporary(path)) {
        log.Line("update: %s is out of the way, the update waits in the patch", path);
        temporaries.Drop(path);
    }
}

// Recovery of a take-back that a kill stopped: the old image, recorded as waiting for its name
// with the failed one recorded beside it, gets it back.
void FinishTakeBack(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    if (IsRecordedTo(temporaries, kAsideLauncher, kLauncherImage)) {
        // The name holds the failed image, this run's own, or nothing: a kill came between
        // the take-back's renames.
        const PathKind name = files.KindOf(kLauncherImage);
        FileResult taken = FileResult::Failed(kErrorAlreadyExists);
        if (IsFree(files, kAsideLauncher)) {
            temporaries.Forget(kAsideLauncher);
        } else if (name == PathKind::kNothing) {
            taken = files.MoveNew(kAsideLauncher, kLauncherImage);
        } else if (name == PathKind::kFile && IsFree(files, kFailedLauncher)) {
            taken = TakeBackRenames(files);
        }
        if (taken) {
            log.Line("sweep: the old launcher has its name back");
            temporaries.Forget(kAsideLauncher);
        } else if (temporaries.IsRecorded(kAsideLauncher)) {
            LogNameHeld(files, taken.error(), log);
        }
    }
    if (temporaries.IsRecorded(kAsideLauncher)) {
        return;
    }
    ReturnToPatch(files, temporaries, kFailedLauncher, log);
}

} // namespace

LauncherGateResult UpdateLauncher(FileSystem& files, TemporaryFiles& temporaries,
                                  const char* source, bool isFile, const LauncherGate& gate,
                                  RunLog& log) {
    LauncherGateResult result;
    if (!isFile) {
        LogNotTaken(log, source, "a folder");
        return result;
    }
    if (!IsRunnableLauncher(files, source, gate.rules, log, result.print)) {
        return result;
    }
    if (std::strcmp(temporaries.RefusedLauncher(), result.print) == 0) {
        LogNotTaken(log, source, "the same bytes were refused at an earlier start");
        return result;
    }
    // The same bytes as the launcher in place (a copy whose source could not be deleted): in
    // place already, like a file that a rename would put over its own bytes.
    if (IsLauncherInPlace(files, result.print)) {
        const FileResult removed = files.RemoveFile(source);
        log.Line("update: %s is the launcher in place already (error %u removing it)", source,
                 removed.error());
        result.settled = static_cast<bool>(removed);
        return result;
    }
    // Every name must be free: a file there is an earlier update's, or not the launcher's.
    if (!IsFree(files, kAsideLauncher) || !IsFree(files, kStagedLauncher) ||
        !IsFree(files, kFailedLauncher)) {
        log.Line("update: the launcher's own update waits: %s, %s or %s is still there",
                 kAsideLauncher, kStagedLauncher, kFailedLauncher);
        return result;
    }
    bool copied = false;
    FileResult updated = StageLauncher(files, temporaries, source, copied);
    if (!updated) {
        log.Line("update: the launcher's own update waits: staging it as %s failed (error %u)",
                 kStagedLauncher, updated.error());
        return result;
    }
    if (!PassesProbe(files, temporaries, source, copied, gate.probe, result.print, log)) {
        return result;
    }
    log.Line("update: %s answered its probe start", source);
    // Proven to start: from now on a start that finds it staged gives it the name.
    updated = temporaries.Record(kStagedLauncher, kLauncherImage);
    if (updated) {
        updated = PlaceStagedLauncher(files, temporaries, log);
    }
    if (!updated) {
        log.Line("update: the launcher's own update waits: swapping it in failed (error %u)",
                 updated.error());
        UnstageLauncher(files, temporaries, source, copied);
        return result;
    }
    log.Line("update: the launcher's own update swapped in; this run goes on with the old one");
    if (copied) {
        files.RemoveFile(source);
    }
    result.swappedIn = true;
    result.settled = true;
    return result;
}

bool TakeBackLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, const char* print,
                            RunLog& log) {
    if (!temporaries.IsRecorded(kAsideLauncher)) {
        return false;
    }
    // Remembered first: however far the take-back gets, no later start takes these bytes.
    FileResult taken = temporaries.RecordRefusedLauncher(print);
    if (taken && !IsFree(files, kFailedLauncher)) {
        taken = FileResult::Failed(kErrorAlreadyExists);
    }
    if (taken) {
        taken = temporaries.Record(kFailedLauncher, kWaitingLauncher);
    }
    if (taken) {
        taken = temporaries.Record(kAsideLauncher, kLauncherImage);
    }
    if (taken) {
        taken = TakeBackRenames(files);
    }
    if (!taken) {
        log.Line("update: the old launcher can't take its name back yet (error %u); a later "
                 "start tries again",
                 taken.error());
        return false;
    }
    temporaries.Drop(kAsideLauncher);
    log.Line("update: the new launcher could not be started; the old one has its name back");
    ReturnToPatch(files, temporaries, kFailedLauncher, log);
    return true;
}

void GiveBackLauncherName(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    if (!IsRecordedTo(temporaries, kAsideLauncher, kLauncherImage) ||
        temporaries.IsRecorded(kFailedLauncher)) {
        return;
    }
    if (IsFree(files, kAsideLauncher)) {
        temporaries.Drop(kAsideLauncher);
        return;
    }
    const FileResult given = files.MoveNew(kAsideLauncher, kLauncherImage);
    if (given) {
        log.Line("update: the old launcher has its name back");
        temporaries.Drop(kAsideLauncher);
    } else {
        LogNameHeld(files, given.error(), log);
    }
}

void FinishLauncherUpdate(FileSystem& files, TemporaryFiles& temporaries, RunLog& log) {
    const char* destination = temporaries.DestinationOf(kStagedLauncher);
    bool staged = destination != nullptr && std::strcmp(destination, kLauncherImage) == 0;
    if (destination != nullptr && destination[0] == '\0' &&
        files.RemoveTemporary(kStagedLauncher)) {
        log.Line("sweep: %s removed", kStagedLauncher);
        temporaries.Forget(kStagedLauncher);
    }
    if (IsRecordedTo(temporaries, kStagedLauncher, kWaitingLauncher)) {
        ReturnToPatch(files, temporaries, kStagedLauncher, log);
    }
    if (staged && IsFree(files, kStagedLauncher)) {
        temporaries.Forget(kStagedLauncher);
        staged = false;
    }
    if (staged && IsFree(files, kLauncherImage) &&
        !IsRecordedTo(temporaries, kAsideLauncher, kLauncherImage)) {
        // A kill between the two renames: the old image is aside, the update whole beside it.
        if (files.MoveNew(kStagedLauncher, kLauncherImage)) {
            log.Line("sweep: the launcher's own update finished");
            temporaries.Forget(kStagedLauncher);
        }
        staged = false;
    }
    if (temporaries.IsRecorded(kFailedLauncher)) {
        FinishTakeBack(files, temporaries, log);
    } else if (IsRecordedTo(temporaries, kAsideLauncher, kLauncherImage)) {
        GiveBackLauncherName(files, temporaries, log);
    }
    // The aside image goes only while a launcher is in place: until then it is the only one.
    if (IsRecordedTo(temporaries, kAsideLauncher, "") &&
        files.KindOf(kLauncherImage) == PathKind::kFile && files.RemoveTemporary(kAsideLauncher)) {
        log.Line("sweep: %s removed", kAsideLauncher);
        temporaries.Forget(kAsideLauncher);
    }
    if (!staged) {
        return;
    }
    if (!IsFree(files, kAsideLauncher)) {
        log.Line("sweep: the launcher's own update still waits: %s is still there", kAsideLauncher);
        return;
    }
    const FileResult swapped = SwapInStagedLauncher(files, temporaries, log);
    if (swapped) {
        log.Line("sweep: the launcher's own update finished");
    } else {
        log.Line("sweep: the launcher's own update still waits (error %u)", swapped.error());
    }
}

bool IsLauncherUpdateTemporary(const char* path) {
    return std::strcmp(path, kStagedLauncher) == 0 || std::strcmp(path, kAsideLauncher) == 0 ||
           std::strcmp(path, kFailedLauncher) == 0;
}
