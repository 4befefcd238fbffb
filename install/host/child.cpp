#include "install/host/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/run/stop_signals.h"

namespace install_host {
namespace {

// How long a program may take to end after it was asked to.
constexpr double kGraceSeconds = 3;
// How often the wait looks at the clock and the stop signals when the
// program is quiet; a stop signal also cuts the wait short.
constexpr int kPollMs = 250;
// A line longer than this is passed on in pieces.
constexpr size_t kMaxLine = 4096;

// What the child says through the report pipe when it cannot go on to its
// exec; an exec that works closes the pipe and says nothing.
struct Report {
    int stage;  // kStageNamespace or kStageExec
    int err;
};
constexpr int kStageNamespace = 1, kStageExec = 2;

// Only async-signal-safe calls from here to isolate(): they run in the child
// between fork and exec.
bool write_proc(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t n = std::strlen(text);
    const bool written = ::write(fd, text, n) == static_cast<ssize_t>(n);
    return ::close(fd) == 0 && written;
}

// A network namespace of the child's own, whose only device, the loopback,
// is down: nothing it sends leaves it. root makes one directly and keeps
// its access to files as it was. Anybody else makes it inside a user
// namespace of their own, where they stand for themselves (their user and
// group mapped to the same numbers), so that the files the program makes
// are still theirs. 0, or the reason as an errno value.
int isolate(bool root, const char* uid_map, const char* gid_map) {
    if (root && ::unshare(CLONE_NEWNET) == 0) return 0;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return errno;
    // setgroups must be denied before an unprivileged gid_map is taken; a
    // kernel without the file has no such rule
    if (!write_proc("/proc/self/setgroups", "deny") && errno != ENOENT) return errno;
    if (!write_proc("/proc/self/uid_map", uid_map) || !write_proc("/proc/self/gid_map", gid_map)) return errno;
    return 0;
}

[[noreturn]] void child_fails(int report_fd, int stage, int err) {
    const Report r{stage, err};
    [[maybe_unused]] const ssize_t n = ::write(report_fd, &r, sizeof r);
    ::_exit(127);
}

double seconds_since(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// The child's output, cut into lines as it comes.
struct LineSplitter {
    const std::function<void(const std::string&)>& to;
    std::string partial;
    void take(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] == '\n' || partial.size() >= kMaxLine) {
                flush();
                if (bytes[i] == '\n') continue;
            }
            if (bytes[i] != '\r') partial += bytes[i];
        }
    }
    void flush() {
        if (to) to(partial);
        partial.clear();
    }
};

// Reads what the pipe holds now; false at its end.
bool read_output(int fd, LineSplitter* lines) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            lines->take(buf, static_cast<size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

}  // namespace

bool display_over_network(const std::string& display) {
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    return !host.empty() && host != "unix" && host[0] != '/';
}

bool local_display_reachable(const std::string& display) {
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos || display_over_network(display)) return true;
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return true;
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (path.size() >= sizeof at.sun_path) return false;
    std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    ::close(s);
    return ok;
}

ChildResult run_child(const ChildCommand& command) {
    ChildResult r;
    std::vector<std::string> args = command.argv, env = command.env;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char uid_map[32], gid_map[32];
    std::snprintf(uid_map, sizeof uid_map, "%u %u 1\n", ::geteuid(), ::geteuid());
    std::snprintf(gid_map, sizeof gid_map, "%u %u 1\n", ::getegid(), ::getegid());
    const bool root = ::geteuid() == 0;

    int report[2], out[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        r.why = std::strerror(errno);
        return r;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        r.why = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return r;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    const int fork_error = errno;
    if (pid == 0) {
        // dup2 leaves the copies open across the exec
        if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(out[1], STDERR_FILENO) < 0)
            child_fails(report[1], kStageExec, errno);
        if (command.own_network)
            if (const int err = isolate(root, uid_map, gid_map)) child_fails(report[1], kStageNamespace, err);
        ::execve(argv[0], argv.data(), envp.data());
        child_fails(report[1], kStageExec, errno);
    }
    ::close(report[1]);
    ::close(out[1]);
    if (pid < 0) {
        r.why = std::strerror(fork_error);
        ::close(report[0]);
        ::close(out[0]);
        return r;
    }
    Report said{};
    ssize_t n;
    do n = ::read(report[0], &said, sizeof said);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    LineSplitter lines{command.output_line, {}};
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    if (n == sizeof said) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
        ::close(out[0]);
        r.end = said.stage == kStageNamespace ? ChildEnd::no_namespace : ChildEnd::not_started;
        r.why = std::strerror(said.err);
        return r;
    }

    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    int passed = 0;  // the stop signal passed on
    bool timed_out = false, out_open = true;
    double kill_at = -1;
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) break;
        const double now = seconds_since(start);
        if (const int sig = platform::stop_signal(); sig && !passed && !timed_out) {
            ::kill(pid, sig);
            passed = sig;
            kill_at = now + kGraceSeconds;
        }
        if (command.timeout_seconds > 0 && !passed && !timed_out && now >= command.timeout_seconds) {
            ::kill(pid, SIGTERM);
            timed_out = true;
            kill_at = now + kGraceSeconds;
        }
        if (kill_at >= 0 && now >= kill_at) {
            ::kill(pid, SIGKILL);
            kill_at = -1;
        }
        // A signal cuts the poll short; so does output, and the end of the
        // output when the program ends.
        pollfd fd{out[0], POLLIN, 0};
        if (::poll(&fd, out_open ? 1 : 0, kPollMs) > 0 && out_open) out_open = read_output(out[0], &lines);
    }
    // A Ctrl+C on the terminal reaches the program too, which may end
    // before the wait sees our own note of it: it was stopped all the same.
    if (!passed && !timed_out) passed = platform::stop_signal();
    if (out_open) read_output(out[0], &lines);  // what it wrote last
    ::close(out[0]);
    if (!lines.partial.empty()) lines.flush();
    if (passed) {
        r.end = ChildEnd::stopped;
        r.signal = passed;
    } else if (timed_out) {
        r.end = ChildEnd::timed_out;
    } else if (WIFEXITED(status)) {
        r.end = ChildEnd::exited;
        r.status = WEXITSTATUS(status);
    } else {
        r.end = ChildEnd::killed;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return r;
}

}  // namespace install_host
