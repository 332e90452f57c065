// The record of temporaries and the launcher's update of itself, on the in-memory tree: what a
// start trusts in the record, which files it may touch, and what a failed call, a kill or a power
// cut leaves of the settings, the record and the launcher's own file.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_files.h"
#include "backend_switch.h"
#include "fake_file_system.h"
#include "install_settings.h"
#include "kept_run_log.h"
#include "launcher_image_builder.h"
#include "patch_merge.h"
#include "record_cases.h"
#include "scripted_launcher_probe.h"
#include "temporary_files.h"
#include "update_runs.h"
#include "updater.h"

namespace {

const std::string kRecord = "quorvanta-temporaries.txt";

// A start as the launcher makes it once the settings are read: the sweep, the backend switch
// when one is asked for, then the merge.
void Start(FakeFileSystem& files, const char* request = "") {
    SwitchAndMergeAsAStart(files, request);
}

// A start of the launcher whose image is quorvanta.exe.
FileTree StartLauncher(const FileTree& tree, const char* request = "") {
    FakeFileSystem files(tree);
    files.SetRunningImage("quorvanta.exe");
    Start(files, request);
    return files.Contents();
}

class RecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, OnlyTheLaunchersOwnTemporariesAreTouched) {
    const RecordCase& c = GetParam();
    FileTree before = RecordCaseBefore(c);
    FileTree expected = RecordCaseAfter(c);
    for (const std::string& path : c.outside) {
        before[path] = "outside";
        expected[path] = "outside";
    }
    EXPECT_EQ(StartLauncher(WithParents(before)), WithParents(expected));
}

INSTANTIATE_TEST_SUITE_P(InMemory, RecordTest, testing::ValuesIn(RecordCases()),
                         [](const auto& test) { return test.param.name; });

TEST(IsInsideInstallation, AcceptsOnlyPlainRelativePaths) {
    const std::pair<const char*, bool> cases[] = {
        {".\\~qvc", true},
        {".\\data\\maps\\~qvc", true},
        {"data\\~qvc", true},
        {".\\console\\nul2\\com10\\~qvc", true},
        {"", false},
        {".\\", false},
        {"..\\~qvc", false},
        {".\\data\\..\\..\\~qvc", false},
        {".\\.\\~qvc", false},
        {".\\data\\\\~qvc", false},
        {"C:\\~qvc", false},
        {"C:~qvc", false},
        {"\\~qvc", false},
        {"\\\\server\\share\\~qvc", false},
        {"\\\\?\\C:\\~qvc", false},
        {".\\NUL\\~qvc", false},
        {".\\nul.txt\\~qvc", false},
        {".\\COM1\\~qvc", false},
        {".\\lpt9 \\~qvc", false},
        {".\\data.\\~qvc", false},
        {".\\data/..\\~qvc", false},
        {".\\data\\~qvc:stream", false},
        {".\\da\x01ta\\~qvc", false},
    };
    for (const auto& [path, inside] : cases) {
        EXPECT_EQ(IsInsideInstallation(path), inside) << testing::PrintToString(path);
    }
}

TEST(IsReservedName, ComparesAsWindowsDoes) {
    for (const char* name :
         {"~qvc", "~QVC", "~qva", "~qvn", "~qv1", "~qv5", "~qvc.", "~qvc  ", "~qo1", "~QO5"}) {
        EXPECT_TRUE(IsReservedName(name)) << name;
    }
    for (const char* name :
         {"~qv", "~qv0", "~qv6", "~qvc.txt", "x~qvc", "~qvcc", "", "~qo", "~qo0", "~qo6", "~qoc"}) {
        EXPECT_FALSE(IsReservedName(name)) << name;
    }
}

