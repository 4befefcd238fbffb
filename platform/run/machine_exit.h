// Ways the virtual PC ends the program from below it: a restart of the
// machine, a key script that ran out, the window closed. Each has its own exit
// status so that scripts and tests can tell them apart. Frontends register
// what must be closed first (window, final screenshot).
#pragma once

#include <functional>
#include <string>

namespace platform {

constexpr int kExitRestart = 3;       // the program restarted the machine
constexpr int kExitScriptUsedUp = 4;  // headless: the program waits and the key script has no key left
constexpr int kExitWindowClosed = 5;  // the user closed the window
constexpr int kExitNoKeyboard = 6;    // the program waits for a key and nothing can type one
// A stop signal ends a run with platform/run/stop_signals.h's status (128 + N).

// Runs at machine_exit or machine_exit_hooks_run, last registered first.
void at_machine_exit(std::function<void()> hook);
// Runs and forgets the hooks (a program's ordinary end).
void machine_exit_hooks_run();
// Runs the hooks, writes message (if any) as one line "NAME: message" to
// stderr (platform/run/program.h) and ends the process with status.
[[noreturn]] void machine_exit(int status, const std::string& message);

}  // namespace platform
