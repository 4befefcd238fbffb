#include "tools/distpack/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include "tools/distpack/distpack.h"

namespace distpack {
namespace {

// The temporary file of the run and its companion, for the signal handlers,
// which must not touch a std::string. Empty when there is none. They change
// only while the cleanup signals are blocked, so a handler never sees half
// a name.
char g_temp_path[PATH_MAX];
char g_companion_path[PATH_MAX];

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    return set;
}

struct signals_blocked {
    sigset_t old;
    signals_blocked() {
        const sigset_t set = cleanup_set();
        ::sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~signals_blocked() { ::sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void remove_temp_and_end(int sig) {
    if (g_companion_path[0] != '\0') ::unlink(g_companion_path);
    if (g_temp_path[0] != '\0') ::unlink(g_temp_path);
    // SA_RESETHAND has put back the default action: the signal raised again
    // ends the program as it would have without us, and the status says so.
    ::raise(sig);
}

std::string sys_error(const std::string& what, const std::string& path) {
    return path + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

void remove_temp_on_signals() {
    struct sigaction act {};
    act.sa_handler = remove_temp_and_end;
    act.sa_mask = cleanup_set();
    act.sa_flags = SA_RESETHAND;
    for (int sig : cleanup_signals) {
        struct sigaction old {};
        // a signal the caller ignores (nohup, a background job) stays ignored
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(sig, &act, nullptr);
    }
    // Past a file size limit write() then fails with EFBIG, reported and
    // cleaned up like a full disk, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

temp_file::~temp_file() {
    if (fd_ >= 0) ::close(fd_);
    const signals_blocked guard;
    if (!committed_) {
        if (!companion_.empty()) ::unlink(companion_.c_str());
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    g_temp_path[0] = '\0';
    g_companion_path[0] = '\0';
}

bool temp_file::create(const std::string& out, std::string* error) {
    final_path_ = out;
    std::vector<char> name(out.begin(), out.end());
    for (char c : std::string(".distpack-XXXXXX")) name.push_back(c);
    name.push_back('\0');
    if (name.size() > sizeof g_temp_path) {
        errno = ENAMETOOLONG;
        *error = sys_error("cannot create", out);
        return false;
    }
    {
        // a signal between creating the file and noting its name would leave it
        const signals_blocked guard;
        fd_ = ::mkstemp(name.data());
        if (fd_ >= 0) std::memcpy(g_temp_path, name.data(), name.size());
    }
    if (fd_ < 0) {
        *error = sys_error("cannot create", out);
        return false;
    }
    path_ = name.data();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
}

int temp_file::release_fd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool temp_file::close_fd() {
    const int fd = release_fd();
    return fd < 0 || ::close(fd) == 0;
}

bool temp_file::set_companion(const std::string& path) {
    if (path.size() + 1 > sizeof g_companion_path) return false;
    const signals_blocked guard;
    companion_ = path;
    std::memcpy(g_companion_path, path.c_str(), path.size() + 1);
    return true;
}

bool temp_file::commit(bool force, std::string* error) {
    // OUT in place and the name forgotten in one step, as the handlers see it
    const signals_blocked guard;
    if (force) {
        if (::rename(path_.c_str(), final_path_.c_str()) != 0) {
            *error = sys_error("cannot write", final_path_);
            return false;
        }
    } else {
        // link() fails instead of replacing a file that appeared meanwhile
        if (::link(path_.c_str(), final_path_.c_str()) != 0) {
            *error = errno == EEXIST ? final_path_ + ": already exists (use -f to overwrite)"
                                     : sys_error("cannot write", final_path_);
            return false;
        }
        ::unlink(path_.c_str());
    }
    committed_ = true;
    g_temp_path[0] = '\0';
    g_companion_path[0] = '\0';
    return true;
}

}  // namespace distpack
