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

const std::string kRecord = "quorvanta-temporaries.txt";

std::string StagedPath(int row) {
    const std::string destination = kRuntimeFiles[row];
    return ".\\" + ParentOf(destination) + "\\~qv" + std::to_string(row + 1);
}

// Every row is copied beside its runtime file under a reserved name, and only then is each
// renamed over its runtime file, in row order. No temporary and no record stay.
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
        std::vector<std::string> renames;
        for (int row = 0; row < 5; ++row) {
            copies.push_back("copy .\\" + BackendPath(backend, kRuntimeFiles[row]) + " -> " +
                             StagedPath(row));
            renames.push_back("move " + StagedPath(row) + " -> .\\" + kRuntimeFiles[row]);
        }
        EXPECT_EQ(Lines(files, "copy"), copies);
        const auto& log = files.Log();
        const auto firstRename = std::find(log.begin(), log.end(), renames.front());
        const auto lastCopy = std::find(log.begin(), log.end(), copies.back());
        EXPECT_LT(lastCopy, firstRename);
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

// A runtime file held open by a lingering game: the rows before it switch, it and the rows after
// it stay staged and recorded with their destinations, and the first start after the file is
// let go finishes them; a start while it is still held changes nothing.
TEST(BackendSwitch, AHeldRuntimeFileIsFinishedOnceItIsLetGo) {
    for (int held = 0; held < 5; ++held) {
        SCOPED_TRACE("row " + std::to_string(held) + " held");
        FakeFileSystem files(Installation());
        files.HoldOpen(kRuntimeFiles[held], false);
        Start(files, "opengl");
        std::vector<int> before;
        for (int row = 0; row < held; ++row) {
            before.push_back(row);
        }
        FileTree now = files.Contents();
        for (int row = held; row < 5; ++row) {
            const std::string staged = StagedPath(row).substr(2);
            EXPECT_EQ(now[staged], "opengl " + kRuntimeFiles[row]) << staged;
            now.erase(staged);
        }
        now.erase(kRecord);
        EXPECT_EQ(now, WithParents(Switched(Installation(), "opengl", before)));

        FakeFileSystem stillHeld(files.Contents());
        stillHeld.HoldOpen(kRuntimeFiles[held], false);
        Start(stillHeld);
        EXPECT_EQ(stillHeld.Contents(), files.Contents());

        FakeFileSystem letGo(files.Contents());
        Start(letGo);
        EXPECT_EQ(letGo.Contents(), WithParents(Switched(Installation(), "opengl")));
    }
}

// A file that is not the switch's under a staged name: it is never touched, and no row switches
// while it is there.
TEST(BackendSwitch, AStagedNameTakenByAnotherFileSwitchesNoRow) {
    FileTree tree = Installation();
    tree["jre\\lib\\ext\\~qv4"] = "someone's";
    FakeFileSystem files(tree);
    Start(files, "opengl");
    FileTree expected = WithParents(tree);
    expected[kRecord] = ":backend>opengl\r\n";
    EXPECT_EQ(files.Contents(), expected);
}

// A kill before any call of a start that takes a request, and a power cut after it: each runtime
// file holds its old or its new bytes whole, and the start after it completes the switch before
// anything else, leaving no temporary or record.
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
            for (const std::string& file : kRuntimeFiles) {
                EXPECT_TRUE(now.at(file) == old.at(file) || now.at(file) == switched.at(file))
                    << file;
            }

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