// Files that merely have a reserved name, beside destinations whose copy can't be made (a
// missing backend source, a patch file held whole, a self-update): all of them stay, and so do
// the updates that would have needed those names.
TEST(UpdateBookkeeping, FilesWithReservedNamesBesideFailedCopiesStay) {
    FileTree before = {
        {"data\\~qvc", "someone's c"},    {"data\\held.bin", "old"},
        {"patch\\data\\held.bin", "new"}, {"other\\~qvc", "someone's too"},
        {"patch\\other\\f.txt", "f"},     {"jre\\bin\\~qv2", "someone's 2"},
        {"jre\\bin\\j3d.dll", "old j3d"}, {"~qva", "someone's a"},
        {"quorvanta.exe", "old image"},   {"patch\\quorvanta.exe", NewLauncherImage()}};
    FakeFileSystem files(WithParents(before));
    files.SetRunningImage("quorvanta.exe");
    files.HoldOpen("patch\\data\\held.bin", false);
    Start(files, "opengl");
    FileTree expected = before;
    expected.erase("patch\\other\\f.txt");
    expected["other\\f.txt"] = "f";
    EXPECT_EQ(files.Contents(), WithParents(expected));
}

// An aside image held open (an old launcher still running, a scanner) postpones a self-update:
// this start runs with the old launcher and keeps the aside image recorded; once it is let go,
// the next start updates, and the start after it removes the new aside image.
TEST(UpdateBookkeeping, HeldAsideImagePostponesTheSelfUpdate) {
    const FileTree before = WithParents({{"quorvanta.exe", "old image"},
                                         {"~qva", "older image"},
                                         {kRecord, ".\\~qva\r\n"},
                                         {"patch\\quorvanta.exe", NewLauncherImage()}});
    FakeFileSystem held(before);
    held.SetRunningImage("quorvanta.exe");
    held.HoldOpen("~qva", false);
    Start(held);
    EXPECT_EQ(held.Contents(), before);

    const FileTree updated = StartLauncher(held.Contents());
    EXPECT_EQ(updated, WithParents({{"patch", kDirectory},
                                    {"quorvanta.exe", NewLauncherImage()},
                                    {"~qva", "old image"},
                                    {kRecord, ".\\~qva\r\n"}}));
    EXPECT_EQ(StartLauncher(updated),
              WithParents({{"patch", kDirectory}, {"quorvanta.exe", NewLauncherImage()}}));
}

// Both backend folders, and the runtime's files holding "old".
FileTree BackendInstallation() {
    FileTree tree;
    for (const std::string& file : RuntimeFiles()) {
        tree[file] = "old";
        for (const char* backend : {"opengl", "directx"}) {
            tree[BackendPath(backend, file)] = std::string(backend) + " " + file;
        }
    }
    return tree;
}

// A record that can't be read (its name is a folder, or it is held whole by a backup tool) is
// left exactly as it is, and so is everything it names; the start makes no temporary, so the
// switch, a copy and the launcher's own update wait, while a file that a rename puts in place
// still comes in.
TEST(UpdateBookkeeping, UnreadableRecordRemovesNothingAndMakesNoTemporary) {
    FileTree before = BackendInstallation();
    before["quorvanta.exe"] = "old image";
    before["patch\\quorvanta.exe"] = NewLauncherImage();
    before["patch\\held.txt"] = "new held";
    before["patch\\plain.txt"] = "new plain";
    before["~qvc"] = "half a copy";
    before["jre\\bin\\~qv2"] = "staged j3d";
    const std::string record = ".\\~qvc\r\n.\\jre\\bin\\~qv2>.\\jre\\bin\\j3d.dll\r\n";
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "held whole");
        FileTree tree = before;
        if (folder) {
            tree[kRecord + "\\occupant"] = record;
        } else {
            tree[kRecord] = record;
        }
        FakeFileSystem files(WithParents(tree));
        files.SetRunningImage("quorvanta.exe");
        files.HoldOpen("patch\\held.txt", true);
        if (!folder) {
            files.HoldOpen(kRecord, false);
        }
        Start(files, "opengl");
        FileTree expected = WithParents(tree);
        expected.erase("patch\\plain.txt");
        expected["plain.txt"] = "new plain";
        EXPECT_EQ(files.Contents(), expected);
        for (const std::string& line : files.Log()) {
            EXPECT_NE(line.rfind("copy ", 0), 0u) << line;
            EXPECT_NE(line.rfind("remove ", 0), 0u) << line;
        }
    }
}

