// The merge's lines in the run log held against what the merge leaves on disk: every file still
// in the patch named once by its own whole path (or inside a folder named as waiting), the
// launcher's own files counted, and the totals equal to what left the patch.
#include "merge_log.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_file_system.h"
#include "file_tree.h"
#include "kept_run_log.h"
#include "patch_merge_case_files.h"
#include "patch_merge_cases.h"
#include "scripted_launcher_probe.h"
#include "updater.h"

namespace {

// A merge as the launcher runs it: the updates' recovery, the merge, then the totals.
void MergeAndLog(FakeFileSystem& files, const std::string& source, const std::string& destination,
                 RunLog& log) {
    ScriptedLauncherProbe probe(files);
    Updater updater(files, log, LauncherImageRules{}, probe);
    MergeLog report(log);
    updater.MergePatchDirectory(source.c_str(), destination.c_str(), report);
    report.Finish();
}

// ".\a\b\" and "a\b" name the same entry "a\b", as in a FileTree.
std::string Key(std::string path) {
    while (path.compare(0, 2, ".\\") == 0) {
        path.erase(0, 2);
    }
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    return path;
}

bool IsInside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '\\';
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the merge's lines say.
struct MergeLines {
    std::vector<std::string> waiting;     // paths named as left waiting
    std::vector<std::string> sourcesKept; // paths named as copied but still in the patch
    int totalsLines = 0;
    unsigned renamed = 0;
    unsigned copied = 0;
    unsigned copiedAndKept = 0;
    unsigned folders = 0;
    unsigned waitingCount = 0;
    unsigned bookkeeping = 0;
    bool launcherSwapped = false;
};

// Whether text is the whole of what format read, with count numbers.
template <typename... Numbers>
bool ReadsAs(const std::string& text, const char* format, int count, Numbers*... numbers) {
    std::string withEnd = std::string(format) + "%n";
    int end = -1;
    return std::sscanf(text.c_str(), withEnd.c_str(), numbers..., &end) == count &&
           end == static_cast<int>(text.size());
}

// The path a naming line names: what follows prefix, up to the last " (".
bool NamedPath(const std::string& text, const std::string& prefix, std::string& path) {
    if (text.rfind(prefix, 0) != 0) {
        return false;
    }
    const std::size_t reason = text.rfind(" (");
    path = text.substr(prefix.size(),
                       reason == std::string::npos ? std::string::npos : reason - prefix.size());
    return true;
}

MergeLines ReadMergeLines(const std::vector<std::string>& texts) {
    MergeLines lines;
    for (const std::string& text : texts) {
        std::string path;
        unsigned kept = 0;
        if (NamedPath(text, "merge: left waiting: ", path)) {
            lines.waiting.push_back(path);
        } else if (NamedPath(text,
                             "merge: copied into place but still in the patch, as deleting it "
                             "failed: ",
                             path)) {
            lines.sourcesKept.push_back(path);
        } else if (ReadsAs(text,
                           "merge: %u files moved by rename, %u by copy, %u folders moved whole, "
                           "%u left waiting",
                           4, &lines.renamed, &lines.copied, &lines.folders, &lines.waitingCount)) {
            ++lines.totalsLines;
        } else if (ReadsAs(text,
                           "merge: %u files moved by rename, %u by copy (%u of them also still "
                           "in the patch), %u folders moved whole, %u left waiting",
                           5, &lines.renamed, &lines.copied, &kept, &lines.folders,
                           &lines.waitingCount)) {
            ++lines.totalsLines;
            lines.copiedAndKept = kept;
        } else if (ReadsAs(text,
                           "merge: %u of the launcher's own files kept in the patch, as an "
                           "update never brings them in",
                           1, &lines.bookkeeping)) {
        } else if (text == "update: the launcher's own update swapped in; this run goes on with "
                           "the old one") {
            lines.launcherSwapped = true;
        } else {
            EXPECT_NE(text.rfind("merge: ", 0), 0u) << "a merge line not understood: " << text;
        }
    }
    return lines;
}

// Whether name is one of the launcher's own that an update never brings in, at the level
// (atTop: the installation's top).
bool IsBookkeepingName(const std::string& name, bool atTop) {
    static const std::set<std::string> reserved = {"~qvc", "~qva", "~qvn", "~qv1",
                                                   "~qv2", "~qv3", "~qv4", "~qv5"};
    static const std::set<std::string> top = {"quorvanta-temporaries.txt",
                                              "quorvanta-temporaries.new", "install.txt.new"};
    return reserved.count(name) != 0 || (atTop && top.count(name) != 0);
}

// Holds the merge's lines against the trees before and after a merge of source into
// destination.
void ExpectCountsAddUp(const FileTree& givenBefore, const FileTree& after,
                       const std::string& sourcePath, const std::string& destinationPath,
                       const std::vector<std::string>& texts) {
    const FileTree before = WithParents(givenBefore);
    const std::string source = Key(sourcePath);
    const std::string destination = Key(destinationPath);
    const auto destinationOf = [&](const std::string& path) {
        const std::string relative = path.substr(source.size() + 1);
        return destination.empty() ? relative : destination + "\\" + relative;
    };
    const MergeLines lines = ReadMergeLines(texts);
    EXPECT_EQ(lines.totalsLines, 1);

    // Each named path is there, named once, as it was, and a kept source is in place too.
    std::set<std::string> named;
    for (const std::string& path : lines.waiting) {
        const std::string key = Key(path);
        EXPECT_TRUE(named.insert(key).second) << "named twice: " << path;
        EXPECT_TRUE(key == source || (IsInside(key, source) && after.count(key) != 0))
            << "named as waiting but not in the patch: " << path;
        if (after.count(key) != 0 && after.at(key) && before.count(key) != 0) {
            EXPECT_EQ(after.at(key), before.at(key)) << path;
        }
    }
    for (const std::string& path : lines.sourcesKept) {
        const std::string key = Key(path);
        EXPECT_TRUE(named.insert(key).second) << "named twice: " << path;
        ASSERT_TRUE(IsInside(key, source) && after.count(key) != 0 && before.count(key) != 0)
            << "named as still in the patch but not there: " << path;
        EXPECT_EQ(after.at(key), before.at(key)) << path;
        const auto placed = after.find(destinationOf(key));
        EXPECT_TRUE(placed != after.end() && placed->second == before.at(key))
            << "named as copied into place but not in place: " << path;
    }
    EXPECT_EQ(lines.waitingCount, lines.waiting.size());
    EXPECT_EQ(lines.copiedAndKept, lines.sourcesKept.size());

    const auto covered = [&](const std::string& path) {
        for (const std::string& folder : named) {
            if (path == folder || IsInside(path, folder)) {
                return true;
            }
        }
        return false;
    };
    const auto bookkeepingAt = [&](const std::string& path) {
        for (std::string step = path; IsInside(step, source); step = ParentOf(step)) {
            if (IsBookkeepingName(NameOf(step), ParentOf(step) == source && destination.empty())) {
                return step;
            }
        }
        return std::string();
    };

    // Every entry still in the patch is named, lies in a named folder, is the launcher's own,
    // or is a folder that holds one of those.
    unsigned bookkeeping = 0;
    for (const auto& [path, bytes] : after) {
        if (!IsInside(path, source) || covered(path)) {
            continue;
        }
        const std::string own = bookkeepingAt(path);
        if (!own.empty()) {
            bookkeeping += own == path ? 1 : 0;
            continue;
        }
        bool holdsAnEntry = false;
        for (const auto& [inner, innerBytes] : after) {
            holdsAnEntry = holdsAnEntry || IsInside(inner, path);
        }
        EXPECT_TRUE(!bytes.has_value() && holdsAnEntry)
            << "still in the patch, yet no line names it: " << path;
    }
    EXPECT_EQ(lines.bookkeeping, bookkeeping);

    // The folders that left in one piece: gone from the patch, their destination new, and all
    // they held in place. Only the topmost counts.
    std::vector<std::string> movedFolders;
    for (const auto& [path, bytes] : before) {
        if (bytes || !IsInside(path, source) || after.count(path) != 0 ||
            before.count(destinationOf(path)) != 0) {
            continue;
        }
        bool arrived = true;
        for (const auto& [inner, innerBytes] : before) {
            if (inner == path || IsInside(inner, path)) {
                const auto placed = after.find(destinationOf(inner));
                arrived = arrived && placed != after.end() && placed->second == innerBytes;
            }
        }
        bool inMovedFolder = false;
        for (const std::string& folder : movedFolders) {
            inMovedFolder = inMovedFolder || IsInside(path, folder);
        }
        if (arrived && !inMovedFolder) {
            movedFolders.push_back(path);
        }
    }
    EXPECT_EQ(lines.folders, movedFolders.size());

    // Every other file that left the patch is in place and counted once, by rename or by copy;
    // the launcher's own update says itself that it was swapped in.
    unsigned left = 0;
    for (const auto& [path, bytes] : before) {
        if (!bytes || !IsInside(path, source) || after.count(path) != 0) {
            continue;
        }
        const auto placed = after.find(destinationOf(path));
        EXPECT_TRUE(placed != after.end() && placed->second == bytes)
            << "gone from the patch but not in place: " << path;
        bool inMovedFolder = false;
        for (const std::string& folder : movedFolders) {
            inMovedFolder = inMovedFolder || IsInside(path, folder);
        }
        left += inMovedFolder ? 0 : 1;
    }
    EXPECT_GE(lines.copied, lines.copiedAndKept);
    EXPECT_EQ(lines.renamed + lines.copied - lines.copiedAndKept + (lines.launcherSwapped ? 1 : 0),
              left);
}

void ExpectNoErrorZero(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("error 0)"), std::string::npos) << text;
    }
}

