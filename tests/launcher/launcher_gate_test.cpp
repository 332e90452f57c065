// The gate of a launcher update on the in-memory tree: the probe start's outcomes, a refused
// update remembered by its bytes, the gate kept however the launcher was started, the take-back,
// and the old launcher's name taken while the update is swapped in.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "kept_run_log.h"
#include "launcher_image_builder.h"
#include "scripted_launcher_probe.h"
#include "self_update.h"
#include "update_runs.h"
#include "updater.h"

namespace {

const std::string kRecord = "quorvanta-temporaries.txt";
const std::string kOld = "old image";
// A copy of the launcher outside the installation's top, started with the installation as its
// working directory.
const std::string kElsewhere = "elsewhere\\quorvanta.exe";

// The tree with the running launcher's file, when it is not the installation's own.
FileTree WithRunningImage(FileTree tree, const std::string& runningImage) {
    if (runningImage == kElsewhere) {
        tree[kElsewhere] = kOld;
    }
    return WithParents(tree);
}

// One start whose launcher runs from image: the recovery, then the merge.
struct GateStart {
    explicit GateStart(FileSystem& files) : probe(files), updater(files, log, {}, probe) {}

    void Merge() {
        SilentReport report;
        updater.MergePatchDirectory(kPatchSource, kPatchDestination, report);
    }

    KeptTexts log;
    ScriptedLauncherProbe probe;
    Updater updater;
};

FileTree Installation(const std::string& update) {
    return WithParents({{"quorvanta.exe", kOld}, {"patch\\quorvanta.exe", update}});
}

struct RefusedCase {
    const char* name;
    const char* tail;
    // What the log says of the probe start.
    const char* outcome;
};

const RefusedCase kRefusedCases[] = {
    {"StartFails", kTailStartFails, "its probe start failed (error 193)"},
    {"Crashes", kTailCrashes, "its probe start ended with status 0xC0000005"},
    {"Hangs", kTailHangs, "its probe start still ran after 10 s and was ended"},
};

class RefusedByItsProbe : public testing::TestWithParam<std::tuple<RefusedCase, const char*>> {};

// An update whose probe start does not answer stays in the patch byte for byte at every start,
// whether the running launcher is .\quorvanta.exe or a copy elsewhere; the first start names the
// outcome, the later ones refuse the same bytes without starting them.
TEST_P(RefusedByItsProbe, StaysInThePatchAndIsProbedOnce) {
    const auto& [c, runningImage] = GetParam();
    const std::string update = LauncherImageWithTail(c.tail);
    FileTree tree = WithRunningImage(Installation(update), runningImage);
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        FakeFileSystem files(tree);
        files.SetRunningImage(runningImage);
        GateStart run(files);
        run.Merge();
        tree = files.Contents();
        EXPECT_EQ(tree.at("quorvanta.exe"), kOld);
        EXPECT_EQ(tree.at("patch\\quorvanta.exe"), update);
        EXPECT_EQ(tree.count("~qvn") + tree.count("~qva") + tree.count("~qvr"), 0u);
        EXPECT_EQ(run.probe.probed, std::vector<std::string>(start == 1 ? 1 : 0, ".\\~qvn"));
        const std::string expected =
            start == 1 ? c.outcome : "the same bytes were refused at an earlier start";
        EXPECT_NE(run.log.Text().find("update: .\\patch\\quorvanta.exe is not taken as the "
                                      "launcher, it stays in the patch: " +
                                      std::string(expected)),
                  std::string::npos)
            << run.log.Text();
        EXPECT_EQ(tree.at(kRecord).value_or("").rfind(":refused>", 0), 0u);
    }

    // A different update arrives: it is probed, swapped in, and the refused one forgotten.
    tree["patch\\quorvanta.exe"] = NewLauncherImage();
    FakeFileSystem files(tree);
    files.SetRunningImage(runningImage);
    GateStart run(files);
    run.Merge();
    EXPECT_EQ(run.probe.probed.size(), 1u);
    EXPECT_EQ(files.Contents().at("quorvanta.exe"), NewLauncherImage());
    EXPECT_EQ(files.Contents().count("patch\\quorvanta.exe"), 0u);
    const FileTree after = files.Contents();
    const auto record = after.find(kRecord);
    if (record != after.end()) {
        EXPECT_EQ(record->second.value_or("").find(":refused"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, RefusedByItsProbe,
                         testing::Combine(testing::ValuesIn(kRefusedCases),
                                          testing::Values("quorvanta.exe", kElsewhere.c_str())),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) +
                                    (std::string(std::get<1>(test.param)) == "quorvanta.exe"
                                         ? ""
                                         : "StartedElsewhere");
                         });

// A probe start that another program kept from starting by holding the file (error 32) refuses
// the update at this start only: the next start tries it again.
TEST(LauncherGate, AnUpdateHeldByAnotherProgramIsTriedAgain) {
    const std::string update = LauncherImageWithTail(kTailHeld);
    FileTree tree = Installation(update);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        FakeFileSystem files(tree);
        files.SetRunningImage("quorvanta.exe");
        GateStart run(files);
        run.Merge();
        tree = files.Contents();
        EXPECT_EQ(run.probe.probed, std::vector<std::string>{".\\~qvn"});
        EXPECT_NE(run.log.Text().find("its probe start failed (error 32)"), std::string::npos)
            << run.log.Text();
        EXPECT_EQ(tree, Installation(update));
    }
}