// A record far longer than the launcher ever writes: its own lines, at the start, are kept, and
// the rest is dropped when it is rewritten.
TEST(UpdateBookkeeping, HugeRecordKeepsItsOwnLinesAndDropsTheRest) {
    std::string record = ".\\~qvc\r\n:backend>directx\r\n";
    for (int line = 0; line < 20000; ++line) {
        record += ".\\saves\\slot" + std::to_string(line) + ".sav\r\n";
    }
    FileTree tree = BackendInstallation();
    tree["~qvc"] = "held copy";
    tree["saves\\slot7.sav"] = "a saved game";
    tree[kRecord] = record;
    FakeFileSystem files(WithParents(tree));
    files.HoldOpen("~qvc", false);
    Start(files);
    FileTree expected = WithParents(Switched(tree, "directx"));
    expected[kRecord] = ".\\~qvc\r\n";
    EXPECT_EQ(files.Contents(), expected);
}

InstallSettings SettingsWithRequest(const char* request) {
    InstallSettings settings{};
    std::strcpy(settings.runtimePrefix, "jre\\bin\\");
    std::strcpy(settings.childArg2, "world");
    std::strcpy(settings.childArg1, "main");
    std::strcpy(settings.colourDepth, "32");
    std::strcpy(settings.graphicsRequest, request);
    std::strcpy(settings.childArg0, "game");
    return settings;
}

const std::string kSettingsWithRequest = "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nopengl\r\ngame\r\n";
const std::string kSettingsTaken =
    "jre\\bin\\\r\nworld\r\nmain\r\n32\r\ngraphicsChanged\r\ngame\r\n";

// The settings rewrite on its own: whichever of its calls fails, install.txt holds its old or
// its whole new bytes, the result says which, and nothing is left beside it.
TEST(SettingsRewrite, AnySingleFailedCallLeavesTheSettingsWhole) {
    const FileTree before = {{"install.txt", kSettingsWithRequest}};
    FakeFileSystem undisturbed(before);
    ASSERT_TRUE(RecordRequestTaken(undisturbed, SettingsWithRequest("opengl")));
    EXPECT_EQ(undisturbed.Contents(), FileTree({{"install.txt", kSettingsTaken}}));
    const int calls = static_cast<int>(undisturbed.Log().size());
    for (int failing = 1; failing <= calls; ++failing) {
        SCOPED_TRACE(undisturbed.Log()[static_cast<std::size_t>(failing - 1)]);
        FakeFileSystem files(before);
        files.FailCallNumber(failing);
        const bool taken =
            static_cast<bool>(RecordRequestTaken(files, SettingsWithRequest("opengl")));
        EXPECT_EQ(files.Contents(),
                  FileTree({{"install.txt", taken ? kSettingsTaken : kSettingsWithRequest}}));
    }
}

// A whole start that takes a backend request and updates the launcher, a file on the copy path
// among its updates: the installation it begins with, and the run, call by call.
FileTree BusyInstallation() {
    FileTree tree = BackendInstallation();
    tree["install.txt"] = kSettingsWithRequest;
    tree["quorvanta.exe"] = "old image";
    tree["patch\\quorvanta.exe"] = NewLauncherImage();
    tree["patch\\data\\held.bin"] = "new held";
    tree["data\\held.bin"] = "old held";
    tree["patch\\game.jar"] = "new game";
    return WithParents(tree);
}

// A start that finds request in the settings: the updater keeps it before install.txt is
// rewritten, as the settings reader has it do, then switches and merges.
void StartTaking(FakeFileSystem& files, const char* request) {
    ScriptedLauncherProbe probe(files);
    Updater updater(files, NullRunLog(), LauncherImageRules{}, probe);
    RemoveInterruptedRewrite(files);
    if (updater.KeepRequest(request)) {
        RecordRequestTaken(files, SettingsWithRequest(request));
    }
    updater.SwitchRenderingBackend(request);
    SilentReport report;
    updater.MergePatchDirectory(kPatchSource, kPatchDestination, report);
}

