// Updates that must never leave the installation unable to start the game, run end to end with
// the shipped launcher: launcher updates that are not the launcher, whole launcher updates, a
// runtime file held open by a lingering program while the backend switches, and a backend build
// missing one of its files.
#include <windows.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher_image_builder.h"
#include "launcher_installation.h"
#include "owned_handle.h"
#include "scratch_directory.h"
#include "stand_in_report.h"

namespace {

constexpr char kLog[] = "quorvanta-log.txt";
constexpr char kOldLog[] = "quorvanta-log.old.txt";
constexpr char kRecord[] = "quorvanta-temporaries.txt";
constexpr char kPatchedLauncher[] = "patch\\quorvanta.exe";
constexpr char kRefusedLine[] =
    "update: .\\patch\\quorvanta.exe is not taken as the launcher, it stays in the patch: ";

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The log's lines without their times.
std::vector<std::string> LogTexts(const char* file) {
    std::vector<std::string> texts;
    std::istringstream lines(ReadFileBytes(file).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t text = line.find_first_not_of("0123456789 ");
        texts.push_back(text == std::string::npos ? std::string() : line.substr(text));
    }
    return texts;
}

// The first line of the log that starts with start; empty when there is none.
std::string LineStarting(const char* file, const std::string& start) {
    for (const std::string& text : LogTexts(file)) {
        if (text.rfind(start, 0) == 0) {
            return text;
        }
    }
    return std::string();
}

std::string AllLines(const char* file) {
    std::string all;
    for (const std::string& text : LogTexts(file)) {
        all += "  " + text + "\n";
    }
    return all;
}

// Every file of the installation named like a temporary, at any depth.
std::vector<std::string> TemporariesUnder(const std::string& folder) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::vector<std::string> inner = TemporariesUnder(path);
            found.insert(found.end(), inner.begin(), inner.end());
        } else if (name.rfind("~qv", 0) == 0 || name.rfind("~qo", 0) == 0) {
            found.push_back(path);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

// A scratch installation: the launcher, settings that ask for no switch, the runtime with both
// backends (the stand-in game as its javaw), and no patch.
class UpdateSafety : public testing::Test {
  protected:
    void SetUp() override {
        directory_ = WindowsPath(scratch_.path().string());
        ReportStandInRunsTo(directory_);
        SetEnvironmentVariableA("STAND_IN_WAIT_FOR", nullptr);
        ASSERT_TRUE(CopyFileA(g_launcherPath.c_str(), "quorvanta.exe", FALSE));
        launcher_ = ReadFileBytes("quorvanta.exe").value_or("");
        WriteFileBytes("install.txt", "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nnone\r\ngame\r\n");
        LayOutRuntime();
    }

    DWORD RunLauncher() { return RunLauncherIn(directory_ + "\\quorvanta.exe", directory_); }

    std::vector<StandInRun> GameRuns() { return ReadStandInReport("report.txt"); }

    void ExpectNoTemporaries() {
        EXPECT_EQ(TemporariesUnder("."), std::vector<std::string>());
        EXPECT_FALSE(Exists(kRecord)) << ReadFileBytes(kRecord).value_or("");
    }

    ScratchDirectory scratch_;
    std::string directory_;
    std::string launcher_;
};

// ---- Launcher updates that are not the launcher ----

struct BrokenUpdate {
    const char* name;
    std::function<std::string()> bytes;
    // The log names why: the reason starts with one of these.
    std::vector<std::string> reasons;
};

std::ostream& operator<<(std::ostream& out, const BrokenUpdate& c) {
    return out << c.name;
}

std::string BuiltImage(const std::function<void(LauncherImageShape&)>& change) {
    LauncherImageShape shape;
    change(shape);
    return MakeLauncherImage(shape);
}

const BrokenUpdate kBrokenUpdates[] = {
    {"Empty", [] { return std::string(); }, {"empty"}},
    // An interrupted download of the shipped launcher.
    {"CutInHalf",
     [] {
         const std::string whole = ReadFileBytes(g_launcherPath).value_or("");
         return whole.substr(0, whole.size() / 2);
     },
     {"cut: "}},
    {"TextFile",
     [] { return std::string("Update notes: the new launcher comes later.\r\n"); },
     {"not a program (no MZ header)"}},
    {"Dll",
     [] { return BuiltImage([](LauncherImageShape& shape) { shape.dll = true; }); },
     {"a DLL"}},
    // A real program of its own, with no version resource: the stand-in game.
    {"AnotherProgram",
     [] { return ReadFileBytes(g_standInPath).value_or(""); },
     {"no version resource"}},
    {"AnotherProgramsVersion",
     [] { return BuiltImage([](LauncherImageShape& shape) { shape.internalName = "Notepad"; }); },
     {"another program (internal name \"Notepad\")"}},
    // Refused for its machine where this Windows runs no 64-bit programs, else for its name.
    {"Another64BitProgram",
     [] {
         return BuiltImage([](LauncherImageShape& shape) {
             shape.machine = kMachineAmd64;
             shape.internalName = "Notepad";
         });
     },
     {"for another machine", "another program (internal name \"Notepad\")"}},
};

class BrokenLauncherUpdate : public UpdateSafety,
                             public testing::WithParamInterface<BrokenUpdate> {};

// The update is refused at every start: the running launcher stays, the game starts, and the
// update waits in the patch byte for byte, with a log line that says why.
TEST_P(BrokenLauncherUpdate, GameStillStartsAndTheUpdateStaysInThePatch) {
    const BrokenUpdate& c = GetParam();
    const std::string update = c.bytes();
    WriteFileBytes(kPatchedLauncher, update);

    for (std::size_t start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        EXPECT_EQ(RunLauncher(), 0u);

        const std::vector<StandInRun> runs = GameRuns();
        ASSERT_EQ(runs.size(), start);
        EXPECT_TRUE(EndsWith(runs.back().at("module"), "\\jre\\bin\\javaw.exe"))
            << runs.back().at("module");
        EXPECT_EQ(ReadFileBytes("quorvanta.exe"), launcher_);
        EXPECT_EQ(ReadFileBytes(kPatchedLauncher), update);
        ExpectNoTemporaries();
        const std::string line = LineStarting(kLog, kRefusedLine);
        ASSERT_FALSE(line.empty()) << AllLines(kLog);
        const std::string reason = line.substr(sizeof kRefusedLine - 1);
        bool named = false;
        for (const std::string& expected : c.reasons) {
            named = named || reason.rfind(expected, 0) == 0;
        }
        EXPECT_TRUE(named) << "the reason given: " << reason;
    }
    EXPECT_FALSE(LineStarting(kOldLog, kRefusedLine).empty()) << AllLines(kOldLog);
}

INSTANTIATE_TEST_SUITE_P(Launcher, BrokenLauncherUpdate, testing::ValuesIn(kBrokenUpdates),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Launcher updates that pass the check of their bytes and still can't start ----

std::uint16_t U16At(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
    return U16At(bytes, at) | static_cast<std::uint32_t>(U16At(bytes, at + 2)) << 16;
}

void PutU16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Where the shipped launcher's optional header starts.
std::size_t OptionalHeader(const std::string& image) {
    return U32At(image, 0x3C) + 24;
}

// The file offset of an address of the loaded image.
std::size_t FileOffsetOf(const std::string& image, std::uint32_t address) {
    const std::size_t fileHeader = U32At(image, 0x3C) + 4;
    const std::size_t sections = fileHeader + 20 + U16At(image, fileHeader + 16);
    for (std::size_t i = 0; i < U16At(image, fileHeader + 2); ++i) {
        const std::size_t header = sections + i * 40;
        const std::uint32_t start = U32At(image, header + 12);
        if (address >= start && address < start + U32At(image, header + 16)) {
            return U32At(image, header + 20) + (address - start);
        }
    }
    ADD_FAILURE() << "address " << address << " is in no section";
    return 0;
}

// The shipped launcher, changed so that Windows can't run it though its shape still looks whole.
std::string ShippedLauncherWith(const std::function<void(std::string&)>& change) {
    std::string image = ReadFileBytes(g_launcherPath).value_or("");
    change(image);
    return image;
}

struct UnstartableUpdate {
    const char* name;
    std::function<std::string()> bytes;
    // What the first start's log says of it.
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const UnstartableUpdate& c) {
    return out << c.name;
}

const UnstartableUpdate kUnstartableUpdates[] = {
    // Linked against a DLL that this Windows lacks: the process starts and ends at once.
    {"ImportsAMissingDll",
     [] {
         return ShippedLauncherWith([](std::string& image) {
             const std::size_t name = image.find("GDI32.dll");
             ASSERT_NE(name, std::string::npos);
             image.replace(name, 9, "GDQ32.dll");
         });
     },
     "its probe start ended with status 0xC0000135"},
    {"EntryPointCrashes",
     [] {
         return ShippedLauncherWith([](std::string& image) {
             const std::size_t entry =
                 FileOffsetOf(image, U32At(image, OptionalHeader(image) + 16));
             image[entry] = '\x0F'; // ud2
             image[entry + 1] = '\x0B';
         });
     },
     "its probe start ended with status 0x"},
    // SizeOfImage covers the headers only: the sections lie outside the image it claims.
    {"WrongSizeOfImage",
     [] {
         return ShippedLauncherWith([](std::string& image) {
             const std::size_t field = OptionalHeader(image) + 56;
             PutU16(image, field, 0x1000);
             PutU16(image, field + 2, 0);
         });
     },
     "its probe start failed (error 193)"},
    // The root of the resources claims 65,535 entries: Windows finds none of them.
    {"ResourceDirectoryOverstatesItsEntries",
     [] {
         return ShippedLauncherWith([](std::string& image) {
             const std::size_t root =
                 FileOffsetOf(image, U32At(image, OptionalHeader(image) + 112));
             PutU16(image, root + 12, 0);
             PutU16(image, root + 14, 0xFFFF);
         });
     },
     "a resource directory claims 65535 entries"},
};

class UnstartableLauncherUpdate
    : public UpdateSafety,
      public testing::WithParamInterface<std::tuple<UnstartableUpdate, bool>> {};

// The update is refused at each of three starts, the first naming why, the later ones without
// starting it again; the running launcher keeps its name and the game runs at every start, also
// when it asks for a fresh launcher.
TEST_P(UnstartableLauncherUpdate, IsRefusedAndTheGameRunsAtEveryStart) {
    const auto& [c, relaunch] = GetParam();
    const std::string update = c.bytes();
    WriteFileBytes(kPatchedLauncher, update);
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES",
                            relaunch ? "0xFFFFFFFE,0,0xFFFFFFFE,0,0xFFFFFFFE,0" : "0");
    const std::size_t gamesPerStart = relaunch ? 2 : 1;
    for (std::size_t start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        EXPECT_EQ(RunLauncher(), 0u);

        const std::vector<StandInRun> runs = GameRuns();
        ASSERT_EQ(runs.size(), start * gamesPerStart);
        for (const StandInRun& run : runs) {
            EXPECT_TRUE(EndsWith(run.at("module"), "\\jre\\bin\\javaw.exe")) << run.at("module");
        }
        EXPECT_EQ(ReadFileBytes("quorvanta.exe"), launcher_);
        EXPECT_EQ(ReadFileBytes(kPatchedLauncher), update);
        EXPECT_EQ(TemporariesUnder("."), std::vector<std::string>());
        const std::string record = ReadFileBytes(kRecord).value_or("");
        EXPECT_TRUE(record.empty() || record.rfind(":refused>", 0) == 0) << record;
        const std::string logs = AllLines(kLog) + AllLines(kOldLog);
        const std::string expected = start == 1 || record.empty()
                                         ? c.reason
                                         : "the same bytes were refused at an earlier start";
        EXPECT_NE(logs.find(kRefusedLine + std::string(expected)), std::string::npos) << logs;
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, UnstartableLauncherUpdate,
                         testing::Combine(testing::ValuesIn(kUnstartableUpdates), testing::Bool()),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).name) +
                                    (std::get<1>(test.param) ? "WithRelaunch" : "");
                         });

