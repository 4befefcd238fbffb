// The board utility's run: list the boards and their memory setting, then
// rewrite all boards on the user's choice.
#pragma once

#include "platform/console/console.h"

// Returns the exit status.
int boardcfg_run(platform::Console& con);

// Back to the program-load state (board table and EEPROM buffers zero).
void boardcfg_reset();
