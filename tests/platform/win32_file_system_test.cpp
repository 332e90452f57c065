// The patch merge and the backend switch on real directories, through the Windows file calls.
#include "win32_file_system.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_files.h"
#include "backend_switch.h"
#include "file_tree.h"
#include "launcher_image_builder.h"
#include "patch_merge.h"
#include "patch_merge_cases.h"
#include "record_cases.h"
#include "scratch_directory.h"
#include "started_process.h"
#include "update_runs.h"

namespace fs = std::filesystem;

namespace {

void WriteTree(const FileTree& tree) {
    for (const auto& [path, bytes] : tree) {
        if (bytes) {
            WriteFileBytes(path, *bytes);
        } else {
            fs::create_directories(path);
        }
    }
}

std::string Narrow(const std::wstring& wide) {
    std::string narrow;
    for (wchar_t c : wide) {
        narrow.push_back(static_cast<char>(c));
    }
    return narrow;
}

void ReadDirectory(const std::wstring& root, const std::wstring& relative, FileTree& tree) {
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW((root + relative + L"*").c_str(), &found);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE) << Narrow(relative);
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const std::wstring path = relative + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            tree[Narrow(path)] = kDirectory;
            ReadDirectory(root, path + L"\\", tree);
        } else {
            tree[Narrow(path)] = ReadFileBytes(fs::path(root + path));
        }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
}

// Everything below the working directory, in the form the cases are written in. The names in
// the cases are ASCII; the long ones need the "\\?\" form of the full path.
FileTree ReadTree() {
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    FileTree tree;
    ReadDirectory(L"\\\\?\\" + std::wstring(current) + L"\\", L"", tree);
    return tree;
}

void MergePatch() {
    Win32FileSystem files;
    MergeAsAStart(files);
}

std::string ProgramBesideTest(const char* name) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return (fs::path(std::string(path, length)).parent_path() / name).string();
}

// Another process holding a file open, as a running game or a virus scanner would.
class FileHolder {
  public:
    // share: "none" or "read".
    FileHolder(const std::string& path, const char* share) {
        static int counter = 0;
        const std::string base = "quorvanta-file-holder-" + std::to_string(GetCurrentProcessId()) +
                                 "-" + std::to_string(counter++);
        ready_ = OwnedHandle(CreateEventA(nullptr, TRUE, FALSE, (base + "-ready").c_str()));
        release_ = OwnedHandle(CreateEventA(nullptr, TRUE, FALSE, (base + "-release").c_str()));
        std::string commandLine = "\"" + ProgramBesideTest("file_holder.exe") + "\" \"" + path +
                                  "\" " + share + " " + base + "-ready " + base + "-release";
        process_ = std::make_unique<StartedProcess>(nullptr, commandLine);
        if (!process_->started()) {
            ADD_FAILURE() << "cannot start " << commandLine;
            return;
        }
        // Either the file is held, or the holder has ended without holding it.
        HANDLE waits[] = {ready_.get(), process_->handle()};
        holding_ = WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
    }
    ~FileHolder() { Release(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    bool holding() const { return holding_; }

    // Lets go of the file; returns the holder's exit status.
    DWORD Release() {
        if (!process_) {
            return 1;
        }
        SetEvent(release_.get());
        const DWORD status = process_->Wait().value_or(1);
        process_.reset();
        return status;
    }

  private:
    OwnedHandle ready_;
    OwnedHandle release_;
    std::unique_ptr<StartedProcess> process_;
    bool holding_ = false;
};

// Runs the merge as merge_probe.exe copied to the running image's name, as the launcher runs,
// and reads each copy of the probe's bytes back as "old image".
void MergeAsRunningImage(const std::string& image) {
    const std::string probe = ProgramBesideTest("merge_probe.exe");
    ASSERT_TRUE(CopyFileA(probe.c_str(), image.c_str(), FALSE));
    ASSERT_TRUE(RunProgram(nullptr, "\".\\" + image + "\"").has_value());
}

FileTree ReadTreeNamingTheProbe() {
    const auto probe = ReadFileBytes(ProgramBesideTest("merge_probe.exe"));
    FileTree tree = ReadTree();
    for (auto& [path, bytes] : tree) {
        if (bytes && bytes == probe) {
            bytes = "old image";
        }
    }
    return tree;
}

bool RunningUnderWine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

bool IsDirectoryLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Runs a Unix program of the host through Wine, which starts ELF files as Unix processes, and
// waits until done() or 10 s have passed: Wine gives no handle to wait on for such a process.
bool RunUnixProgram(const std::string& commandLine, const std::function<bool()>& done) {
    std::string line = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        return false;
    }
    for (int wait = 0; wait < 1000 && !done(); ++wait) {
        Sleep(10);
    }
    if (started.hThread != nullptr) {
        CloseHandle(started.hThread);
    }
    if (started.hProcess != nullptr) {
        CloseHandle(started.hProcess);
    }
    return done();
}

// The Unix path under which Wine shows a Windows one.
std::string UnixPath(const std::string& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return "";
    }
    const std::wstring wide(path.begin(), path.end());
    char* name = unixName(wide.c_str());
    if (name == nullptr) {
        return "";
    }
    std::string unix = name;
    HeapFree(GetProcessHeap(), 0, name);
    return unix;
}