// A copy of the launcher in another folder, started with the installation as its working
// directory (a shortcut's "start in"), refuses the same updates the installation's own does.
TEST_F(UpdateSafety, ALauncherStartedFromAnotherFolderRefusesABrokenUpdate) {
    ASSERT_TRUE(CreateDirectoryA("elsewhere", nullptr));
    ASSERT_TRUE(CopyFileA(g_launcherPath.c_str(), "elsewhere\\quorvanta.exe", FALSE));
    const std::string cut = launcher_.substr(0, 30000);
    const std::string text = "Update notes: the new launcher comes later.\r\n";
    std::size_t games = 0;
    for (const std::string& update : {cut, text}) {
        SCOPED_TRACE(update.size());
        WriteFileBytes(kPatchedLauncher, update);
        EXPECT_EQ(RunLauncherIn(directory_ + "\\elsewhere\\quorvanta.exe", directory_), 0u);
        EXPECT_EQ(GameRuns().size(), ++games);
        EXPECT_EQ(ReadFileBytes("quorvanta.exe"), launcher_);
        EXPECT_EQ(ReadFileBytes(kPatchedLauncher), update);
        EXPECT_FALSE(LineStarting(kLog, kRefusedLine).empty()) << AllLines(kLog);
        ExpectNoTemporaries();
    }
}

