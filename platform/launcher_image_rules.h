// What a launcher update must be on the Windows that runs the launcher.
#pragma once

#include "launcher_image.h"

// The launcher's internal name, and the machines whose programs this Windows runs: i386 always,
// and the machine of the processor itself on 64-bit Windows (AMD64, or ARM64).
LauncherImageRules RunnableLauncherImageRules();