// The junctions of a case, made as directory links to directories of their own outside the
// working directory, which hold what the case lists below each junction. On Windows they are
// symbolic links; Wine's CreateSymbolicLinkA makes nothing, so there each is a Unix symbolic
// link made by ln, which Wine shows as a directory with the reparse-point attribute. Every
// link is removed before the working directory goes: removing a directory tree through Wine
// follows a link and empties what it leads to.
class CaseJunctions {
  public:
    explicit CaseJunctions(const std::vector<std::string>& junctions) : junctions_(junctions) {
        static int counter = 0;
        targets_ = fs::temp_directory_path() /
                   ("quorvanta-junction-targets-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(counter++));
        fs::create_directories(targets_);
    }
    ~CaseJunctions() {
        for (const std::string& junction : junctions_) {
            for (const std::string& path : {junction, Moved(junction)}) {
                if (IsDirectoryLink(path)) {
                    Remove(path);
                }
            }
        }
        std::error_code ignored;
        fs::remove_all(targets_, ignored);
    }
    CaseJunctions(const CaseJunctions&) = delete;
    CaseJunctions& operator=(const CaseJunctions&) = delete;

    // Writes the tree: what lies below a junction into its target, then the junctions.
    void WriteTree(const FileTree& tree) {
        FileTree outside;
        for (const auto& [path, bytes] : tree) {
            const std::string* junction = Below(path);
            if (junction == nullptr) {
                ::WriteTree({{path, bytes}});
            } else if (path != *junction) {
                outside[Target(*junction) + path.substr(junction->size())] = bytes;
            }
        }
        ::WriteTree(outside);
        for (const std::string& junction : junctions_) {
            fs::create_directories(Target(junction));
            fs::create_directories(fs::path(junction).parent_path());
            ASSERT_TRUE(Make(junction, Target(junction))) << junction;
        }
    }

    // Where a junction is after a merge that moved its directory: without "patch\".
    static std::string Moved(const std::string& junction) { return junction.substr(6); }

  private:
    const std::string* Below(const std::string& path) const {
        for (const std::string& junction : junctions_) {
            if (path == junction || path.rfind(junction + "\\", 0) == 0) {
                return &junction;
            }
        }
        return nullptr;
    }
    std::string Target(const std::string& junction) const {
        for (std::size_t index = 0; index < junctions_.size(); ++index) {
            if (junctions_[index] == junction) {
                return (targets_ / std::to_string(index)).string();
            }
        }
        return "";
    }
    static bool Make(const std::string& link, const std::string& target) {
        const DWORD allowUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
        CreateSymbolicLinkA(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | allowUnprivileged);
        if (IsDirectoryLink(link) || !RunningUnderWine()) {
            return IsDirectoryLink(link);
        }
        const std::string linkParent = UnixPath(fs::path(link).parent_path().string());
        return RunUnixProgram("Z:\\bin\\ln -s \"" + UnixPath(target) + "\" \"" + linkParent + "/" +
                                  fs::path(link).filename().string() + "\"",
                              [&] { return IsDirectoryLink(link); });
    }
    static void Remove(const std::string& link) {
        if (!RunningUnderWine()) {
            RemoveDirectoryA(link.c_str());
            return;
        }
        RunUnixProgram("Z:\\bin\\rm -f \"" + UnixPath(link) + "\"",
                       [&] { return GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES; });
    }

    std::vector<std::string> junctions_;
    fs::path targets_;
};

class RealPatchTreeTest : public testing::TestWithParam<PatchMergeCase> {};

TEST_P(RealPatchTreeTest, LeavesTheExpectedTree) {
    const PatchMergeCase& c = GetParam();
    ScratchDirectory scratch;
    CaseJunctions junctions(c.junctions);
    junctions.WriteTree(c.before);
    std::vector<std::unique_ptr<FileHolder>> holders;
    for (const auto& [path, shareReading] : c.held) {
        holders.push_back(std::make_unique<FileHolder>(path, shareReading ? "read" : "none"));
        ASSERT_TRUE(holders.back()->holding()) << path;
    }
    if (!c.runningImage.empty()) {
        MergeAsRunningImage(c.runningImage);
    } else {
        Win32FileSystem files;
        MergeAsAStart(files, c.source.c_str(), c.destination.c_str());
    }
    holders.clear();
    // Where Wine does otherwise than Windows, only what Wine does is expected under Wine.
    const bool wineDiffers = c.afterUnderWine.has_value() && RunningUnderWine();
    const FileTree after = WithParents(wineDiffers ? *c.afterUnderWine : c.after);
    EXPECT_EQ(ReadTreeNamingTheProbe(), after);
    for (const std::string& junction : c.junctions) {
        const std::string moved = CaseJunctions::Moved(junction);
        EXPECT_TRUE(IsDirectoryLink(after.count(moved) != 0 ? moved : junction)) << junction;
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, RealPatchTreeTest, testing::ValuesIn(PatchMergeCases()),
                         [](const auto& test) { return test.param.name; });

// A destination that another process holds open: the copy fails, the update waits with its
// directory, the held file keeps its old bytes, and the next merge after the release moves it.
TEST(Win32PatchMerge, DestinationHeldByAnotherProcessWaits) {
    ScratchDirectory scratch;
    WriteTree({{"patch\\data\\held.bin", "new"},
               {"patch\\data\\free.bin", "free"},
               {"data\\held.bin", "old"}});
    FileHolder holder("data\\held.bin", "none");
    ASSERT_TRUE(holder.holding());
    MergePatch();
    EXPECT_EQ(ReadFileBytes("patch\\data\\held.bin"), "new");
    EXPECT_EQ(ReadFileBytes("data\\free.bin"), "free");
    EXPECT_FALSE(fs::exists("patch\\data\\free.bin"));
    ASSERT_EQ(holder.Release(), 0u);

    EXPECT_EQ(ReadFileBytes("data\\held.bin"), "old");
    MergePatch();
    EXPECT_EQ(ReadTree(),
              WithParents(
                  {{"patch", kDirectory}, {"data\\held.bin", "new"}, {"data\\free.bin", "free"}}));
}

// A source file that another process holds open without sharing can't be read: it stays.
TEST(Win32PatchMerge, SourceHeldByAnotherProcessWaits) {
    ScratchDirectory scratch;
    WriteTree({{"patch\\data\\held.bin", "new"}, {"data\\held.bin", "old"}});
    FileHolder holder("patch\\data\\held.bin", "none");
    ASSERT_TRUE(holder.holding());
    MergePatch();
    ASSERT_EQ(holder.Release(), 0u);
    EXPECT_EQ(ReadTree(),
              WithParents({{"patch\\data\\held.bin", "new"}, {"data\\held.bin", "old"}}));
}

// A source that another process shares for reading only is copied but can't be deleted: the
// update is in place, the source stays too and so does its directory, and the next merge,
// after the release, tidies up.
TEST(Win32PatchMerge, SourceSharedForReadingIsCopiedAndStays) {
    ScratchDirectory scratch;
    WriteTree({{"patch\\data\\held.bin", "new"}, {"data\\held.bin", "old"}});
    FileHolder holder("patch\\data\\held.bin", "read");
    ASSERT_TRUE(holder.holding());
    MergePatch();
    ASSERT_EQ(holder.Release(), 0u);
    EXPECT_EQ(ReadTree(),
              WithParents({{"patch\\data\\held.bin", "new"}, {"data\\held.bin", "new"}}));
    MergePatch();
    EXPECT_EQ(ReadTree(), WithParents({{"patch", kDirectory}, {"data\\held.bin", "new"}}));
}

// A read-only destination: Windows refuses the copy, so the update waits; Wine running as root
// replaces the file. Either way the update is never lost.
TEST(Win32PatchMerge, ReadOnlyDestinationLosesNothing) {
    ScratchDirectory scratch;
    WriteTree({{"patch\\data\\ro.bin", "new"}, {"data\\ro.bin", "old"}});
    ASSERT_TRUE(SetFileAttributesA("data\\ro.bin", FILE_ATTRIBUTE_READONLY));
    MergePatch();
    const FileTree waiting = WithParents({{"patch\\data\\ro.bin", "new"}, {"data\\ro.bin", "old"}});
    const FileTree placed = WithParents({{"patch", kDirectory}, {"data\\ro.bin", "new"}});
    const FileTree now = ReadTree();
    EXPECT_TRUE(now == waiting || now == placed);
    std::cout << "read-only destination: " << (now == placed ? "replaced" : "refused") << '\n';
    RecordProperty("read_only_destination", now == placed ? "replaced" : "refused");
    SetFileAttributesA("data\\ro.bin", FILE_ATTRIBUTE_NORMAL);
}

// A read-only source is renamed into place: a rename does not write the file.
TEST(Win32PatchMerge, ReadOnlySourceIsMoved) {
    ScratchDirectory scratch;
    WriteTree({{"patch\\data\\ro.bin", "new"}, {"data\\ro.bin", "old"}});
    ASSERT_TRUE(SetFileAttributesA("patch\\data\\ro.bin", FILE_ATTRIBUTE_READONLY));
    MergePatch();
    const FileTree now = ReadTree();
    SetFileAttributesA("patch\\data\\ro.bin", FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA("data\\ro.bin", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(now, WithParents({{"patch", kDirectory}, {"data\\ro.bin", "new"}}));
}

// A tree prepared outside with Unix symbolic links (make_link_tree.sh); Wine shows a link to a
// directory as a directory with the reparse-point attribute. A link in a directory merged file
// by file, or at the level being merged, stays; one in a new directory arrives with it.
TEST(Win32PatchMerge, LinksInThePatchTreeAreNotFollowed) {
    const char* unixTree = std::getenv("QUORVANTA_LINK_TREE");
    if (unixTree == nullptr) {
        GTEST_SKIP() << "no tree with symbolic links prepared";
    }
    std::string tree = std::string("Z:") + unixTree;
    for (char& c : tree) {
        c = c == '/' ? '\\' : c;
    }
    ASSERT_TRUE(SetCurrentDirectoryA(tree.c_str())) << tree;
    const DWORD linkAttributes = GetFileAttributesA("patch\\sub\\dirlink");
    std::cout << std::hex << "directory link attributes 0x" << linkAttributes << std::dec << '\n';
    ASSERT_NE(linkAttributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_NE(linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

    MergePatch();
    EXPECT_EQ(ReadFileBytes("outside\\precious.txt"), "precious");
    EXPECT_EQ(GetFileAttributesA("patch\\sub\\dirlink"), linkAttributes);
    EXPECT_EQ(GetFileAttributesA("patch\\toplink"), GetFileAttributesA("patch\\sub\\dirlink"));
    EXPECT_EQ(ReadFileBytes("sub\\ok.txt"), "ok");
    EXPECT_FALSE(fs::exists("patch\\sub\\ok.txt"));
    EXPECT_EQ(GetFileAttributesA("sub\\dirlink"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("toplink"), INVALID_FILE_ATTRIBUTES);
    // The new directory arrived whole, its link in it still a link to the same place, and
    // nothing behind the link was touched.
    EXPECT_EQ(GetFileAttributesA("patch\\newpack"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadFileBytes("newpack\\new.txt"), "new");
    EXPECT_EQ(GetFileAttributesA("newpack\\dirlink"), linkAttributes);
    EXPECT_EQ(ReadFileBytes("newpack\\dirlink\\precious.txt"), "precious");
    EXPECT_EQ(ReadFileBytes("outside\\precious.txt"), "precious");
}

// A start removes the temporaries that the record names, a copy cut short and a read-only
// one, and completes a recorded rename, and nothing else: files that merely have a reserved or
// temporary-looking name stay, and an update with such a name is merged like any other.
TEST(Win32PatchMerge, StartRemovesRecordedTemporariesOnly) {
    ScratchDirectory scratch;
    WriteTree(
        {{"patch\\data\\x.bin", "complete new bytes"},
         {"patch\\data\\~qvc.txt", "an update"},
         {"data\\x.bin", "old"},
         {"data\\~qvc", "complete n"},
         {"jre\\bin\\~qv2", "staged j3d"},
         {"jre\\bin\\j3d.dll", "old j3d"},
         {"jre\\lib\\ext\\~qv3", "read-only staged"},
         {"other\\~qvc", "someone's file"},
         {"data\\y.bin.quorvanta-partial", "someone's file too"},
         {"quorvanta-temporaries.new", "cut rec"},
         {"quorvanta-temporaries.txt", ".\\data\\~qvc\r\n.\\jre\\bin\\~qv2>.\\jre\\bin\\j3d.dll\r\n"
                                       ".\\jre\\lib\\ext\\~qv3\r\n.\\cut"}});
    ASSERT_TRUE(SetFileAttributesA("jre\\lib\\ext\\~qv3", FILE_ATTRIBUTE_READONLY));
    MergeAsRunningImage("probe.exe");
    FileTree expected = {{"patch", kDirectory},
                         {"data\\x.bin", "complete new bytes"},
                         {"data\\~qvc.txt", "an update"},
                         {"jre\\bin\\j3d.dll", "staged j3d"},
                         {"jre\\lib\\ext", kDirectory},
                         {"other\\~qvc", "someone's file"},
                         {"data\\y.bin.quorvanta-partial", "someone's file too"},
                         {"probe.exe", "old image"}};
    EXPECT_EQ(ReadTreeNamingTheProbe(), WithParents(expected));
}

// The record cases on real directories. The installation is a folder of the scratch directory,
// so that "..\" names a real place outside it.
class RealRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(RealRecordTest, OnlyTheLaunchersOwnTemporariesAreTouched) {
    const RecordCase& c = GetParam();
    ScratchDirectory scratch;
    fs::create_directory("installation");
    for (const std::string& path : c.outside) {
        ASSERT_EQ(path.rfind("..\\", 0), 0u) << path;
        WriteFileBytes(path.substr(3), "outside");
    }
    ASSERT_TRUE(SetCurrentDirectoryA("installation"));
    FileTree before = RecordCaseBefore(c);
    before.erase("quorvanta.exe");
    WriteTree(before);
    MergeAsRunningImage("quorvanta.exe");
    EXPECT_EQ(ReadTreeNamingTheProbe(), WithParents(RecordCaseAfter(c)));
    for (const std::string& path : c.outside) {
        EXPECT_EQ(ReadFileBytes(path), "outside") << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, RealRecordTest, testing::ValuesIn(RecordCases()),
                         [](const auto& test) { return test.param.name; });

// Real files that merely have a reserved name sit beside destinations whose copy can't be made:
// a backend source that is missing, a patch file held open without sharing, the running
// launcher's update (a real launcher image, which the check of an update accepts). They all stay,
// and so do the updates.
TEST(Win32UpdateBookkeeping, FilesWithReservedNamesBesideFailedCopiesStay) {
    ScratchDirectory scratch;
    const FileTree before = {{"data\\~qvc", "someone's c"},
                             {"data\\held.bin", "old"},
                             {"patch\\data\\held.bin", "new"},
                             {"jre\\bin\\~qv2", "someone's 2"},
                             {"jre\\bin\\j3d.dll", "old j3d"},
                             {"~qva", "someone's a"},
                             {"patch\\quorvanta.exe", LauncherImageWithTail("new image")}};
    WriteTree(before);
    FileHolder holder("patch\\data\\held.bin", "none");
    ASSERT_TRUE(holder.holding());
    Win32FileSystem files;
    SwitchAsAStart(files, "opengl");
    MergeAsRunningImage("quorvanta.exe");
    ASSERT_EQ(holder.Release(), 0u);
    FileTree expected = before;
    expected["quorvanta.exe"] = "old image";
    EXPECT_EQ(ReadTreeNamingTheProbe(), WithParents(expected));
}

// A copy onto a name that a file has already fails without touching that file, whatever else is
// wrong: a missing source, or a source held open without sharing.
TEST(Win32FileSystemCalls, CopyNewNeverTouchesAFileThatHasTheName) {
    ScratchDirectory scratch;
    WriteTree({{"~qvc", "someone's"}, {"locked.bin", "locked"}, {"free.bin", "free"}});
    FileHolder holder("locked.bin", "none");
    ASSERT_TRUE(holder.holding());
    Win32FileSystem files;
    EXPECT_FALSE(files.CopyNew("missing.bin", "~qvc"));
    EXPECT_FALSE(files.CopyNew("locked.bin", "~qvc"));
    EXPECT_FALSE(files.CopyNew("free.bin", "~qvc"));
    EXPECT_FALSE(files.CopyNew("missing.bin", "~qv2"));
    EXPECT_FALSE(files.CopyNew("locked.bin", "~qv2"));
    ASSERT_EQ(holder.Release(), 0u);
    EXPECT_EQ(ReadTree(),
              WithParents({{"~qvc", "someone's"}, {"locked.bin", "locked"}, {"free.bin", "free"}}));
    EXPECT_TRUE(files.CopyNew("free.bin", "~qv2"));
    EXPECT_EQ(ReadFileBytes("~qv2"), "free");
}

// A small file replaced whole: the new bytes in place and nothing beside it; onto a file held
// open, the old bytes stay and nothing is left beside it either.
TEST(Win32FileSystemCalls, ReplaceWholeFileLeavesOldOrNewBytes) {
    ScratchDirectory scratch;
    WriteTree({{"small.txt", "old"}});
    Win32FileSystem files;
    ASSERT_TRUE(files.ReplaceWholeFile("small.txt", "small.new", "new bytes", 9));
    EXPECT_EQ(ReadTree(), WithParents({{"small.txt", "new bytes"}}));
    {
        FileHolder holder("small.txt", "none");
        ASSERT_TRUE(holder.holding());
        EXPECT_FALSE(files.ReplaceWholeFile("small.txt", "small.new", "newer", 5));
    }
    EXPECT_EQ(ReadTree(), WithParents({{"small.txt", "new bytes"}}));
    EXPECT_EQ(files.KindOf("small.txt"), PathKind::kFile);
    EXPECT_EQ(files.KindOf("small.new"), PathKind::kNothing);
    EXPECT_EQ(files.KindOf("."), PathKind::kDirectory);
    EXPECT_EQ(files.KindOf("missing\\deeper"), PathKind::kNothing);
}

// Destination names around the lengths at which a second name beside them no longer fits in
// one path component (255) or in a path (259): every update is put in place either way, and
// nothing else is left.
class LongDestinationTest : public testing::TestWithParam<std::string> {};

TEST_P(LongDestinationTest, UpdateIsPutInPlace) {
    const std::string& relative = GetParam();
    ScratchDirectory scratch;
    WriteTree({{"patch\\" + relative, "new"}, {relative, "old"}});
    MergePatch();
    EXPECT_EQ(ReadTree(), WithParents({{"patch", kDirectory}, {relative, "new"}}));
}

INSTANTIATE_TEST_SUITE_P(Win32, LongDestinationTest,
                         testing::Values(std::string(237, 'n'), std::string(238, 'n'),
                                         std::string(100, 'd') + "\\" + std::string(138, 'e'),
                                         std::string(100, 'd') + "\\" + std::string(139, 'e')),
                         [](const auto& test) {
                             return "Length" + std::to_string(test.param.size());
                         });

const std::vector<std::string> kRuntimeFiles = RuntimeFiles();

FileTree BackendFolders() {
    FileTree tree;
    for (const std::string& file : kRuntimeFiles) {
        for (const char* backend : {"opengl", "directx"}) {
            tree[BackendPath(backend, file)] = std::string(backend) + " " + file;
        }
    }
    return tree;
}

// Both backend folders, and the runtime's files that the rows name holding "old".
FileTree RuntimeWithBackends(std::vector<int> rows = {0, 1, 2, 3, 4}) {
    FileTree tree = BackendFolders();
    for (int row : rows) {
        tree[kRuntimeFiles[row]] = "old";
    }
    return tree;
}

TEST(Win32BackendSwitch, CopiesTheRequestedBuildAndLeavesTheBackendsAlone) {
    for (const char* backend : {"opengl", "directx"}) {
        SCOPED_TRACE(backend);
        ScratchDirectory scratch;
        const FileTree before = RuntimeWithBackends();
        WriteTree(before);
        Win32FileSystem files;
        SwitchAsAStart(files, backend);
        EXPECT_EQ(ReadTree(), WithParents(Switched(before, backend)));
    }
}

TEST(Win32BackendSwitch, MissingBinFolderFailsOnlyItsRows) {
    ScratchDirectory scratch;
    const FileTree before = RuntimeWithBackends({3});
    WriteTree(before);
    Win32FileSystem files;
    SwitchAsAStart(files, "opengl");
    EXPECT_EQ(ReadTree(), WithParents(Switched(before, "opengl", {2, 3, 4})));
}

// The record's name is taken by a folder, so it can be neither read nor written: the switch
// makes no temporary and waits, and the folder stays as it is.
TEST(Win32BackendSwitch, WaitsWhileTheRecordCantBeRead) {
    ScratchDirectory scratch;
    FileTree before = RuntimeWithBackends();
    before["quorvanta-temporaries.txt\\occupant"] = "x";
    WriteTree(before);
    Win32FileSystem files;
    SwitchAsAStart(files, "opengl");
    EXPECT_EQ(ReadTree(), WithParents(before));
}

TEST(Win32BackendSwitch, PatchedFileWinsOverTheSwitch) {
    ScratchDirectory scratch;
    FileTree before = RuntimeWithBackends();
    before["patch\\jre\\lib\\ext\\j3dcore.jar"] = "patched";
    WriteTree(before);
    Win32FileSystem files;
    SwitchAndMergeAsAStart(files, "directx");
    EXPECT_EQ(ReadFileBytes("jre\\lib\\ext\\j3dcore.jar"), "patched");
    EXPECT_EQ(ReadFileBytes("jre\\bin\\j3d.dll"), "directx jre\\bin\\j3d.dll");
}

} // namespace