// Holds a file open for reading as another program would; share says what others may still do.
class Held {
  public:
    Held(const std::string& path, DWORD share)
        : file_(CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    bool held() const { return file_.isOpen(); }
    void Release() { file_ = OwnedHandle(); }

  private:
    OwnedHandle file_;
};

// A whole update that answers its probe, staged by copy while another program holds it (reading
// shared, deleting not), then can't be started by the relaunch (held without read sharing): the
// old launcher takes its name back all the same, the player is told that the fresh launcher
// could not be started, and the next start runs the game with it and refuses the same bytes
// without starting them.
TEST_F(UpdateSafety, TheTakeBackHappensWhileTheUpdateIsHeldOpen) {
    const std::string update = ReadFileBytes(WindowsPath(QUORVANTA_STAND_IN_LAUNCHER)).value_or("");
    WriteFileBytes(kPatchedLauncher, update);
    Held source(kPatchedLauncher, FILE_SHARE_READ);
    ASSERT_TRUE(source.held());
    const std::string go = directory_ + "\\game-may-end";
    SetEnvironmentVariableA("STAND_IN_WAIT_FOR", go.c_str());
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", "0xFFFFFFFE,0");
    {
        const StartedProcess launcher((directory_ + "\\quorvanta.exe").c_str(), "quorvanta.exe",
                                      directory_.c_str());
        ASSERT_TRUE(launcher.started());
        for (int wait = 0; wait < 1200 && GameRuns().empty(); ++wait) {
            if (launcher.Wait(100)) {
                break;
            }
        }
        ASSERT_EQ(GameRuns().size(), 1u) << AllLines(kLog);
        ASSERT_EQ(ReadFileBytes("quorvanta.exe"), update);
        Held swappedIn("quorvanta.exe", FILE_SHARE_DELETE);
        ASSERT_TRUE(swappedIn.held());
        WriteFileBytes("game-may-end", "");
        // The relaunch can't start the new launcher: once the old one has its name back, the
        // player is told, and the run ends with the start's error.
        std::vector<LauncherNotice> notices;
        std::optional<DWORD> status;
        for (int wait = 0; wait < 1200 && !status; ++wait) {
            CloseLauncherNotices(LauncherProcessIds(), notices);
            status = launcher.Wait(100);
        }
        EXPECT_EQ(status, std::optional<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(WaitForAllLaunchers());
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].text.find(directory_ + "\\quorvanta.exe"), std::string::npos)
            << notices[0].text;
    }
    SetEnvironmentVariableA("STAND_IN_WAIT_FOR", nullptr);
    EXPECT_EQ(GameRuns().size(), 1u);
    EXPECT_EQ(ReadFileBytes("quorvanta.exe"), launcher_);
    EXPECT_EQ(ReadFileBytes(kPatchedLauncher), update);
    EXPECT_FALSE(LineStarting(kLog, "update: the new launcher could not be started; the old one "
                                    "has its name back")
                     .empty())
        << AllLines(kLog);

