// The check of a launcher update before it may take the launcher's name. The update replaces the
// one program that applies every later update, so only a whole Windows program that this Windows
// can start as a GUI program, and that is the launcher itself by its version resource, may do
// so. The check reads nothing but the bytes it is given: they are the file's, read whole into a
// buffer of at most kMostLauncherImageSize bytes, and are treated as hostile input.
#pragma once

#include <cstddef>
#include <cstdint>

// The launcher's internal name, as the version resource of res/quorvanta.rc gives it.
constexpr char kLauncherInternalName[] = "Quorvanta";

// The largest launcher update that a start reads and checks; a larger one is refused unread.
constexpr std::size_t kMostLauncherImageSize = 1 << 20;

// The machine types of a program's file header that a launcher image may have.
constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineArm64 = 0xAA64;

constexpr std::size_t kMostRunnableMachines = 4;

// What a launcher image must be on this Windows: for one of the machines it runs, and carrying
// the launcher's internal name.
struct LauncherImageRules {
    std::uint16_t machines[kMostRunnableMachines] = {kMachineI386};
    std::size_t machineCount = 1;
    const char* internalName = kLauncherInternalName;
};

enum class LauncherImageFault {
    kNone,
    kTooLarge,
    kEmpty,
    kNotAProgram,
    kCut,
    kDll,
    kOtherMachine,
    kNotGui,
    kNoVersionResource,
    kOtherProgram,
    kBadResources,
};

// Room for the reason of a verdict and its terminator.
constexpr std::size_t kLauncherImageReasonSize = 128;

struct LauncherImageVerdict {
    LauncherImageFault fault = LauncherImageFault::kNone;
    // Why the image is refused, for a line of the run log, such as "a DLL" or "cut: section
    // .rsrc ends past the end of the file"; "" when it is accepted. Printable ASCII only.
    char reason[kLauncherImageReasonSize] = {};

    bool Accepted() const { return fault == LauncherImageFault::kNone; }
};

// Checks a launcher update whose whole file, size bytes, is at bytes (as FileSystem's
// ReadFileStart reads it into a buffer of kMostLauncherImageSize bytes). A size over
// kMostLauncherImageSize is refused as too large without reading bytes: a caller whose buffer
// could not hold the file passes any such size and no bytes. Accepted is an image that is:
// - a program: "MZ", a PE header inside the file, an optional header that fits its machine;
// - not a DLL, and marked as an executable image;
// - for one of rules' machines, with the GUI subsystem;
// - whole: its headers, the raw data of every section and its certificate table lie inside
//   the file, so that a download cut short is refused;
// - the launcher: a string table of its version resource has the InternalName
//   rules.internalName, exactly as written; and every resource directory on the way to it holds
//   all the entries it claims inside its section, as Windows needs to find the resource.
LauncherImageVerdict CheckLauncherImage(const char* bytes, std::size_t size,
                                        const LauncherImageRules& rules);
