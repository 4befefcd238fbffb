#include "platform/run/stop_signals.h"

#include <csignal>
#include <cstdio>
#include <initializer_list>

namespace platform {
namespace {

volatile std::sig_atomic_t g_caught = 0;

void note_signal(int sig) {
    if (g_caught == 0) g_caught = sig;
}

}  // namespace

void stop_signals_catch() {
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    // Reads and writes go on (a trace into a pipe must not lose a line);
    // a wait in poll() is interrupted all the same.
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // a signal the caller ignores (nohup, a background job) stays ignored
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
    }
}

int stop_signal() { return g_caught; }

void stop_signal_clear() { g_caught = 0; }

const char* stop_signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: {
        static char text[24];
        std::snprintf(text, sizeof text, "signal %d", sig);
        return text;
    }
    }
}

}  // namespace platform
