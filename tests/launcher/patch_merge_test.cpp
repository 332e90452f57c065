#include "patch_merge.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "launcher_image_builder.h"
#include "patch_merge_case_files.h"
#include "patch_merge_cases.h"
#include "scripted_launcher_probe.h"
#include "temporary_files.h"
#include "update_runs.h"
#include "updater.h"

namespace {

bool Logged(const FakeFileSystem& files, const std::string& line) {
    const auto& log = files.Log();
    return std::find(log.begin(), log.end(), line) != log.end();
}

class PatchTreeTest : public testing::TestWithParam<PatchMergeCase> {};

TEST_P(PatchTreeTest, LeavesTheExpectedTree) {
    const PatchMergeCase& c = GetParam();
    FakeFileSystem files = CaseFiles(c);
    MergeAsAStart(files, c.source.c_str(), c.destination.c_str());
    EXPECT_EQ(files.Contents(), WithParents(c.after));
    // Each junction is still one, where it waits or where it arrived with its directory.
    for (const std::string& junction : c.junctions) {
        const std::string moved = junction.substr(std::string("patch\\").size());
        EXPECT_TRUE(files.IsReparsePoint(WithParents(c.after).count(moved) != 0 ? moved : junction))
            << junction;
    }
    EXPECT_EQ(files.OpenListings(), 0u);
    // Every path given to the file operations fits the ANSI file calls.
    EXPECT_LT(files.LongestPath(), kEntryNameSize);
}

// What the merge reports: each file by the way it went, a new folder moved whole, and each file
// left waiting by its path.
TEST(PatchMerge, ReportsHowEachFileWent) {
    struct Report final : MergeReport {
        std::vector<std::string> events;
        void FileRenamed() override { events.push_back("renamed"); }
        void FileCopied() override { events.push_back("copied"); }
        void FolderMoved() override { events.push_back("folder moved"); }
        void LeftWaiting(const char* folder, const char* name, WaitReason, std::uint32_t) override {
            events.push_back(std::string("waiting ") + folder + name);
        }
    } report;
    FakeFileSystem files({{"patch\\a.txt", "a"},
                          {"patch\\b.txt", "b"},
                          {"patch\\c.txt", "c"},
                          {"c.txt", "old"},
                          {"patch\\new\\d.txt", "d"}});
    files.HoldOpen("patch\\b.txt", true); // can't be renamed, can be copied
    files.HoldOpen("c.txt", false);       // can't be replaced at all
    ScriptedLauncherProbe probe(files);
    Updater updater(files, NullRunLog(), LauncherImageRules{}, probe);
    updater.MergePatchDirectory(".\\patch\\", ".\\", report);
    EXPECT_EQ(report.events, (std::vector<std::string>{"renamed", "copied",
                                                       "waiting .\\patch\\c.txt", "folder moved"}));
}

INSTANTIATE_TEST_SUITE_P(InMemory, PatchTreeTest, testing::ValuesIn(PatchMergeCases()),
                         [](const auto& test) { return test.param.name; });

// The calls that change the tree, in the order made: listings and lookups left out.
std::vector<std::string> Changes(const FakeFileSystem& files) {
    std::vector<std::string> changes;
    for (const std::string& line : files.Log()) {
        for (const char* operation :
             {"move ", "move-new ", "copy ", "delete ", "mkdir ", "rmdir "}) {
            if (line.rfind(operation, 0) == 0) {
                changes.push_back(line);
            }
        }
    }
    return changes;
}

// Where line stands in the log; the log's length when it is not there.
std::size_t PositionOf(const FakeFileSystem& files, const std::string& line) {
    const auto& log = files.Log();
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), line) - log.begin());
}

