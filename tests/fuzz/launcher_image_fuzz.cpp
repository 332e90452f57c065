// Any bytes as a launcher update: the check must read nothing outside them, and its verdict must
// hold together: a reason exactly when refused, printable and ending inside its field, the same
// verdict twice, and a Windows that runs more machines gives the same verdict but where the
// machine decides.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_image.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void CheckReason(const LauncherImageVerdict& verdict) {
    const std::size_t length = strnlen(verdict.reason, kLauncherImageReasonSize);
    Check(length < kLauncherImageReasonSize, "reason has no terminator inside its field");
    Check((length == 0) == verdict.Accepted(), "reason given for an accepted image, or none");
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(verdict.reason[i]);
        Check(byte >= 0x20 && byte < 0x7F, "reason holds a byte that is not printable");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const LauncherImageRules thirtyTwoBit;
    LauncherImageRules sixtyFourBit;
    sixtyFourBit.machines[sixtyFourBit.machineCount++] = kMachineAmd64;

    const LauncherImageVerdict narrow = CheckLauncherImage(bytes, size, thirtyTwoBit);
    const LauncherImageVerdict wide = CheckLauncherImage(bytes, size, sixtyFourBit);
    CheckReason(narrow);
    CheckReason(wide);
    Check(!narrow.Accepted() || wide.Accepted(), "more machines accept less");
    // The rules differ only in the machines, so every other verdict is the same under both.
    Check(narrow.fault == LauncherImageFault::kOtherMachine ||
              (narrow.fault == wide.fault && std::strcmp(narrow.reason, wide.reason) == 0),
          "the machines changed a verdict that is not about the machine");

    const LauncherImageVerdict again = CheckLauncherImage(bytes, size, thirtyTwoBit);
    Check(again.fault == narrow.fault && std::strcmp(again.reason, narrow.reason) == 0,
          "the verdict changed between two checks");
    if (narrow.Accepted()) {
        Check(size >= 2 && data[0] == 'M' && data[1] == 'Z', "accepted without an MZ header");
    }
    return 0;
}