    source.Release();
    EXPECT_EQ(RunLauncher(), 0u);
    const std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(EndsWith(runs.back().at("module"), "\\jre\\bin\\javaw.exe"));
    EXPECT_EQ(ReadFileBytes("quorvanta.exe"), launcher_);
    EXPECT_EQ(ReadFileBytes(kPatchedLauncher), update);
    EXPECT_FALSE(
        LineStarting(kLog, kRefusedLine + std::string("the same bytes were refused")).empty())
        << AllLines(kLog);
    EXPECT_EQ(TemporariesUnder("."), std::vector<std::string>());
}

// ---- A whole launcher update ----

class WholeLauncherUpdate : public UpdateSafety, public testing::WithParamInterface<bool> {};

// The stand-in built with the launcher's version resource as the update: once swapped in, every
// start of quorvanta.exe runs it, and it reports the path it runs from. With a game that asks for
// a fresh launcher, the relaunch of that same run is the new image already; without one, the
// next start is.
TEST_P(WholeLauncherUpdate, IsSwappedInAndTheNextLauncherStartedIsTheNewImage) {
    const bool relaunch = GetParam();
    const std::string standInLauncher = WindowsPath(QUORVANTA_STAND_IN_LAUNCHER);
    const std::string update = ReadFileBytes(standInLauncher).value_or("");
    ASSERT_FALSE(update.empty());
    WriteFileBytes(kPatchedLauncher, update);
    SetEnvironmentVariableA("STAND_IN_EXIT_CODES", relaunch ? "0xFFFFFFFE,0" : "0");

    EXPECT_EQ(RunLauncher(), 0u);

    EXPECT_EQ(ReadFileBytes("quorvanta.exe"), update);
    EXPECT_FALSE(Exists(kPatchedLauncher));
    EXPECT_FALSE(LineStarting(kLog, "update: the launcher's own update swapped in").empty())
        << AllLines(kLog);
    std::vector<StandInRun> runs = GameRuns();
    ASSERT_EQ(runs.size(), relaunch ? 2u : 1u);
    EXPECT_TRUE(EndsWith(runs[0].at("module"), "\\jre\\bin\\javaw.exe")) << runs[0].at("module");
    if (relaunch) {
        EXPECT_TRUE(EndsWith(runs[1].at("module"), "\\quorvanta.exe")) << runs[1].at("module");
    }

    EXPECT_EQ(RunLauncher(), 0u);

    runs = GameRuns();
    ASSERT_EQ(runs.size(), relaunch ? 3u : 2u);
    EXPECT_TRUE(EndsWith(runs.back().at("module"), "\\quorvanta.exe")) << runs.back().at("module");
    EXPECT_EQ(ReadFileBytes("quorvanta.exe"), update);
    // The old image waits aside until a start of the launcher itself removes it.
    EXPECT_EQ(ReadFileBytes("~qva"), launcher_);
}

