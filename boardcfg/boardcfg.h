// The board utility's run: list the boards and their memory setting, then
// rewrite all boards on the user's choice.
#pragma once

#include "platform/console/console.h"

#include <cstdint>
#include <functional>

constexpr int kStatusInterrupted = 130;  // Ctrl+C at the menu, as a shell reports SIGINT

// What a run does. The menu is the program as it always was; the others
// are for scripts: one answer and no key read.
enum class BoardcfgAction { menu, list, json, dump, set };

struct BoardcfgRun {
    BoardcfgAction action = BoardcfgAction::menu;
    uint16_t setting = 0;  // with set: MEM_ABOVE_1MB or MEM_UNDER_1MB
    // Runs after a rewrite, before the outcome is told: "Update OK." only
    // once the new settings are kept; false (its reason told by itself)
    // makes the status 2.
    std::function<bool()> save_boards;
    // Asked once a rewrite is chosen, before any board is touched; false
    // (its reason told by itself) refuses the rewrite with status 2.
    std::function<bool()> may_rewrite;
};

// Returns the exit status.
int boardcfg_run(platform::Console& con, const BoardcfgRun& run);
int boardcfg_run(platform::Console& con, const std::function<bool()>& save_boards = {});

// Back to the program-load state (board table and EEPROM buffers zero).
void boardcfg_reset();