// Depth first: the destination directory is made on the way down, each file goes by one rename
// and nothing else, and the emptied subdirectory is removed, with its trailing backslash, once
// its listing is closed and before the parent goes on. The destination directory exists, so the
// subdirectory's rename as a whole fails first and it goes file by file.
TEST(PatchMerge, CallsInOrder) {
    FakeFileSystem files({{"patch\\a\\f.txt", "f"}, {"patch\\b.txt", "b"}, {"a", kDirectory}});
    MergeAsAStart(files, ".\\patch\\", ".\\");
    const std::vector<std::string> expected = {
        "move-new .\\patch\\a -> .\\a",           "mkdir .\\a",
        "move .\\patch\\a\\f.txt -> .\\a\\f.txt", "rmdir .\\patch\\a\\",
        "move .\\patch\\b.txt -> .\\b.txt",
    };
    EXPECT_EQ(Changes(files), expected);
    EXPECT_LT(PositionOf(files, "close .\\patch\\a\\*"), PositionOf(files, "rmdir .\\patch\\a\\"));
    EXPECT_EQ(files.OpenListings(), 0u);
    EXPECT_EQ(files.Contents(),
              WithParents({{"patch", kDirectory}, {"a\\f.txt", "f"}, {"b.txt", "b"}}));
}

// A subdirectory whose destination does not exist: one rename without replace moves it whole,
// with nothing listed, made or removed below it.
TEST(PatchMerge, CallsInOrderForANewFolder) {
    FakeFileSystem files(
        {{"patch\\a\\f.txt", "f"}, {"patch\\a\\sub\\g.txt", "g"}, {"patch\\b.txt", "b"}});
    MergeAsAStart(files, ".\\patch\\", ".\\");
    const std::vector<std::string> expected = {
        "move-new .\\patch\\a -> .\\a",
        "move .\\patch\\b.txt -> .\\b.txt",
    };
    EXPECT_EQ(Changes(files), expected);
    for (const std::string& line : files.Log()) {
        EXPECT_EQ(line.find("patch\\a\\"), std::string::npos) << line;
    }
    EXPECT_EQ(
        files.Contents(),
        WithParents(
            {{"patch", kDirectory}, {"a\\f.txt", "f"}, {"a\\sub\\g.txt", "g"}, {"b.txt", "b"}}));
}

// The destination directories exist, so each level goes file by file.
TEST(PatchMerge, NestedEmptyDirectoriesGoDeepestFirst) {
    FakeFileSystem files({{"patch\\a\\b\\c", kDirectory}, {"a\\b\\c", kDirectory}});
    MergeAsAStart(files, ".\\patch\\", ".\\");
    std::vector<std::string> changes;
    for (const std::string& line : files.Log()) {
        if (line.rfind("mkdir", 0) == 0 || line.rfind("rmdir", 0) == 0) {
            changes.push_back(line);
        }
    }
    const std::vector<std::string> expected = {
        "mkdir .\\a",
        "mkdir .\\a\\b",
        "mkdir .\\a\\b\\c",
        "rmdir .\\patch\\a\\b\\c\\",
        "rmdir .\\patch\\a\\b\\",
        "rmdir .\\patch\\a\\",
    };
    EXPECT_EQ(changes, expected);
}

// Into a new directory the nested empty directories arrive with their top one, in one rename.
TEST(PatchMerge, NestedEmptyDirectoriesOfANewFolderArriveInOneRename) {
    FakeFileSystem files({{"patch\\a\\b\\c", kDirectory}});
    MergeAsAStart(files, ".\\patch\\", ".\\");
    std::vector<std::string> changes;
    for (const std::string& line : files.Log()) {
        if (line.rfind("list", 0) != 0 && line.rfind("next", 0) != 0 &&
            line.rfind("close", 0) != 0 &&
            line.find("quorvanta-temporaries") == std::string::npos) {
            changes.push_back(line);
        }
    }
    EXPECT_EQ(changes, std::vector<std::string>{"move-new .\\patch\\a -> .\\a"});
    EXPECT_EQ(files.Contents(), WithParents({{"patch", kDirectory}, {"a\\b\\c", kDirectory}}));
}

