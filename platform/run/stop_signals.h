// SIGINT, SIGTERM and SIGHUP as a request to stop. The handler only notes
// the signal; the program looks at it where stopping is safe (the keyboard's
// poll, a board boundary) and ends with 128 + the signal's number, as a shell
// reports a program the signal ended.
#pragma once

namespace platform {

// Catches the three signals from now on, but for one the program was started
// ignoring (nohup), which stays ignored. Interrupted reads and writes are
// restarted; a program waiting on its input waits in poll(), which the
// signals interrupt.
void stop_signals_catch();
// The signal caught first, or 0.
int stop_signal();
// Forgets a caught signal (for tests).
void stop_signal_clear();
// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
const char* stop_signal_name(int sig);
inline int stop_signal_status(int sig) { return 128 + sig; }

}  // namespace platform
