#include "backend_switch.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_files.h"
#include "fake_file_system.h"
#include "patch_merge.h"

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
        SwitchRenderingBackend(files, request);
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

// One row whose copy or whose rename fails, whichever it is, keeps only its own file as it was,
// and leaves no temporary.
TEST(BackendSwitch, EachRowStandsAlone) {
    for (const char* step : {"copy", "move"}) {
        for (int failing = 0; failing < 5; ++failing) {
            SCOPED_TRACE(std::string(step) + " of row " + std::to_string(failing));
            FakeFileSystem files(Installation());
            const std::string& backend = BackendPath("directx", kRuntimeFiles[failing]);
            files.FailCall(std::string(step) == "copy"
                               ? "copy .\\" + backend + " -> " + StagedPath(failing)
                               : "move " + StagedPath(failing) + " -> .\\" +
                                     kRuntimeFiles[failing]);
            SwitchRenderingBackend(files, "directx");
            std::vector<int> others;
            for (int row = 0; row < 5; ++row) {
                if (row != failing) {
                    others.push_back(row);
                }
            }
            EXPECT_EQ(files.Contents(), WithParents(Switched(Installation(), "directx", others)));
        }
    }
}

// A kill before any call of the switch: the next start, which sweeps first, finds the runtime
// wholly old or wholly switched, and no temporary or record left.
TEST(BackendSwitch, KillAtAnyCallNeverMixesTheRuntime) {
    FakeFileSystem undisturbed(Installation());
    SwitchRenderingBackend(undisturbed, "opengl");
    const int calls = static_cast<int>(undisturbed.Log().size());
    const FileTree old = WithParents(Installation());
    const FileTree switched = WithParents(Switched(Installation(), "opengl"));
    int switchedAfterKill = 0;
    for (int killed = 1; killed <= calls; ++killed) {
        SCOPED_TRACE("killed before " + undisturbed.Log()[static_cast<std::size_t>(killed - 1)]);
        FakeFileSystem files(Installation());
        files.KillAtCallNumber(killed);
        SwitchRenderingBackend(files, "opengl");

        FakeFileSystem next(files.Contents());
        TemporaryFiles temporaries(next);
        temporaries.SweepLeftovers();
        const FileTree now = next.Contents();
        EXPECT_TRUE(now == old || now == switched);
        switchedAfterKill += now == switched ? 1 : 0;
    }
    // Kills after the copies are complete end in the switched runtime.
    EXPECT_GT(switchedAfterKill, 0);
}

TEST(BackendSwitch, MissingRuntimeBinFolderIsNotCreated) {
    FileTree tree = Installation();
    tree.erase("jre\\bin\\java.dll");
    tree.erase(kRuntimeFiles[0]);
    tree.erase(kRuntimeFiles[1]);
    FakeFileSystem files(tree);
    SwitchRenderingBackend(files, "opengl");
    EXPECT_EQ(files.Contents(), WithParents(Switched(tree, "opengl", {2, 3, 4})));
    EXPECT_EQ(files.Contents().count("jre\\bin"), 0u);
    EXPECT_EQ(Lines(files, "copy").size(), 5u);
}

TEST(BackendSwitch, BackendLackingFilesSwitchesTheOthers) {
    FileTree tree = Installation();
    tree.erase(BackendPath("directx", kRuntimeFiles[1]));
    tree.erase(BackendPath("directx", kRuntimeFiles[3]));
    FakeFileSystem files(tree);
    SwitchRenderingBackend(files, "directx");
    EXPECT_EQ(files.Contents(), WithParents(Switched(tree, "directx", {0, 2, 4})));
}

TEST(BackendSwitch, SecondRunChangesNothing) {
    FakeFileSystem files(Installation());
    SwitchRenderingBackend(files, "opengl");
    const FileTree once = files.Contents();
    SwitchRenderingBackend(files, "opengl");
    EXPECT_EQ(files.Contents(), once);
}

// The merge runs after the switch, so an update for one of the five files is what stays.
TEST(BackendSwitch, PatchedRuntimeFileWinsOverTheSwitch) {
    FileTree tree = Installation();
    tree["patch\\jre\\bin\\j3d.dll"] = "patched";
    FakeFileSystem files(tree);
    SwitchRenderingBackend(files, "opengl");
    MergePatchDirectory(files, ".\\patch\\", ".\\");
    FileTree expected = Switched(Installation(), "opengl");
    expected["jre\\bin\\j3d.dll"] = "patched";
    expected["patch"] = kDirectory;
    EXPECT_EQ(files.Contents(), WithParents(expected));
}

} // namespace