// What stands in the backend switch's way during the start that a kill interrupts, and only then:
// nothing; a lingering game holding one runtime file open, so that no old file may leave its
// place; or that, and an old file moved aside that then can't go back.
struct BusyCase {
    const char* name;
    const char* heldRuntimeFile; // empty: none
    const char* failingCall;     // empty: none
};

const BusyCase kBusyCases[] = {
    {"nothing in the switch's way", "", ""},
    {"j3dcore.jar held", "jre\\lib\\ext\\j3dcore.jar", ""},
    {"j3d.dll held, j3daudio.dll can't go back", "jre\\bin\\j3d.dll",
     "move-new .\\jre\\bin\\~qo1 -> .\\jre\\bin\\j3daudio.dll"},
};

void StartBusy(FakeFileSystem& files, const BusyCase& busy) {
    files.SetRunningImage("quorvanta.exe");
    files.HoldOpen("patch\\data\\held.bin", true);
    if (busy.heldRuntimeFile[0] != '\0') {
        files.HoldOpen(busy.heldRuntimeFile, false);
    }
    if (busy.failingCall[0] != '\0') {
        files.FailCall(busy.failingCall);
    }
    StartTaking(files, "opengl");
}

bool IsOneOf(const std::optional<std::string>& bytes, const std::vector<std::string>& whole) {
    return bytes && std::find(whole.begin(), whole.end(), *bytes) != whole.end();
}

// A kill before any call, or the power cut right after it: the settings and the record are
// whole, old or new, the runtime is never mixed and every runtime file is whole or waits whole
// where the record says, and two starts after it end where an undisturbed start does (the
// launcher runs as its image name says: the new one once it has taken the name).
TEST(UpdateBookkeeping, KillOrPowerCutAtAnyCallLeavesSettingsAndRecordWhole) {
    const FileTree oldRuntime = WithParents(BackendInstallation());
    const FileTree newRuntime = WithParents(Switched(BackendInstallation(), "opengl"));
    for (const BusyCase& busy : kBusyCases) {
        SCOPED_TRACE(busy.name);
        FakeFileSystem undisturbed(BusyInstallation());
        StartBusy(undisturbed, busy);
        const FileTree done = StartLauncher(undisturbed.Contents());
        EXPECT_EQ(done.at("quorvanta.exe"), NewLauncherImage());
        EXPECT_EQ(done.at("install.txt"), kSettingsTaken);
        EXPECT_EQ(done.count(kRecord), 0u);
        EXPECT_EQ(RuntimeFault(done, newRuntime, newRuntime), "");
        const std::vector<std::string> records = undisturbed.History(kRecord);
        ASSERT_GE(records.size(), 4u);
        const int calls = static_cast<int>(undisturbed.Log().size());
        for (int killed = 1; killed <= calls + 1; ++killed) {
            for (const bool powerCut : {false, true}) {
                SCOPED_TRACE((powerCut ? "power cut after call " : "killed before call ") +
                             std::to_string(killed) + ": " +
                             (killed <= calls
                                  ? undisturbed.Log()[static_cast<std::size_t>(killed - 1)]
                                  : "the end"));
                FakeFileSystem files(BusyInstallation());
                files.KillAtCallNumber(killed);
                StartBusy(files, busy);
                if (powerCut) {
                    files.CutPower();
                }
                const FileTree now = files.Contents();
                EXPECT_TRUE(IsOneOf(now.at("install.txt"), {kSettingsWithRequest, kSettingsTaken}));
                EXPECT_TRUE(now.count(kRecord) == 0 || IsOneOf(now.at(kRecord), records))
                    << testing::PrintToString(now.at(kRecord));
                EXPECT_EQ(RuntimeFault(now, oldRuntime, newRuntime), "");
                // The launcher's own file is whole unless the kill fell between the two renames.
                const bool inTheGap = now.count("quorvanta.exe") == 0;
                if (inTheGap) {
                    EXPECT_EQ(now.at("~qva"), "old image");
                    EXPECT_EQ(now.at("~qvn"), NewLauncherImage());
                    continue; // no launcher to start; the Wine fault test starts the aside image
                }
                EXPECT_TRUE(IsOneOf(now.at("quorvanta.exe"), {"old image", NewLauncherImage()}));
                // The request is never lost: the next starts carry it out, taken from the
                // settings or from the record.
                const bool requestLeft = now.at("install.txt") == kSettingsWithRequest;
                FakeFileSystem next(now);
                next.SetRunningImage("quorvanta.exe");
                if (requestLeft) {
                    StartTaking(next, "opengl");
                } else {
                    Start(next);
                }
                EXPECT_EQ(StartLauncher(next.Contents()), done);
            }
        }
    }
}

