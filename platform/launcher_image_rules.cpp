#include "launcher_image_rules.h"

#include <windows.h>

namespace {

// Older Windows headers do not name the ARM64 processor.
constexpr WORD kArm64Processor = 12;

} // namespace

LauncherImageRules RunnableLauncherImageRules() {
    LauncherImageRules rules;
    // The system's own processor, also when this 32-bit program runs on 64-bit Windows.
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
        rules.machines[rules.machineCount++] = kMachineAmd64;
    } else if (system.wProcessorArchitecture == kArm64Processor) {
        rules.machines[rules.machineCount++] = kMachineArm64;
    }
    return rules;
}