INSTANTIATE_TEST_SUITE_P(Launcher, WholeLauncherUpdate, testing::Bool(), [](const auto& test) {
    return std::string(test.param ? "WithRelaunch" : "WithoutRelaunch");
});

// ---- The backend switch and what stands in its way ----

std::string OldBytes(std::size_t row) {
    return "old " + kJreBackendFiles[row];
}

std::string NewBytes(std::size_t row) {
    return "opengl " + kJreBackendFiles[row];
}

std::string DirectXBytes(std::size_t row) {
    return "directx " + kJreBackendFiles[row];
}

// A runtime file held open the way a game that has not ended yet holds it: sharing reading and
// writing but not deletion, or sharing nothing. The holder can still read it through its own
// handle.
class HeldFile {
  public:
    HeldFile(const std::string& path, DWORD sharing)
        : file_(CreateFileA(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}

    bool held() const { return file_.isOpen(); }

    std::string Read() const {
        std::string bytes(4096, '\0');
        DWORD read = 0;
        SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN);
        if (!ReadFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read,
                      nullptr)) {
            return "(unreadable)";
        }
        bytes.resize(read);
        return bytes;
    }

    void Release() { file_ = OwnedHandle(); }

  private:
    OwnedHandle file_;
};

class BackendSwitch : public UpdateSafety {
  protected:
    void SetUp() override {
        UpdateSafety::SetUp();
        WriteFileBytes("install.txt", "jre\\bin\\\r\nworld\r\nmain\r\n32\r\nopengl\r\ngame\r\n");
    }