// Launcher updates that are not a launcher this Windows can start stay in the patch, logged with
// the reason, and the running launcher keeps its name, at this start and every later one.
TEST(LauncherUpdateCheck, ABrokenUpdateNeverReplacesTheLauncher) {
    const std::string whole = NewLauncherImage();
    LauncherImageShape dll;
    dll.dll = true;
    LauncherImageShape other;
    other.internalName = "Notepad";
    LauncherImageShape wide;
    wide.machine = kMachineAmd64;
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"cut in half", whole.substr(0, whole.size() / 2)},
        {"cut in its headers", whole.substr(0, 300)},
        {"text", "This is not a program.\r\n"},
        {"a DLL", MakeLauncherImage(dll)},
        {"another program", MakeLauncherImage(other)},
        {"a 64-bit launcher where only 32-bit programs run", MakeLauncherImage(wide)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const FileTree before = WithParents({{"quorvanta.exe", "old image"},
                                             {"patch\\quorvanta.exe", bytes},
                                             {"patch\\game.jar", "new game"}});
        FakeFileSystem files(before);
        files.SetRunningImage("quorvanta.exe");
        KeptTexts log;
        MergeAsAStart(files, kPatchSource, kPatchDestination, log);
        FileTree expected = before;
        expected.erase("patch\\game.jar");
        expected["game.jar"] = "new game";
        EXPECT_EQ(files.Contents(), expected);
        EXPECT_NE(log.Text().find("update: .\\patch\\quorvanta.exe is not taken as the launcher, "
                                  "it stays in the patch: "),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(StartLauncher(files.Contents()), expected);
    }
}

// A whole update that the relaunch still can't start: the old launcher takes its name back before
// the run ends, and the update waits in the patch again.
TEST(LauncherUpdateCheck, TheOldLauncherTakesItsNameBackWhenTheNewOneCantStart) {
    const FileTree before =
        WithParents({{"quorvanta.exe", "old image"}, {"patch\\quorvanta.exe", NewLauncherImage()}});
    FakeFileSystem files(before);
    files.SetRunningImage("quorvanta.exe");
    ScriptedLauncherProbe probe(files);
    Updater updater(files, NullRunLog(), LauncherImageRules{}, probe);
    SilentReport report;
    updater.MergePatchDirectory(kPatchSource, kPatchDestination, report);
    ASSERT_EQ(files.Contents().at("quorvanta.exe"), NewLauncherImage());
    EXPECT_TRUE(updater.TakeBackLauncherUpdate());
    // The record remembers the update as refused, and nothing else.
    FileTree after = files.Contents();
    const std::string record = after.at(kRecord).value_or("");
    EXPECT_EQ(record.rfind(":refused>", 0), 0u) << record;
    EXPECT_EQ(record.find('\n'), record.size() - 1) << record;
    after.erase(kRecord);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(updater.TakeBackLauncherUpdate());
}

} // namespace