// An update with the same bytes as the launcher in place (its copy's source could not be
// deleted) is in place already: it leaves the patch unprobed, and nothing is swapped.
TEST(LauncherGate, TheLauncherInPlaceLeavesThePatch) {
    FakeFileSystem files(WithParents(
        {{"quorvanta.exe", NewLauncherImage()}, {"patch\\quorvanta.exe", NewLauncherImage()}}));
    files.SetRunningImage("quorvanta.exe");
    GateStart run(files);
    run.Merge();
    EXPECT_TRUE(run.probe.probed.empty());
    EXPECT_EQ(files.Contents(),
              WithParents({{"patch", kDirectory}, {"quorvanta.exe", NewLauncherImage()}}));
}

// Started from another folder with the installation as its working directory, the launcher
// still puts nothing under its name but through the gate: neither a file that is no launcher,
// under any spelling of the name, nor a folder of that name.
TEST(LauncherGate, NothingTakesTheNameAroundTheGate) {
    const std::string whole = NewLauncherImage();
    struct Case {
        const char* name;
        FileTree patch;
    };
    const Case cases[] = {
        {"cut", {{"patch\\quorvanta.exe", whole.substr(0, 900)}}},
        {"text", {{"patch\\quorvanta.exe", "Update notes\r\n"}}},
        {"upper case", {{"patch\\QUORVANTA.EXE", "Update notes\r\n"}}},
        {"trailing dot", {{"patch\\quorvanta.exe.", "Update notes\r\n"}}},
        {"folder", {{"patch\\quorvanta.exe\\inside.txt", "a file"}}},
    };
    for (const Case& c : cases) {
        for (const bool launcherThere : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (launcherThere ? "" : ", no quorvanta.exe"));
            FileTree before = c.patch;
            if (launcherThere) {
                before["quorvanta.exe"] = kOld;
            }
            before = WithRunningImage(before, kElsewhere);
            FakeFileSystem files(before);
            files.SetRunningImage(kElsewhere);
            GateStart run(files);
            run.Merge();
            EXPECT_EQ(files.Contents(), before);
            EXPECT_TRUE(run.probe.probed.empty());
            EXPECT_NE(run.log.Text().find("is not taken as the launcher"), std::string::npos)
                << run.log.Text();
        }
    }
}

// A whole update that answers its probe goes in at one start, however the launcher was started
// and whether or not the installation has a launcher yet.
TEST(LauncherGate, AnUpdateThatAnswersItsProbeGoesInAtOneStart) {
    for (const bool launcherThere : {true, false}) {
        for (const std::string& runningImage : {std::string("quorvanta.exe"), kElsewhere}) {
            if (!launcherThere && runningImage == "quorvanta.exe") {
                continue;
            }
            SCOPED_TRACE(runningImage + (launcherThere ? "" : ", no quorvanta.exe"));
            FileTree before = Installation(NewLauncherImage());
            if (!launcherThere) {
                before.erase("quorvanta.exe");
            }
            FakeFileSystem files(WithRunningImage(before, runningImage));
            files.SetRunningImage(runningImage);
            GateStart run(files);
            run.Merge();
            EXPECT_EQ(run.probe.probed, std::vector<std::string>{".\\~qvn"});
            EXPECT_EQ(files.Contents().at("quorvanta.exe"), NewLauncherImage());
            EXPECT_EQ(files.Contents().count("patch\\quorvanta.exe"), 0u);
        }
    }
}