    // Starts the launcher and, once the game runs (it has reported and waits for a file),
    // returns each runtime file's bytes as they are then, reading row held through held; then
    // lets the game end and waits for the launcher to end.
    std::vector<std::string> RuntimeWhileTheGameRuns(const HeldFile& held, std::size_t heldRow) {
        const std::string go = directory_ + "\\game-may-end";
        DeleteFileA(go.c_str());
        SetEnvironmentVariableA("STAND_IN_WAIT_FOR", go.c_str());
        const std::size_t gamesBefore = GameRuns().size();
        const StartedProcess launcher((directory_ + "\\quorvanta.exe").c_str(), "quorvanta.exe",
                                      directory_.c_str());
        std::vector<std::string> runtime;
        if (!launcher.started()) {
            ADD_FAILURE() << "cannot start the launcher: error " << launcher.startError();
            return runtime;
        }
        for (int wait = 0; wait < 1200 && GameRuns().size() == gamesBefore; ++wait) {
            if (launcher.Wait(100)) {
                break;
            }
        }
        EXPECT_EQ(GameRuns().size(), gamesBefore + 1) << "the game never ran";
        for (std::size_t row = 0; row < kJreBackendFiles.size(); ++row) {
            runtime.push_back(
                row == heldRow
                    ? held.Read()
                    : ReadFileBytes("jre\\" + kJreBackendFiles[row]).value_or("(missing)"));
        }
        WriteFileBytes("game-may-end", "");
        SetEnvironmentVariableA("STAND_IN_WAIT_FOR", nullptr);
        const std::optional<DWORD> status = launcher.Wait(120000);
        EXPECT_EQ(status, std::optional<DWORD>(0u));
        EXPECT_TRUE(WaitForAllLaunchers());
        return runtime;
    }

    // After a start with nothing in the way: every row new, no temporary, nothing pending.
    void ExpectWhollySwitched() {
        for (std::size_t row = 0; row < kJreBackendFiles.size(); ++row) {
            EXPECT_EQ(ReadFileBytes("jre\\" + kJreBackendFiles[row]), NewBytes(row))
                << kJreBackendFiles[row];
            EXPECT_EQ(ReadFileBytes("jre\\opengl\\" + kJreBackendFiles[row]), NewBytes(row));
        }
        ExpectNoTemporaries();
        EXPECT_EQ(ReadFileBytes("install.txt"),
                  std::string("jre\\bin\\\r\nworld\r\nmain\r\n32\r\ngraphicsChanged\r\ngame\r\n"));
    }
};

struct HeldRow {
    std::size_t row;
    DWORD sharing;
    const char* name;
};

std::ostream& operator<<(std::ostream& out, const HeldRow& c) {
    return out << c.name;
}

class HeldRuntimeFile : public BackendSwitch, public testing::WithParamInterface<HeldRow> {};

