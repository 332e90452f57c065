// The check of a launcher update on real program files, read whole through the file system as a
// start reads an update: the built launcher and the stand-in launcher are accepted, other
// programs of the build and of Windows are refused. And the machines that this Windows runs, and
// a program built in memory as Windows itself sees it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_image.h"
#include "launcher_image_builder.h"
#include "launcher_image_rules.h"
#include "scratch_directory.h"
#include "test_programs.h"
#include "win32_file_system.h"
#include "windows_path.h"

namespace {

// A file read into a buffer of the largest size a start checks, then checked with the rules of
// this Windows.
LauncherImageVerdict CheckFile(const std::string& path) {
    static char buffer[kMostLauncherImageSize];
    Win32FileSystem files;
    std::size_t size = 0;
    bool whole = false;
    if (!files.ReadFileStart(path.c_str(), buffer, sizeof buffer, size, whole) || !whole) {
        ADD_FAILURE() << "cannot read " << path;
        LauncherImageVerdict unread;
        unread.fault = LauncherImageFault::kTooLarge;
        return unread;
    }
    return CheckLauncherImage(buffer, size, RunnableLauncherImageRules());
}

std::string SystemFile(const char* name) {
    char directory[MAX_PATH];
    const UINT length = GetSystemDirectoryA(directory, MAX_PATH);
    return std::string(directory, length) + "\\" + name;
}

bool Runs(const LauncherImageRules& rules, std::uint16_t machine) {
    for (std::size_t i = 0; i < rules.machineCount; ++i) {
        if (rules.machines[i] == machine) {
            return true;
        }
    }
    return false;
}

bool SixtyFourBitWindows() {
    BOOL wow64 = FALSE;
    return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

TEST(RunnableLauncherImageRules, NameTheLauncherAndTheMachinesThisWindowsRuns) {
    const LauncherImageRules rules = RunnableLauncherImageRules();
    EXPECT_STREQ(rules.internalName, kLauncherInternalName);
    EXPECT_TRUE(Runs(rules, kMachineI386));
    EXPECT_EQ(Runs(rules, kMachineAmd64), SixtyFourBitWindows());
    EXPECT_EQ(rules.machineCount, SixtyFourBitWindows() ? 2u : 1u);
}

TEST(LauncherImageFiles, TheBuiltLauncherIsAccepted) {
    const LauncherImageVerdict verdict = CheckFile(WindowsPath(QUORVANTA_LAUNCHER));
    EXPECT_TRUE(verdict.Accepted()) << verdict.reason;
}

TEST(LauncherImageFiles, TheStandInGameIsAcceptedOnlyWithTheLaunchersVersion) {
    const LauncherImageVerdict launcher = CheckFile(WindowsPath(QUORVANTA_STAND_IN_LAUNCHER));
    EXPECT_TRUE(launcher.Accepted()) << launcher.reason;
    const LauncherImageVerdict game = CheckFile(StandInGame().string());
    EXPECT_EQ(game.fault, LauncherImageFault::kNoVersionResource);
    EXPECT_STREQ(game.reason, "no version resource");
}

TEST(LauncherImageFiles, OtherProgramsOfTheBuildAndOfWindowsAreRefused) {
    const LauncherImageVerdict holder = CheckFile(ProgramBesideTest("file_holder.exe").string());
    EXPECT_EQ(holder.fault, LauncherImageFault::kNoVersionResource) << holder.reason;
    const LauncherImageVerdict library = CheckFile(SystemFile("version.dll"));
    EXPECT_EQ(library.fault, LauncherImageFault::kDll) << library.reason;
    // Windows' own programs: names of their own in their version resources, or none, or a
    // console program.
    for (const char* name : {"notepad.exe", "winver.exe", "hostname.exe"}) {
        const std::string path = SystemFile(name);
        const LauncherImageVerdict verdict = CheckFile(path);
        EXPECT_FALSE(verdict.Accepted()) << name;
        EXPECT_NE(verdict.fault, LauncherImageFault::kCut) << name << ": " << verdict.reason;
        std::printf("%s: %s\n", name, verdict.reason);
    }
}

// The builder's program is one that Windows reads the version of and runs, and so a fair
// stand-in for a real launcher update.
TEST(LauncherImageFiles, ABuiltImageIsAProgramThatWindowsRunsAndNames) {
    ScratchDirectory scratch;
    WriteFileBytes("update.exe", LauncherImageWithTail("a newer build"));
    const LauncherImageVerdict verdict = CheckFile("update.exe");
    EXPECT_TRUE(verdict.Accepted()) << verdict.reason;

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA("update.exe", &ignored);
    ASSERT_GT(size, 0u) << "error " << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA("update.exe", 0, size, info.data()));
    char* name = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\InternalName",
                               reinterpret_cast<void**>(&name), &length));
    EXPECT_STREQ(name, kLauncherInternalName);

    EXPECT_EQ(RunProgram(std::filesystem::path(scratch.path() / "update.exe"), "update.exe"),
              std::optional<DWORD>(0));
}

// The 64-bit image runs wherever the check accepts it.
TEST(LauncherImageFiles, ABuilt64BitImageRunsWhereItIsAccepted) {
    if (!Runs(RunnableLauncherImageRules(), kMachineAmd64)) {
        GTEST_SKIP() << "this Windows runs no 64-bit program";
    }
    ScratchDirectory scratch;
    LauncherImageShape shape;
    shape.machine = kMachineAmd64;
    WriteFileBytes("update.exe", MakeLauncherImage(shape));
    const LauncherImageVerdict verdict = CheckFile("update.exe");
    EXPECT_TRUE(verdict.Accepted()) << verdict.reason;
    EXPECT_EQ(RunProgram(std::filesystem::path(scratch.path() / "update.exe"), "update.exe"),
              std::optional<DWORD>(0));
}

} // namespace
