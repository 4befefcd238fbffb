// A program from the disk's world started on the host and watched to its
// end: in a network namespace of its own, stopped by our stop signals and by
// a time limit, its output caught line by line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace install_host {

struct ChildCommand {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;
    bool own_network = true;  // in a new network namespace, or not started
    int timeout_seconds = 0;  // 0: no limit
    // Each line the program writes on stdout or stderr, without its end.
    std::function<void(const std::string&)> output_line;
};

enum class ChildEnd {
    exited,        // status: its exit status
    killed,        // signal: the signal that ended it
    stopped,       // signal: our stop signal, passed on; it has ended
    timed_out,     // ran past timeout_seconds and was ended
    not_started,   // why: the program could not be started
    no_namespace,  // why: no network namespace could be made
};

struct ChildResult {
    ChildEnd end = ChildEnd::not_started;
    int status = 0;
    int signal = 0;
    std::string why;
};

// Starts the program and waits for it. A stop signal (SIGINT, SIGTERM,
// SIGHUP) caught meanwhile is passed on; a program that has not ended a few
// seconds after it, or after the time limit, is killed.
ChildResult run_child(const ChildCommand& command);

// Whether an X display name is reached over TCP ("host:0", "localhost:10.0")
// rather than through a local socket (":0", "unix:0", "/path:0").
bool display_over_network(const std::string& display);
// Whether a local X display (":0", "unix:0") can be reached through its
// socket file, the one way in for a program without a network of its own
// (the abstract socket belongs to the host's network). True for anything
// that is not a local display.
bool local_display_reachable(const std::string& display);

}  // namespace install_host