class MergeCountsTest : public testing::TestWithParam<PatchMergeCase> {};

TEST_P(MergeCountsTest, CountsAddUpToWhatIsOnDisk) {
    const PatchMergeCase& c = GetParam();
    FakeFileSystem files = CaseFiles(c);
    KeptTexts log;
    MergeAndLog(files, c.source, c.destination, log);
    ASSERT_EQ(files.Contents(), WithParents(c.after));
    SCOPED_TRACE(log.Text());
    ExpectCountsAddUp(c.before, files.Contents(), c.source, c.destination, log.texts);
    ExpectNoErrorZero(log.texts);
}

INSTANTIATE_TEST_SUITE_P(InMemory, MergeCountsTest, testing::ValuesIn(PatchMergeCases()),
                         [](const auto& test) { return test.param.name; });

// A file copied into place whose source can't be deleted is named with the delete's error, not
// the rename's that sent it down the copy path.
TEST(MergeLines, CopiedFileWhoseSourceStaysIsNamedWithTheDeletesError) {
    FakeFileSystem files(
        {{"patch\\a\\f.txt", "new"}, {"patch\\a\\g.txt", "g"}, {"a\\f.txt", "old"}});
    files.FailCall("move .\\patch\\a\\f.txt -> .\\a\\f.txt", 17);
    files.FailCall("delete .\\patch\\a\\f.txt", 32);
    KeptTexts log;
    MergeAndLog(files, ".\\patch\\", ".\\", log);
    EXPECT_EQ(log.texts,
              (std::vector<std::string>{
                  "merge: copied into place but still in the patch, as deleting it failed: "
                  ".\\patch\\a\\f.txt (error 32)",
                  "merge: 1 files moved by rename, 1 by copy (1 of them also still in the patch), "
                  "0 folders moved whole, 0 left waiting"}));
}