// Every entry is examined, wherever "." and ".." stand in the listing or whether they come at
// all, so no update is left behind on file systems that list real names first. "sub" exists,
// so that its own level is listed too.
TEST(PatchMerge, EveryListingOrderMovesEverything) {
    const FileTree before = {{"patch\\a.txt", "a"},
                             {"patch\\sub\\b.txt", "b"},
                             {"patch\\sub\\c.txt", "c"},
                             {"patch\\z.txt", "z"},
                             {"sub", kDirectory}};
    const FileTree after = WithParents({{"patch", kDirectory},
                                        {"a.txt", "a"},
                                        {"sub\\b.txt", "b"},
                                        {"sub\\c.txt", "c"},
                                        {"z.txt", "z"}});
    const std::vector<std::pair<const char*, FakeFileSystem::ListingOrder>> orders = {
        {"dots first", FakeFileSystem::DotsFirst},
        {"no dots", [](std::vector<std::string> names) { return names; }},
        {"dots last",
         [](std::vector<std::string> names) {
             names.insert(names.end(), {".", ".."});
             return names;
         }},
        {"reversed, dots between",
         [](std::vector<std::string> names) {
             std::reverse(names.begin(), names.end());
             names.insert(names.begin() + static_cast<long>(names.size() / 2), {"..", "."});
             return names;
         }},
    };
    for (const auto& [name, order] : orders) {
        SCOPED_TRACE(name);
        FakeFileSystem files(before);
        files.listingOrder = order;
        MergeAsAStart(files, ".\\patch\\", ".\\");
        EXPECT_EQ(files.Contents(), after);
    }
}

// Where the rename is refused (another volume), the file is copied beside its destination under a
// short reserved name that no file has yet and that is recorded first, renamed over the
// destination, and its source is deleted last; nothing is ever written onto the destination
// itself, and the record goes once the temporary is gone.
TEST(PatchMerge, RefusedRenameCopiesBesideTheDestination) {
    FakeFileSystem files({{"patch\\a\\f.txt", "new"}, {"a\\f.txt", "old"}});
    files.FailCall("move .\\patch\\a\\f.txt -> .\\a\\f.txt");
    MergeAsAStart(files, ".\\patch\\", ".\\");
    EXPECT_EQ(files.Contents(), WithParents({{"patch", kDirectory}, {"a\\f.txt", "new"}}));
    const std::vector<std::string> expected = {
        "move .\\patch\\a\\f.txt -> .\\a\\f.txt",
        "is-running-image .\\a\\f.txt",
        "kind .\\a\\~qvc",
        "replace .\\quorvanta-temporaries.txt via .\\quorvanta-temporaries.new",
        "replace:flush .\\quorvanta-temporaries.new",
        "replace:rename .\\quorvanta-temporaries.new -> .\\quorvanta-temporaries.txt",
        "copy .\\patch\\a\\f.txt -> .\\a\\~qvc",
        "move .\\a\\~qvc -> .\\a\\f.txt",
        "remove .\\quorvanta-temporaries.txt",
        "delete .\\patch\\a\\f.txt",
    };
    const auto& log = files.Log();
    const auto first = std::find(log.begin(), log.end(), expected.front());
    ASSERT_NE(first, log.end());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())),
              expected);
}

// A reserved name is the launcher's own, so an update of that name stays in the patch tree, and
// a real file of that name beside a destination is never overwritten by the copy: that update
// waits instead.
TEST(PatchMerge, FilesWithReservedNamesAreLeftAlone) {
    FakeFileSystem files({{"patch\\a\\~qvc", "update with a reserved name"},
                          {"patch\\a\\f.txt", "new"},
                          {"a\\f.txt", "old"},
                          {"b\\~qvc", "someone's file"},
                          {"patch\\b\\g.txt", "g"}});
    files.FailCall("move .\\patch\\b\\g.txt -> .\\b\\g.txt");
    MergeAsAStart(files, ".\\patch\\", ".\\");
    EXPECT_EQ(files.Contents(), WithParents({{"patch\\a\\~qvc", "update with a reserved name"},
                                             {"a\\f.txt", "new"},
                                             {"b\\~qvc", "someone's file"},
                                             {"patch\\b\\g.txt", "g"}}));
}

