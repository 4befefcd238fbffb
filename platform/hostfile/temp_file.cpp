#include "platform/hostfile/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The temporary file of the run and its companion, for the signal handlers,
// which must not touch a std::string. Empty when there is none. They change
// only while the cleanup signals are blocked, so a handler never sees half
// a name, and only once the handlers are in place, so that a program without
// them (or with threads) never shares them.
char g_temp_path[PATH_MAX];
char g_companion_path[PATH_MAX];
std::atomic<bool> g_handlers_on{false};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    return set;
}

struct SignalsBlocked {
    sigset_t old;
    SignalsBlocked() {
        const sigset_t set = cleanup_set();
        ::sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void note(char* slot, const std::string& path) {
    if (g_handlers_on) std::memcpy(slot, path.c_str(), path.size() + 1);
}

void forget() {
    g_temp_path[0] = '\0';
    g_companion_path[0] = '\0';
}

void remove_temp_and_end(int sig) {
    if (g_companion_path[0] != '\0') ::unlink(g_companion_path);
    if (g_temp_path[0] != '\0') ::unlink(g_temp_path);
    // SA_RESETHAND has put back the default action: the signal raised again
    // ends the program as it would have without us, and the status says so.
    ::raise(sig);
}

}  // namespace

void remove_temp_files_on_signals() {
    g_handlers_on = true;
    struct sigaction act {};
    act.sa_handler = remove_temp_and_end;
    act.sa_mask = cleanup_set();
    act.sa_flags = SA_RESETHAND;
    for (int sig : kCleanupSignals) {
        struct sigaction old {};
        // a signal the caller ignores (nohup, a background job) stays ignored
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(sig, &act, nullptr);
    }
}

TempFile::~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    const int saved = errno;  // a failure's errno outlives the cleanup
    const SignalsBlocked guard;
    if (!committed_) {
        if (!companion_.empty()) ::unlink(companion_.c_str());
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    if (g_handlers_on) forget();
    errno = saved;
}

bool TempFile::create(const std::string& target, const std::string& tag) {
    target_ = target;
    std::string name = target + "." + (tag.empty() ? "" : tag + "-") + "XXXXXX";
    if (name.size() + 1 > sizeof g_temp_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    {
        // a signal between creating the file and noting its name would leave it
        const SignalsBlocked guard;
        fd_ = ::mkstemp(name.data());
        if (fd_ >= 0) note(g_temp_path, name);
    }
    if (fd_ < 0) return false;
    path_ = name;
    // mkstemp's 0600 is not what a new file gets
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
}

int TempFile::release_fd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool TempFile::close_fd() {
    const int fd = release_fd();
    return fd < 0 || ::close(fd) == 0;
}

bool TempFile::set_companion(const std::string& path) {
    if (path.size() + 1 > sizeof g_companion_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    const SignalsBlocked guard;
    companion_ = path;
    note(g_companion_path, path);
    return true;
}

bool TempFile::commit(bool replace) {
    // The target in place and the name forgotten in one step, as the
    // handlers see it.
    const SignalsBlocked guard;
    if (replace) {
        if (::rename(path_.c_str(), target_.c_str()) != 0) return false;
    } else {
        // link() fails instead of replacing a file that appeared meanwhile
        if (::link(path_.c_str(), target_.c_str()) != 0) return false;
        ::unlink(path_.c_str());
    }
    committed_ = true;
    if (g_handlers_on) forget();
    return true;
}

}  // namespace platform