// A file left waiting says which side stood in the way, the file in the patch or its place in
// the installation, and that the next start tries again.
TEST(MergeLines, FileLeftWaitingNamesTheSideInTheWay) {
    struct Row {
        const char* title;
        void (*obstruct)(FakeFileSystem& files);
        std::string line;
    };
    const std::string waiting = "merge: left waiting: .\\patch\\a\\f.txt (error ";
    const std::string again = "; the next start tries again)";
    const Row rows[] = {
        {"source held open",
         [](FakeFileSystem& files) { files.HoldOpen("patch\\a\\f.txt", false); },
         waiting + "32: the file in the patch could not be read" + again},
        {"destination held open", [](FakeFileSystem& files) { files.HoldOpen("a\\f.txt", false); },
         waiting + "5: its place in the installation could not be written" + again},
        {"no room for the copy", [](FakeFileSystem& files) { files.SetDiskSpace(0); },
         waiting + "112: its place in the installation could not be written" + again},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        FakeFileSystem files({{"patch\\a\\f.txt", "new"}, {"a\\f.txt", "old"}});
        files.FailCall("move .\\patch\\a\\f.txt -> .\\a\\f.txt", 17);
        row.obstruct(files);
        KeptTexts log;
        MergeAndLog(files, ".\\patch\\", ".\\", log);
        ASSERT_FALSE(log.texts.empty());
        EXPECT_EQ(log.texts.front(), row.line) << log.Text();
    }
}

