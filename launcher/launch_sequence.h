// The launcher's whole run after start-up, with every decision it takes.
#pragma once

#include <cstdint>

#include "install_settings.h"
#include "launch_operations.h"

constexpr int kRunWidth = 800;
constexpr int kRunHeight = 600;
// The game's exit code that asks for a fresh launcher (0xFFFFFFFE as an unsigned code).
constexpr std::int32_t RESTART_EXIT_CODE = -2;
// The launcher's own exit status once the game ran, whatever the game's was.
constexpr int kLaunchEndStatus = 0;

// 32 bits per pixel only for exactly "32"; 16 for anything else.
int ColourDepthFor(const char* colourDepth);

// Prepares the desktop, applies pending updates, runs the game and puts the desktop back.
// Returns the status the process then ends with through the normal exit; nothing of the launch
// is left to do by then. After a relaunch that started, it returns at once. When the game, or
// the fresh launcher it asked for, could not be started, the player is told once the desktop is
// back, and the status is the Windows error of that start.
int RunLaunchSequence(LaunchOperations& operations, const InstallSettings& settings);