// An OpenGL request on a DirectX runtime with one runtime file held open by a lingering game: that
// file can't leave its place, so no row switches. The runtime is wholly DirectX while the game
// runs and after, with nothing left but the request, pending in the record; the first start after
// the file is let go switches every row.
TEST_P(HeldRuntimeFile, NoRowSwitchesUntilItIsLetGoAndThenOneStartSwitchesAll) {
    const std::size_t heldRow = GetParam().row;
    for (std::size_t row = 0; row < kJreBackendFiles.size(); ++row) {
        WriteFileBytes("jre\\" + kJreBackendFiles[row], DirectXBytes(row));
    }
    HeldFile held("jre\\" + kJreBackendFiles[heldRow], GetParam().sharing);
    ASSERT_TRUE(held.held());

    const std::vector<std::string> runtime = RuntimeWhileTheGameRuns(held, heldRow);

    ASSERT_EQ(runtime.size(), kJreBackendFiles.size());
    for (std::size_t row = 0; row < runtime.size(); ++row) {
        EXPECT_EQ(runtime[row], DirectXBytes(row))
            << kJreBackendFiles[row] << " while the game ran";
        EXPECT_EQ(row == heldRow ? held.Read() : ReadFileBytes("jre\\" + kJreBackendFiles[row]),
                  DirectXBytes(row))
            << kJreBackendFiles[row] << " after the run";
    }
    const std::string cantLeave = LineStarting(kLog, "backend: the switch waits: .\\jre\\");
    EXPECT_NE(cantLeave.find(kJreBackendFiles[heldRow] + " can't leave its place (error 32)"),
              std::string::npos)
        << AllLines(kLog);
    EXPECT_FALSE(LineStarting(kLog, "backend: request \"opengl\" not carried out yet").empty())
        << AllLines(kLog);
    EXPECT_EQ(ReadFileBytes(kRecord), std::string(":backend>opengl\r\n"));
    EXPECT_EQ(TemporariesUnder("."), std::vector<std::string>());

    held.Release();
    EXPECT_EQ(RunLauncher(), 0u);

    EXPECT_EQ(GameRuns().size(), 2u);
    ExpectWhollySwitched();
}

const HeldRow kHeldRows[] = {
    {0, FILE_SHARE_READ | FILE_SHARE_WRITE, "Row1SharingReadingAndWriting"},
    {1, FILE_SHARE_READ | FILE_SHARE_WRITE, "Row2SharingReadingAndWriting"},
    {2, FILE_SHARE_READ | FILE_SHARE_WRITE, "Row3SharingReadingAndWriting"},
    {3, FILE_SHARE_READ | FILE_SHARE_WRITE, "Row4SharingReadingAndWriting"},
    {4, FILE_SHARE_READ | FILE_SHARE_WRITE, "Row5SharingReadingAndWriting"},
    {0, 0, "Row1SharingNothing"},
    {3, 0, "Row4SharingNothing"},
    {4, 0, "Row5SharingNothing"},
};

INSTANTIATE_TEST_SUITE_P(Launcher, HeldRuntimeFile, testing::ValuesIn(kHeldRows),
                         [](const auto& test) { return std::string(test.param.name); });

// What the layout decides stays: a file missing from the OpenGL build keeps its row's file while
// the other rows switch, the request counts as carried out, and nothing is left to retry.
TEST_F(BackendSwitch, SourceMissingFromTheBackendKeepsJustItsRow) {
    constexpr std::size_t kMissingRow = 2;
    const std::string missing = "jre\\opengl\\" + kJreBackendFiles[kMissingRow];
    ASSERT_TRUE(DeleteFileA(missing.c_str()));

    EXPECT_EQ(RunLauncher(), 0u);

    EXPECT_EQ(GameRuns().size(), 1u);
    for (std::size_t row = 0; row < kJreBackendFiles.size(); ++row) {
        EXPECT_EQ(ReadFileBytes("jre\\" + kJreBackendFiles[row]),
                  row == kMissingRow ? OldBytes(row) : NewBytes(row))
            << kJreBackendFiles[row];
    }
    const std::string kept =
        LineStarting(kLog, "backend: .\\jre\\" + kJreBackendFiles[kMissingRow]);
    EXPECT_NE(kept.find("kept: .\\" + missing + " is not there"), std::string::npos)
        << AllLines(kLog);
    EXPECT_FALSE(LineStarting(kLog, "backend: request \"opengl\" carried out for 4 of 5").empty())
        << AllLines(kLog);
    ExpectNoTemporaries();
    EXPECT_EQ(ReadFileBytes("install.txt"),
              std::string("jre\\bin\\\r\nworld\r\nmain\r\n32\r\ngraphicsChanged\r\ngame\r\n"));
}

} // namespace