// A kill before any call of a start whose update is refused by its probe, held open or not:
// the launcher and the update stay whole, and the next start ends where an undisturbed one does.
TEST(LauncherGate, AKillAtAnyCallOfARefusedUpdateLosesNothing) {
    const std::string update = LauncherImageWithTail(kTailCrashes);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "renamed");
        const auto start = [held](FakeFileSystem& files) {
            files.SetRunningImage("quorvanta.exe");
            if (held) {
                files.HoldOpen("patch\\quorvanta.exe", true);
            }
            GateStart run(files);
            run.Merge();
        };
        FakeFileSystem undisturbed(Installation(update));
        start(undisturbed);
        const FileTree done = undisturbed.Contents();
        const int calls = static_cast<int>(undisturbed.Log().size());
        for (int killed = 1; killed <= calls; ++killed) {
            SCOPED_TRACE("killed before " +
                         undisturbed.Log()[static_cast<std::size_t>(killed - 1)]);
            FakeFileSystem files(Installation(update));
            files.KillAtCallNumber(killed);
            start(files);
            const FileTree now = files.Contents();
            EXPECT_EQ(now.at("quorvanta.exe"), kOld);
            EXPECT_TRUE(now.count("patch\\quorvanta.exe") != 0 || now.count("~qvn") != 0);
            FakeFileSystem next(now);
            start(next);
            EXPECT_EQ(next.Contents(), done);
        }
    }
}

// Forwards every call to the tree, and puts a folder in the launcher's name just before the
// staged update is renamed into it, as another program could; the folder goes again after
// freeAfter more calls of this kind (never when 0).
class NameTakenAtTheSwap final : public FileSystem {
  public:
    NameTakenAtTheSwap(FakeFileSystem& tree, int freeAfter) : tree_(tree), freeAfter_(freeAfter) {}

    FileResult MoveNew(const char* source, const char* destination) override {
        if (std::string(source) == kStagedLauncher && std::string(destination) == kLauncherImage) {
            tree_.MakeDirectory(kLauncherImage);
            taken_ = true;
        } else if (taken_ && freeAfter_ > 0 && --freeAfter_ == 0) {
            tree_.RemoveEmptyDirectory(kLauncherImage);
        }
        return tree_.MoveNew(source, destination);
    }

    FileResult OpenListing(const char* pattern, DirectoryEntry& entry,
                           ListingHandle& listing) override {
        return tree_.OpenListing(pattern, entry, listing);
    }
    FileResult NextEntry(ListingHandle listing, DirectoryEntry& entry) override {
        return tree_.NextEntry(listing, entry);
    }
    void CloseListing(ListingHandle listing) override { tree_.CloseListing(listing); }
    FileResult MoveReplacing(const char* source, const char* destination) override {
        return tree_.MoveReplacing(source, destination);
    }
    FileResult CopyNew(const char* source, const char* destination) override {
        return tree_.CopyNew(source, destination);
    }
    FileResult ReplaceWholeFile(const char* path, const char* beside, const char* bytes,
                                std::size_t size) override {
        return tree_.ReplaceWholeFile(path, beside, bytes, size);
    }
    FileResult ReadFileStart(const char* path, char* bytes, std::size_t capacity, std::size_t& size,
                             bool& whole) override {
        return tree_.ReadFileStart(path, bytes, capacity, size, whole);
    }
    PathKind KindOf(const char* path) override { return tree_.KindOf(path); }
    FileResult RemoveFile(const char* path) override { return tree_.RemoveFile(path); }
    FileResult RemoveTemporary(const char* path) override { return tree_.RemoveTemporary(path); }
    FileResult MakeDirectory(const char* path) override { return tree_.MakeDirectory(path); }
    FileResult RemoveEmptyDirectory(const char* path) override {
        return tree_.RemoveEmptyDirectory(path);
    }
    bool IsRunningImage(const char* path) override { return tree_.IsRunningImage(path); }

  private:
    FakeFileSystem& tree_;
    int freeAfter_;
    bool taken_ = false;
};

// The name taken between the swap's renames: the old launcher is kept as ~qva with a line of its
// own that says what holds its name, and gets the name back once more before the run ends (after
// the game) or at the next start, whichever first finds the name free.
TEST(LauncherGate, TheOldLauncherGetsItsNameBackOnceTheNameIsFree) {
    FakeFileSystem tree(Installation(NewLauncherImage()));
    tree.SetRunningImage("quorvanta.exe");
    NameTakenAtTheSwap files(tree, 0);
    GateStart run(files);
    run.Merge();
    EXPECT_EQ(tree.Contents().at("~qva"), kOld);
    EXPECT_EQ(tree.Contents().at("patch\\quorvanta.exe"), NewLauncherImage());
    EXPECT_NE(run.log.Text().find("update: the old launcher is kept as .\\~qva and takes its name "
                                  "back once it is free: .\\quorvanta.exe is held by a folder"),
              std::string::npos)
        << run.log.Text();
    EXPECT_EQ(tree.Contents().at(kRecord),
              std::optional<std::string>(".\\~qva>.\\quorvanta.exe\r\n"));

    // Still held after the game: said again, nothing moved.
    run.updater.GiveBackLauncherName();
    EXPECT_EQ(tree.Contents().at("~qva"), kOld);

    // Free again before the run ends: the old launcher has its name back.
    tree.RemoveEmptyDirectory(kLauncherImage);
    run.updater.GiveBackLauncherName();
    FileTree expected = Installation(NewLauncherImage());
    EXPECT_EQ(tree.Contents(), expected);

    // Kept over the run's end: the next start gives the name back first, then swaps the update
    // in.
    FakeFileSystem again(Installation(NewLauncherImage()));
    again.SetRunningImage("quorvanta.exe");
    NameTakenAtTheSwap once(again, 0);
    GateStart first(once);
    first.Merge();
    again.RemoveEmptyDirectory(kLauncherImage);
    FakeFileSystem next(again.Contents());
    next.SetRunningImage("~qva");
    GateStart second(next);
    second.Merge();
    EXPECT_EQ(next.Contents().at("quorvanta.exe"), NewLauncherImage());
    EXPECT_EQ(next.Contents().at("~qva"), kOld);
}

