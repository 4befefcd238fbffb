// Whether the program is busy or waiting for a key, for the frontends: the
// keyboard counts polls, and work between two polls starts the count again.
// Drawing is seen by itself (the poll compares the video memory with what it
// was at the previous poll); DOS file services report theirs with
// activity_note(). This part has no dependencies so that any service can call it.
#pragma once

#include <cstdint>

namespace platform {

// The program waits for a key when it has polled kWaitingPolls times in a row
// with no work in between. Two would not do: a busy loop's poll that finds a
// key is followed at once by the poll of the read that takes it, before the
// program has acted on the key.
constexpr uint32_t kWaitingPolls = 3;

void activity_note();
void poll_note();
// Polls since the last work (or since a frontend reset the count).
uint32_t polls_since_activity();
bool program_waiting();
void poll_count_reset();
// Counts polls that found the video memory changed since the previous one;
// a window redraws only when it moved.
void screen_change_note();
uint32_t screen_changes();

}  // namespace platform