// A delete that fails after a good copy is not a failed copy: the file is then in both places,
// and the directory's removal is still tried and fails because the file is still there.
TEST(PatchMerge, FailedDeleteLeavesTheFileInBothPlaces) {
    FakeFileSystem files(
        {{"patch\\a\\f.txt", "new"}, {"patch\\a\\g.txt", "g"}, {"a\\f.txt", "old"}});
    files.FailCall("move .\\patch\\a\\f.txt -> .\\a\\f.txt");
    files.FailCall("delete .\\patch\\a\\f.txt");
    MergeAsAStart(files, ".\\patch\\", ".\\");
    EXPECT_EQ(files.Contents(),
              WithParents({{"patch\\a\\f.txt", "new"}, {"a\\f.txt", "new"}, {"a\\g.txt", "g"}}));
    EXPECT_TRUE(Logged(files, "rmdir .\\patch\\a\\"));
}

// A file that can't be put in place (in use, say) waits with its directory for the next start;
// its parent is not marked, so the parent still tries to go; the next merge finishes the move.
TEST(PatchMerge, FileThatCantBePlacedWaitsForTheNextMerge) {
    FakeFileSystem files({{"patch\\a\\b\\f.txt", "new"},
                          {"patch\\a\\b\\g.txt", "g"},
                          {"patch\\a\\h.txt", "h"},
                          {"a\\b\\f.txt", "old"}});
    files.HoldOpen("a\\b\\f.txt", false);
    MergeAsAStart(files, ".\\patch\\", ".\\");
    EXPECT_EQ(files.Contents(), WithParents({{"patch\\a\\b\\f.txt", "new"},
                                             {"a\\b\\f.txt", "old"},
                                             {"a\\b\\g.txt", "g"},
                                             {"a\\h.txt", "h"}}));
    EXPECT_FALSE(Logged(files, "rmdir .\\patch\\a\\b\\"));
    EXPECT_TRUE(Logged(files, "rmdir .\\patch\\a\\"));

    FakeFileSystem retry(files.Contents());
    MergeAsAStart(retry, ".\\patch\\", ".\\");
    EXPECT_EQ(retry.Contents(), WithParents({{"patch", kDirectory},
                                             {"a\\b\\f.txt", "new"},
                                             {"a\\b\\g.txt", "g"},
                                             {"a\\h.txt", "h"}}));
}

// A listing that breaks off, or a subdirectory that can't be listed, leaves what it did not
// reach where it is. ("a" exists: a new directory would move whole, unlisted.)
TEST(PatchMerge, ListingFailuresLoseNothing) {
    const FileTree before = {{"patch\\a\\f.txt", "f"},
                             {"patch\\a\\g.txt", "g"},
                             {"patch\\t.txt", "t"},
                             {"a", kDirectory}};
    const FileTree after = WithParents(
        {{"patch\\a\\f.txt", "f"}, {"patch\\a\\g.txt", "g"}, {"a", kDirectory}, {"t.txt", "t"}});
    for (const char* failing : {"list .\\patch\\a\\*", "next .\\patch\\a\\*"}) {
        SCOPED_TRACE(failing);
        FakeFileSystem files(before);
        files.FailCall(failing);
        MergeAsAStart(files, ".\\patch\\", ".\\");
        EXPECT_EQ(files.Contents(), after);
        EXPECT_EQ(files.OpenListings(), 0u);
    }
}

// A merge as the launcher runs it: the leftovers of an earlier run swept first.
void StartAndMerge(FakeFileSystem& files) {
    MergeAsAStart(files);
}

