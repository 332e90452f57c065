// Small but real Windows programs, built in memory, as launcher updates for tests. The program
// that MakeLauncherImage builds by default is a 32-bit GUI program whose version resource
// carries the launcher's internal name; run, it ends at once with its exit code, 0 unless the
// shape says otherwise. It imports nothing and needs no relocation.
//
// Its file: the headers in the first kBuiltImageHeadersSize bytes, then the code section
// ".text" (kBuiltImageCodeOffset, one 512-byte block), then the resource section ".rsrc"
// (kBuiltImageResourcesOffset, padded to a multiple of 512 bytes), then the tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "launcher_image.h"
#include "launcher_probe.h"

struct LauncherImageShape {
    // kMachineI386 gives a PE32 image, kMachineAmd64 a PE32+ one.
    std::uint16_t machine = kMachineI386;
    // A DLL rather than a program.
    bool dll = false;
    // 2 for a GUI program, 3 for a console one.
    std::uint16_t subsystem = 2;
    // Without it the resource section holds one raw data resource and no version resource.
    bool versionResource = true;
    // The InternalName of the version resource, one UTF-16 unit per byte; none when nullopt.
    std::optional<std::string> internalName = std::string(kLauncherInternalName);
    // Bytes after the last section, which tell images apart without changing what they are.
    std::string tail;
    // The status it ends with, whatever its command line.
    std::uint32_t exitCode = 0;
};

constexpr std::size_t kBuiltImageHeadersSize = 0x200;
constexpr std::size_t kBuiltImageCodeOffset = 0x200;
constexpr std::size_t kBuiltImageResourcesOffset = 0x400;
// The section headers of a built image, ".text" then ".rsrc", 40 bytes each, and the offsets of
// two of their fields.
constexpr std::size_t kSectionHeaderBytes = 40;
constexpr std::size_t kSectionRawSizeField = 16;
constexpr std::size_t kSectionRawOffsetField = 20;

std::string MakeLauncherImage(const LauncherImageShape& shape = {});

// The default image with tail appended: a launcher update told apart from another by its tail.
std::string LauncherImageWithTail(const std::string& tail);

// The launcher update that tests put in the patch where any whole update will do: it ends with
// the probe's status, so that a probe start takes it for a launcher.
inline const std::string& NewLauncherImage() {
    static const std::string image = [] {
        LauncherImageShape shape;
        shape.tail = "new image";
        shape.exitCode = kLauncherProbeStatus;
        return MakeLauncherImage(shape);
    }();
    return image;
}

// Where the section table of an image built from shape starts.
std::size_t BuiltImageSectionTable(const LauncherImageShape& shape);
