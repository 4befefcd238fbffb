// The board utility's run: list the boards and their memory setting, then
// rewrite all boards on the user's choice.
#pragma once

#include "platform/console/console.h"

#include <functional>

constexpr int kStatusInterrupted = 130;  // Ctrl+C at the menu, as a shell reports SIGINT

// Returns the exit status. save_boards runs after a rewrite, before the
// outcome is told: "Update OK." only once the new settings are kept; false
// (its reason told by itself) makes the status 2.
int boardcfg_run(platform::Console& con, const std::function<bool()>& save_boards = {});

// Back to the program-load state (board table and EEPROM buffers zero).
void boardcfg_reset();