// Whichever single call fails, every update is still in the patch tree or in its place, no
// listing stays open, and the next start ends where an undisturbed one would have, with no
// temporary left. One source is held open, so that its file takes the copy path, and the
// running launcher has an update, so that its image goes aside. "n" is a new directory, which
// moves whole unless its rename fails; "d\e" would too, but holds the open file. (An empty
// directory whose creation failed is not made again: the creation's result is not examined.)
TEST(PatchMerge, AnySingleFailedCallIsMadeGoodByTheNextMerge) {
    const FileTree before = {{"patch\\top.txt", "new top"},
                             {"patch\\d\\e\\f.txt", "new f"},
                             {"patch\\d\\g.txt", "new g"},
                             {"top.txt", "old top"},
                             {"d\\g.txt", "old g"},
                             {"installed.txt", "kept"},
                             {"patch\\quorvanta.exe", NewLauncherImage()},
                             {"quorvanta.exe", "old image"},
                             {"patch\\n\\l.txt", "new l"},
                             {"patch\\n\\m\\k.txt", "new k"}};
    const auto prepare = [](FakeFileSystem& files) {
        files.HoldOpen("patch\\d\\e\\f.txt", true);
        files.SetRunningImage("quorvanta.exe");
    };
    FakeFileSystem undisturbed(before);
    prepare(undisturbed);
    StartAndMerge(undisturbed);
    FakeFileSystem undisturbedNext(undisturbed.Contents());
    StartAndMerge(undisturbedNext);
    const FileTree merged = undisturbedNext.Contents();
    EXPECT_EQ(merged.count("~qva"), 0u);
    EXPECT_EQ(merged.at("quorvanta.exe"), NewLauncherImage());
    EXPECT_EQ(merged.count("quorvanta-temporaries.txt"), 0u);
    const int calls = static_cast<int>(undisturbed.Log().size());
    ASSERT_GT(calls, 30);

    for (int failing = 1; failing <= calls; ++failing) {
        SCOPED_TRACE("failing call " + std::to_string(failing) + ": " +
                     undisturbed.Log()[static_cast<std::size_t>(failing - 1)]);
        FakeFileSystem files(before);
        prepare(files);
        files.FailCallNumber(failing);
        StartAndMerge(files);
        EXPECT_EQ(files.OpenListings(), 0u);
        const FileTree now = files.Contents();
        for (const auto& [path, bytes] : before) {
            if (path.rfind("patch\\", 0) == 0 && bytes) {
                const auto source = now.find(path);
                const auto placed = now.find(path.substr(6));
                const bool waiting = source != now.end() && source->second == bytes;
                const bool inPlace = placed != now.end() && placed->second == bytes;
                EXPECT_TRUE(waiting || inPlace) << path;
            }
        }
        EXPECT_EQ(now.at("installed.txt"), "kept");
        // The launcher's own file is never missing.
        EXPECT_EQ(now.count("quorvanta.exe"), 1u);

        FakeFileSystem next(now);
        StartAndMerge(next);
        FakeFileSystem after(next.Contents());
        StartAndMerge(after);
        EXPECT_EQ(after.Contents(), merged);
    }
}

