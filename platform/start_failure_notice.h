// The one message the launcher shows: that the game could not be started.
#pragma once

#include "start_failure.h"

// Shows the player, in a message box of this process on top of every window, that the game
// could not be started: the program tried, the system's words for the error with its number,
// and the full path of the run log. Returns once the player has closed it.
void ShowStartFailure(const StartFailure& failure);
