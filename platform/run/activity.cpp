/*
 * Keeps two counters: the number of polls since the last noted work, which work or a screen change
 * resets, and a running count of screen changes that nothing here resets.
 */
#include "platform/run/activity.h"

namespace platform {
namespace {

uint32_t g_idle_polls = 0;
uint32_t g_screen_changes = 0;

}  // namespace

void activity_note() { g_idle_polls = 0; }

void poll_note() { ++g_idle_polls; }

uint32_t polls_since_activity() { return g_idle_polls; }
// True from the third poll in a row without work.
bool program_waiting() { return g_idle_polls >= kWaitingPolls; }

void poll_count_reset() { g_idle_polls = 0; }

void screen_change_note() {
    ++g_screen_changes;
    g_idle_polls = 0;
}

uint32_t screen_changes() { return g_screen_changes; }

}  // namespace platform