// A take-back that the update held open (reading shared) can't refuse: the failed image goes
// aside, the old launcher has its name back, and later starts refuse the held update unprobed.
TEST(LauncherGate, TheTakeBackCantBeRefusedByAHeldUpdate) {
    FakeFileSystem files(Installation(NewLauncherImage()));
    files.SetRunningImage("quorvanta.exe");
    files.HoldOpen("patch\\quorvanta.exe", true);
    GateStart run(files);
    run.Merge();
    ASSERT_EQ(files.Contents().at("quorvanta.exe"), NewLauncherImage());
    EXPECT_TRUE(run.updater.TakeBackLauncherUpdate());
    FileTree after = files.Contents();
    EXPECT_EQ(after.at("quorvanta.exe"), kOld);
    EXPECT_EQ(after.at("patch\\quorvanta.exe"), NewLauncherImage());
    EXPECT_EQ(after.count("~qvr") + after.count("~qvn"), 0u);

    FakeFileSystem next(after);
    next.SetRunningImage("quorvanta.exe");
    next.HoldOpen("patch\\quorvanta.exe", true);
    GateStart later(next);
    later.Merge();
    EXPECT_TRUE(later.probe.probed.empty());
    EXPECT_EQ(next.Contents().at("quorvanta.exe"), kOld);
}

// A kill at any call of a take-back: a whole launcher has the name at every point but between
// its two renames, and the next start, from whichever launcher file there is, finishes it.
TEST(LauncherGate, AKillAtAnyCallOfATakeBackIsFinishedByTheNextStart) {
    const auto takeBack = [](FakeFileSystem& files) {
        GateStart run(files);
        run.Merge();
        run.updater.TakeBackLauncherUpdate();
    };
    // The take-back's own calls come after those of a start that finds nothing to merge.
    FakeFileSystem undisturbed(Installation(NewLauncherImage()));
    undisturbed.SetRunningImage("quorvanta.exe");
    takeBack(undisturbed);
    const FileTree done = undisturbed.Contents();
    ASSERT_EQ(done.at("quorvanta.exe"), kOld);
    const int calls = static_cast<int>(undisturbed.Log().size());
    int gaps = 0;
    for (int killed = 1; killed <= calls; ++killed) {
        SCOPED_TRACE("killed before " + undisturbed.Log()[static_cast<std::size_t>(killed - 1)]);
        FakeFileSystem files(Installation(NewLauncherImage()));
        files.SetRunningImage("quorvanta.exe");
        files.KillAtCallNumber(killed);
        takeBack(files);
        const FileTree now = files.Contents();
        const bool gap = now.count("quorvanta.exe") == 0;
        gaps += gap;
        if (gap) {
            EXPECT_EQ(now.at("~qva"), kOld);
        } else {
            EXPECT_TRUE(now.at("quorvanta.exe") == kOld ||
                        now.at("quorvanta.exe") == NewLauncherImage());
        }
        FakeFileSystem next(now);
        next.SetRunningImage(gap ? "~qva" : "quorvanta.exe");
        GateStart later(next);
        later.Merge();
        const FileTree after = next.Contents();
        // Taken back, or never swapped in: the old launcher has its name; or the kill came
        // before the swap's take-back started, and the whole update that passed stays in.
        const bool takenBack = after.at("quorvanta.exe") == kOld;
        if (takenBack) {
            EXPECT_EQ(after.at("patch\\quorvanta.exe"), NewLauncherImage());
        } else {
            EXPECT_EQ(after.at("quorvanta.exe"), NewLauncherImage());
        }
        EXPECT_EQ(after.count("~qvr") + after.count("~qvn"), 0u);
    }
    EXPECT_LE(gaps, 2);
}

} // namespace