// An entry whose path passes 255 bytes is named by its own whole path, each one apart, whatever
// keeps it waiting. The destination folders exist, so that the merge goes file by file.
TEST(MergeLines, EntriesPastTheBufferAreNamedByTheirOwnPaths) {
    const std::string folder = "patch\\" + Name(100, 'd') + "\\" + Name(100, 'e') + "\\";
    const std::string shown = ".\\" + folder;
    ASSERT_EQ(shown.size(), 210u);
    FakeFileSystem files({{folder + Name(90, 'a'), "a"},
                          {folder + Name(90, 'b'), "b"},
                          {folder + Name(90, 'j') + "\\inside.txt", "behind a link"},
                          {folder + "short.txt", "s"},
                          {folder.substr(6), kDirectory}});
    files.MarkReparsePoint(folder + Name(90, 'j'));
    KeptTexts log;
    MergeAndLog(files, ".\\patch\\", ".\\", log);
    const std::vector<std::string> expected = {
        "merge: left waiting: " + shown + Name(90, 'a') + " (a path longer than 255 bytes)",
        "merge: left waiting: " + shown + Name(90, 'b') + " (a path longer than 255 bytes)",
        "merge: left waiting: " + shown + Name(90, 'j') + " (a junction or directory link)",
        "merge: 1 files moved by rename, 0 by copy, 0 folders moved whole, 3 left waiting"};
    EXPECT_EQ(log.texts, expected);
    EXPECT_EQ(("merge: left waiting: " + shown + Name(90, 'a')).size(), 21u + 300u);
}

// Whichever single call fails, no line names an error that no call set, every error named is
// the one the failing call gave, and every file still in the patch is named or the launcher's own.
TEST(MergeLines, AnySingleFailedCallIsNamedWithItsOwnError) {
    const FileTree before = {{"patch\\top.txt", "new top"},
                             {"patch\\d\\e\\f.txt", "new f"},
                             {"patch\\d\\g.txt", "new g"},
                             {"patch\\d\\~qvc", "reserved"},
                             {"patch\\install.txt.new", "settings"},
                             {"top.txt", "old top"},
                             {"d\\g.txt", "old g"},
                             {"d\\e", kDirectory},
                             {"patch\\n\\l.txt", "new l"}};
    FakeFileSystem undisturbed(before);
    undisturbed.HoldOpen("patch\\d\\e\\f.txt", true);
    KeptTexts undisturbedLog;
    MergeAndLog(undisturbed, ".\\patch\\", ".\\", undisturbedLog);
    const int calls = static_cast<int>(undisturbed.Log().size());
    ASSERT_GT(calls, 15);
    for (int failing = 1; failing <= calls; ++failing) {
        const std::string call = undisturbed.Log()[static_cast<std::size_t>(failing - 1)];
        SCOPED_TRACE("failing call " + std::to_string(failing) + ": " + call);
        FakeFileSystem files(before);
        files.HoldOpen("patch\\d\\e\\f.txt", true);
        files.FailCallNumber(failing);
        KeptTexts log;
        MergeAndLog(files, ".\\patch\\", ".\\", log);
        SCOPED_TRACE(log.Text());
        ExpectNoErrorZero(log.texts);
        for (const std::string& text : log.texts) {
            const std::size_t error = text.find("(error ");
            if (error != std::string::npos) {
                // The held source gives 32 on its delete and its rename; the rest is injected.
                const std::size_t digits = error + 7;
                const std::string number =
                    text.substr(digits, text.find_first_not_of("0123456789", digits) - digits);
                EXPECT_TRUE(number == std::to_string(kInjectedError) || number == "32") << text;
            }
        }
        const MergeLines lines = ReadMergeLines(log.texts);
        std::set<std::string> named;
        for (const auto& group : {lines.waiting, lines.sourcesKept}) {
            for (const std::string& path : group) {
                named.insert(Key(path));
            }
        }
        for (const auto& [path, bytes] : files.Contents()) {
            if (!bytes || !IsInside(path, "patch") || NameOf(path) == "~qvc" ||
                path == "patch\\install.txt.new") {
                continue;
            }
            bool isNamed = false;
            for (std::string step = path; !step.empty(); step = ParentOf(step)) {
                isNamed = isNamed || named.count(step) != 0;
            }
            EXPECT_TRUE(isNamed) << "still in the patch, yet no line names it: " << path;
        }
    }
}

} // namespace