// Killed before any call: each new directory, "pack" at the top and "data\level9" inside an
// existing one, is wholly in the patch tree or wholly in place, never split, and the next start
// completes the merge.
TEST(PatchMerge, KilledMergeLeavesEachNewFolderWhole) {
    const FileTree before = {{"patch\\pack\\a.dat", "a"},
                             {"patch\\pack\\sub\\b.dat", "b"},
                             {"patch\\pack\\sub\\deeper\\c.dat", "c"},
                             {"patch\\data\\level9\\map.dat", "map"},
                             {"patch\\data\\level9\\art\\tiles.dat", "tiles"},
                             {"patch\\data\\old.dat", "new"},
                             {"patch\\top.txt", "top"},
                             {"data\\old.dat", "old"}};
    FakeFileSystem undisturbed(before);
    StartAndMerge(undisturbed);
    const FileTree merged = undisturbed.Contents();
    EXPECT_EQ(merged, WithParents({{"patch", kDirectory},
                                   {"pack\\a.dat", "a"},
                                   {"pack\\sub\\b.dat", "b"},
                                   {"pack\\sub\\deeper\\c.dat", "c"},
                                   {"data\\level9\\map.dat", "map"},
                                   {"data\\level9\\art\\tiles.dat", "tiles"},
                                   {"data\\old.dat", "new"},
                                   {"top.txt", "top"}}));
    const int calls = static_cast<int>(undisturbed.Log().size());

    for (int killed = 1; killed <= calls + 1; ++killed) {
        SCOPED_TRACE("killed before call " + std::to_string(killed));
        FakeFileSystem files(before);
        files.KillAtCallNumber(killed);
        StartAndMerge(files);
        const FileTree now = files.Contents();
        for (const std::string folder : {"pack", "data\\level9"}) {
            std::size_t waiting = 0;
            std::size_t placed = 0;
            std::size_t inFolder = 0;
            for (const auto& [path, bytes] : before) {
                if (path.rfind("patch\\" + folder + "\\", 0) == 0) {
                    ++inFolder;
                    waiting += now.count(path) != 0 && now.at(path) == bytes ? 1 : 0;
                    placed +=
                        now.count(path.substr(6)) != 0 && now.at(path.substr(6)) == bytes ? 1 : 0;
                }
            }
            const bool wholeInPatch = waiting == inFolder && now.count(folder) == 0;
            const bool wholeInPlace = placed == inFolder && now.count("patch\\" + folder) == 0;
            EXPECT_TRUE(wholeInPatch || wholeInPlace)
                << folder << ": " << waiting << " waiting, " << placed << " placed";
        }
        FakeFileSystem next(now);
        StartAndMerge(next);
        EXPECT_EQ(next.Contents(), merged);
    }
}

// A junction or directory link in the patch tree leads elsewhere: nothing behind it is moved,
// no directory is made for it, and it keeps its parent from going. ("sub" exists, so that it is
// merged file by file; see JunctionInANewFolderArrivesWithIt.)
TEST(PatchMerge, ReparsePointDirectoryStays) {
    FakeFileSystem files({{"patch\\sub\\link\\precious.txt", "p"},
                          {"patch\\sub\\ok.txt", "ok"},
                          {"patch\\toplink\\other.txt", "o"},
                          {"sub", kDirectory}});
    files.MarkReparsePoint("patch\\sub\\link");
    files.MarkReparsePoint("patch\\toplink");
    MergeAsAStart(files, ".\\patch\\", ".\\");
    EXPECT_EQ(files.Contents(), WithParents({{"patch\\sub\\link\\precious.txt", "p"},
                                             {"patch\\toplink\\other.txt", "o"},
                                             {"sub\\ok.txt", "ok"}}));
    for (const auto& line : files.Log()) {
        EXPECT_EQ(line.find("link\\"), std::string::npos) << line;
        EXPECT_NE(line, "mkdir .\\sub\\link");
        EXPECT_NE(line, "mkdir .\\toplink");
    }
    EXPECT_FALSE(Logged(files, "rmdir .\\patch\\sub\\"));
}

// A junction inside a new directory is moved with it, as a junction: nothing behind it is
// listed, moved or made. One at the level being merged still stays.
TEST(PatchMerge, JunctionInANewFolderArrivesWithIt) {
    FakeFileSystem files({{"patch\\sub\\link\\precious.txt", "p"},
                          {"patch\\sub\\ok.txt", "ok"},
                          {"patch\\toplink\\other.txt", "o"}});
    files.MarkReparsePoint("patch\\sub\\link");
    files.MarkReparsePoint("patch\\toplink");
    MergeAsAStart(files, ".\\patch\\", ".\\");
    EXPECT_EQ(files.Contents(), WithParents({{"sub\\link\\precious.txt", "p"},
                                             {"patch\\toplink\\other.txt", "o"},
                                             {"sub\\ok.txt", "ok"}}));
    EXPECT_TRUE(files.IsReparsePoint("sub\\link"));
    EXPECT_TRUE(files.IsReparsePoint("patch\\toplink"));
    for (const auto& line : files.Log()) {
        EXPECT_EQ(line.find("link\\"), std::string::npos) << line;
        EXPECT_NE(line, "mkdir .\\toplink");
    }
}

} // namespace
