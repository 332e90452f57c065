#include "backend_switch.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_files.h"
#include "fake_file_system.h"
#include "kept_run_log.h"
#include "patch_merge.h"
#include "update_runs.h"
#include "updater.h"

namespace {

const std::vector<std::string> kRuntimeFiles = RuntimeFiles();
const std::string kRecord = "quorvanta-temporaries.txt";

// Both backends complete, each file holding its backend and name; the runtime holds "old".
FileTree Installation() {
    FileTree tree = {{"jre\\bin\\java.dll", "java"}};
    for (const std::string& file : kRuntimeFiles) {
        tree[file] = std::string("old ") + file;
        for (const char* backend : {"opengl", "directx"}) {
            tree[BackendPath(backend, file)] = std::string(backend) + " " + file;
        }
    }
    return tree;
}

std::vector<std::string> Lines(const FakeFileSystem& files, const std::string& operation) {
    std::vector<std::string> lines;
    for (const std::string& line : files.Log()) {
        if (line.rfind(operation + " ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A start that takes request from the settings (when it is one) and carries it out, then
// merges: the request stays pending in the record until the switch completes.
void Start(FakeFileSystem& files, const char* request = "") {
    SwitchAndMergeAsAStart(files, request);
}

std::string StagedPath(int row) {
    return ".\\" + RuntimeTemporary(row, 'v');
}

// Where the old file of row waits while the switch runs.
std::string AsidePath(int row) {
    return ".\\" + RuntimeTemporary(row, 'o');
}

// The installation as it was, with the request pending in the record and nothing else left.
FileTree AsItWasWithTheRequestPending(const char* request) {
    FileTree expected = WithParents(Installation());
    expected[kRecord] = std::string(":backend>") + request + "\r\n";
    return expected;
}

// Every row is copied beside its runtime file under a reserved name, then every old runtime file
// is moved aside, and only then is each staged copy renamed into its place, in row order. No
// temporary and no record stay.
TEST(BackendSwitch, OnlyExactlyOpenGlSelectsTheOpenGlBuild) {
    const std::pair<const char*, const char*> requests[] = {{"opengl", "opengl"},
                                                            {"directx", "directx"},
                                                            {"OpenGL", "directx"},
                                                            {"opengl ", "directx"}};
    for (const auto& [request, backend] : requests) {
        SCOPED_TRACE(request);
        FakeFileSystem files(WithParents(Installation()));
        SwitchAsAStart(files, request);
        EXPECT_EQ(files.Contents(), WithParents(Switched(Installation(), backend)));
        std::vector<std::string> copies;
        std::vector<std::string> asides;
        std::vector<std::string> renames;
        for (int row = 0; row < 5; ++row) {
            copies.push_back("copy .\\" + BackendPath(backend, kRuntimeFiles[row]) + " -> " +
                             StagedPath(row));
            asides.push_back("move-new .\\" + kRuntimeFiles[row] + " -> " + AsidePath(row));
            renames.push_back("move " + StagedPath(row) + " -> .\\" + kRuntimeFiles[row]);
        }
        EXPECT_EQ(Lines(files, "copy"), copies);
        EXPECT_EQ(Lines(files, "move-new"), asides);
        const auto& log = files.Log();
        const auto firstRename = std::find(log.begin(), log.end(), renames.front());
        const auto lastCopy = std::find(log.begin(), log.end(), copies.back());
        const auto lastAside = std::find(log.begin(), log.end(), asides.back());
        EXPECT_LT(lastCopy, lastAside);
        EXPECT_LT(lastAside, firstRename);
        std::vector<std::string> moves;
        for (const std::string& line : Lines(files, "move")) {
            if (line.find("temporaries") == std::string::npos) {
                moves.push_back(line);
            }
        }
        EXPECT_EQ(moves, renames);
    }
}

// A copy that fails, whichever row's it is (a full disk, say), leaves the runtime wholly as it was
// and no temporary; the request stays pending in the record, and the next start, the obstacle
// gone, completes the switch.
TEST(BackendSwitch, AFailedCopyLeavesTheRuntimeAsItWasUntilALaterStart) {
    for (int failing = 0; failing < 5; ++failing) {
        SCOPED_TRACE("copy of row " + std::to_string(failing));
        FakeFileSystem files(Installation());
        files.FailCall("copy .\\" + BackendPath("directx", kRuntimeFiles[failing]) + " -> " +
                           StagedPath(failing),
                       kErrorDiskFull);
        Start(files, "directx");
        FileTree expected = WithParents(Installation());
        expected[kRecord] = ":backend>directx\r\n";
        EXPECT_EQ(files.Contents(), expected);

        FakeFileSystem next(files.Contents());
        Start(next);
        EXPECT_EQ(next.Contents(), WithParents(Switched(Installation(), "directx")));
    }
}

// A disk that fills up during the copies: rows 3 to 5 can't be staged, so no row switches.
TEST(BackendSwitch, AFullDiskSwitchesNoRow) {
    FakeFileSystem files(Installation());
    files.SetDiskSpace(2 * std::string("opengl jre\\bin\\j3daudio.dll").size());
    Start(files, "opengl");
    FileTree expected = WithParents(Installation());
    expected[kRecord] = ":backend>opengl\r\n";
    EXPECT_EQ(files.Contents(), expected);

    FakeFileSystem roomy(files.Contents());
    Start(roomy);
    EXPECT_EQ(roomy.Contents(), WithParents(Switched(Installation(), "opengl")));
}

// A runtime file whose old file can't leave its place, in each row in turn: held open by a
// lingering game (sharing reading and writing, or nothing), or its rename aside failing. No row
// switches: the old files moved aside so far go back, the staged copies go, and the request stays
// pending; a start while the obstacle lasts changes nothing, and the first start after it is gone
// switches every row.
TEST(BackendSwitch, AnOldFileThatCantLeaveSwitchesNoRowUntilALaterStart) {
    enum class Obstacle { kHeldSharingReadingAndWriting, kHeldSharingNothing, kRenameFails };
    const std::pair<Obstacle, const char*> obstacles[] = {
        {Obstacle::kHeldSharingReadingAndWriting, "held sharing reading and writing"},
        {Obstacle::kHeldSharingNothing, "held sharing nothing"},
        {Obstacle::kRenameFails, "its rename aside fails"}};
    const auto block = [](FakeFileSystem& files, Obstacle obstacle, int row) {
        if (obstacle == Obstacle::kRenameFails) {
            files.FailCall("move-new .\\" + kRuntimeFiles[row] + " -> " + AsidePath(row));
        } else {
            files.HoldOpen(kRuntimeFiles[row], obstacle == Obstacle::kHeldSharingReadingAndWriting);
        }
    };
    for (const auto& [obstacle, name] : obstacles) {
        for (int blocked = 0; blocked < 5; ++blocked) {
            SCOPED_TRACE(std::string("row ") + std::to_string(blocked) + " " + name);
            FakeFileSystem files(Installation());
            block(files, obstacle, blocked);
            KeptTexts log;
            SwitchAndMergeAsAStart(files, "opengl", log);
            EXPECT_EQ(files.Contents(), AsItWasWithTheRequestPending("opengl")) << log.Text();
            EXPECT_TRUE(Lines(files, "move ").empty());
            EXPECT_EQ(std::count(log.texts.begin(), log.texts.end(),
                                 "backend: request \"opengl\" not carried out yet; a later start "
                                 "tries again"),
                      1)
                << log.Text();

            FakeFileSystem stillBlocked(files.Contents());
            block(stillBlocked, obstacle, blocked);
            Start(stillBlocked);
            EXPECT_EQ(stillBlocked.Contents(), files.Contents());

            FakeFileSystem freed(files.Contents());
            Start(freed);
            EXPECT_EQ(freed.Contents(), WithParents(Switched(Installation(), "opengl")));
        }
    }
}

// An old file that can't be put back after another one could not leave its place: it waits
// aside, named in the record with its place, while the other rows are as they were; the next
// start puts it back before anything else, and then switches every row once nothing is in the
// way, or none while the obstacle lasts.
TEST(BackendSwitch, AnOldFileThatCantGoBackIsPutBackByTheNextStart) {
    constexpr int kHeld = 3;
    for (int failing = 0; failing < kHeld; ++failing) {
        SCOPED_TRACE("row " + std::to_string(failing) + " can't go back");
        FakeFileSystem files(Installation());
        files.HoldOpen(kRuntimeFiles[kHeld], true);
        files.FailCall("move-new " + AsidePath(failing) + " -> .\\" + kRuntimeFiles[failing]);
        KeptTexts log;
        SwitchAndMergeAsAStart(files, "opengl", log);
        FileTree expected = AsItWasWithTheRequestPending("opengl");
        expected.erase(kRuntimeFiles[failing]);
        expected[AsidePath(failing).substr(2)] = "old " + kRuntimeFiles[failing];
        expected[kRecord] =
            ":backend>opengl\r\n" + AsidePath(failing) + ">.\\" + kRuntimeFiles[failing] + "\r\n";
        EXPECT_EQ(files.Contents(), expected) << log.Text();
        EXPECT_EQ(RuntimeFault(files.Contents(), WithParents(Installation()),
                               WithParents(Switched(Installation(), "opengl"))),
                  "");

        FakeFileSystem stillHeld(files.Contents());
        stillHeld.HoldOpen(kRuntimeFiles[kHeld], true);
        Start(stillHeld);
        EXPECT_EQ(stillHeld.Contents(), AsItWasWithTheRequestPending("opengl"));

        FakeFileSystem letGo(files.Contents());
        Start(letGo);
        EXPECT_EQ(letGo.Contents(), WithParents(Switched(Installation(), "opengl")));
    }
}

// A staged copy whose rename into its place fails once every old file is aside (a scanner opened
// the new file): the other rows go in, that row waits staged with its old file aside, both named
// in the record, and the next start finishes it.
TEST(BackendSwitch, AStagedCopyThatCantGoInIsFinishedByTheNextStart) {
    for (int failing = 0; failing < 5; ++failing) {
        SCOPED_TRACE("row " + std::to_string(failing));
        FakeFileSystem files(Installation());
        files.FailCall("move " + StagedPath(failing) + " -> .\\" + kRuntimeFiles[failing]);
        Start(files, "opengl");
        const FileTree now = files.Contents();
        EXPECT_EQ(RuntimeFault(now, WithParents(Installation()),
                               WithParents(Switched(Installation(), "opengl"))),
                  "");
        EXPECT_EQ(now.count(kRuntimeFiles[failing]), 0u);
        EXPECT_EQ(now.at(AsidePath(failing).substr(2)), "old " + kRuntimeFiles[failing]);

        FakeFileSystem next(now);
        Start(next);
        EXPECT_EQ(next.Contents(), WithParents(Switched(Installation(), "opengl")));
    }
}

// A file that is not the switch's under a staged or an aside name: it is never touched, and no
// row switches while it is there.
TEST(BackendSwitch, AStagedNameTakenByAnotherFileSwitchesNoRow) {
    for (const char kind : {'v', 'o'}) {
        SCOPED_TRACE(kind);
        FileTree tree = Installation();
        tree[RuntimeTemporary(3, kind)] = "someone's";
        FakeFileSystem files(tree);
        Start(files, "opengl");
        FileTree expected = WithParents(tree);
        expected[kRecord] = ":backend>opengl\r\n";
        EXPECT_EQ(files.Contents(), expected);
    }
}

// A kill before any call of a start that takes a request, and a power cut after it: each runtime
// file holds its old or its new bytes whole, or waits whole under a name the record gives, the
// runtime is never mixed, and the start after it completes the switch before anything else,
// leaving no temporary or record.
TEST(BackendSwitch, KillAtAnyCallNeverMixesTheRuntime) {
    FakeFileSystem undisturbed(Installation());
    Start(undisturbed, "opengl");
    const int calls = static_cast<int>(undisturbed.Log().size());
    const FileTree old = WithParents(Installation());
    const FileTree switched = WithParents(Switched(Installation(), "opengl"));
    ASSERT_EQ(undisturbed.Contents(), switched);
    for (int killed = 1; killed <= calls; ++killed) {
        for (const bool powerCut : {false, true}) {
            SCOPED_TRACE((powerCut ? "power cut after " : "killed before ") +
                         undisturbed.Log()[static_cast<std::size_t>(killed - 1)]);
            FakeFileSystem files(Installation());
            files.KillAtCallNumber(killed);
            Start(files, "opengl");
            if (powerCut) {
                files.CutPower();
            }
            const FileTree now = files.Contents();
            EXPECT_EQ(RuntimeFault(now, old, switched), "");

            // Until the record names the request as pending, the settings still do: the next
            // start takes it from one or the other.
            const auto record = now.find(kRecord);
            const bool pending = record != now.end() && record->second &&
                                 record->second->find(":backend>opengl") != std::string::npos;
            FakeFileSystem next(now);
            KeptTexts log;
            SwitchAndMergeAsAStart(next, pending ? "" : "opengl", log);
            EXPECT_EQ(next.Contents(), switched) << log.Text();
        }
    }
}

// Any single call of a start that takes a request failing, whichever it is: the runtime is never
// mixed and every runtime file is whole or waits whole where the record says, and the next start
// switches every row.
TEST(BackendSwitch, AnySingleFailedCallNeverMixesTheRuntime) {
    FakeFileSystem undisturbed(Installation());
    Start(undisturbed, "opengl");
    const int calls = static_cast<int>(undisturbed.Log().size());
    const FileTree old = WithParents(Installation());
    const FileTree switched = WithParents(Switched(Installation(), "opengl"));
    for (int failing = 1; failing <= calls; ++failing) {
        SCOPED_TRACE(undisturbed.Log()[static_cast<std::size_t>(failing - 1)]);
        FakeFileSystem files(Installation());
        files.FailCallNumber(failing);
        KeptTexts log;
        SwitchAndMergeAsAStart(files, "opengl", log);
        const FileTree now = files.Contents();
        EXPECT_EQ(RuntimeFault(now, old, switched), "") << log.Text();

        const auto record = now.find(kRecord);
        const bool pending = record != now.end() && record->second &&
                             record->second->find(":backend>opengl") != std::string::npos;
        FakeFileSystem next(now);
        SwitchAndMergeAsAStart(next, pending ? "" : "opengl");
        EXPECT_EQ(next.Contents(), switched);
    }
}

// A runtime file missing from its folder has no old file to move aside: the new one is put there
// with the other rows.
TEST(BackendSwitch, AMissingRuntimeFileIsPutInPlaceWithTheOthers) {
    FileTree tree = Installation();
    tree.erase(kRuntimeFiles[2]);
    FakeFileSystem files(tree);
    Start(files, "opengl");
    EXPECT_EQ(files.Contents(), WithParents(Switched(tree, "opengl")));
    EXPECT_EQ(Lines(files, "move-new").size(), 4u);
}

TEST(BackendSwitch, MissingRuntimeBinFolderIsNotCreated) {
    FileTree tree = Installation();
    tree.erase("jre\\bin\\java.dll");
    tree.erase(kRuntimeFiles[0]);
    tree.erase(kRuntimeFiles[1]);
    FakeFileSystem files(tree);
    Start(files, "opengl");
    EXPECT_EQ(files.Contents(), WithParents(Switched(tree, "opengl", {2, 3, 4})));
    EXPECT_EQ(files.Contents().count("jre\\bin"), 0u);
    EXPECT_EQ(Lines(files, "copy").size(), 3u);
}

TEST(BackendSwitch, BackendLackingFilesSwitchesTheOthers) {
    FileTree tree = Installation();
    tree.erase(BackendPath("directx", kRuntimeFiles[1]));
    tree.erase(BackendPath("directx", kRuntimeFiles[3]));
    FakeFileSystem files(tree);
    Start(files, "directx");
    EXPECT_EQ(files.Contents(), WithParents(Switched(tree, "directx", {0, 2, 4})));
}

TEST(BackendSwitch, SecondRunChangesNothing) {
    FakeFileSystem files(Installation());
    Start(files, "opengl");
    const FileTree once = files.Contents();
    Start(files, "opengl");
    EXPECT_EQ(files.Contents(), once);
}

// The request is reported once the switch has run: carried out, carried out for the rows that the
// layout allows, dropped when it allows none, or still to be carried out after an obstacle.
TEST(BackendSwitch, TheRequestIsReportedAsItWent) {
    struct Case {
        const char* name;
        std::vector<int> missingSources;
        bool fullDisk;
        const char* line;
    };
    const Case cases[] = {
        {"every row", {}, false, "backend: request \"opengl\" carried out"},
        {"two sources missing",
         {1, 3},
         false,
         "backend: request \"opengl\" carried out for 3 of 5 files, the others kept (see above)"},
        {"every source missing",
         {0, 1, 2, 3, 4},
         false,
         "backend: request \"opengl\" dropped: none of its files can be put in place (see "
         "above), so nothing stays pending"},
        {"a full disk",
         {},
         true,
         "backend: request \"opengl\" not carried out yet; a later start tries again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileTree tree = Installation();
        for (int row : c.missingSources) {
            tree.erase(BackendPath("opengl", kRuntimeFiles[row]));
        }
        FakeFileSystem files(tree);
        if (c.fullDisk) {
            files.SetDiskSpace(0);
        }
        KeptTexts log;
        SwitchAndMergeAsAStart(files, "opengl", log);
        EXPECT_EQ(std::count(log.texts.begin(), log.texts.end(), c.line), 1) << log.Text();
        // Nothing the layout decides is left pending; an obstacle leaves the request pending.
        EXPECT_EQ(files.Contents().count(kRecord), c.fullDisk ? 1u : 0u);
    }
}

// The merge runs after the switch, so an update for one of the five files is what stays.
TEST(BackendSwitch, PatchedRuntimeFileWinsOverTheSwitch) {
    FileTree tree = Installation();
    tree["patch\\jre\\bin\\j3d.dll"] = "patched";
    FakeFileSystem files(tree);
    Start(files, "opengl");
    FileTree expected = Switched(Installation(), "opengl");
    expected["jre\\bin\\j3d.dll"] = "patched";
    expected["patch"] = kDirectory;
    EXPECT_EQ(files.Contents(), WithParents(expected));
}

} // namespace
