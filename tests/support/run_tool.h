// Runs a host program (a peer such as mkfs.fat, mcopy or fsck.fat, or one of
// ours) without a shell, its output and errors caught together.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct ToolRun {
    int rc = -1;      // the exit status; -1 when it did not exit by itself
    std::string out;  // stdout and stderr
};

// file_size, when not negative, limits what the program may write (bytes),
// standing in for a full disk.
inline ToolRun run_tool(const std::vector<std::string>& args, long file_size = -1) {
    static const bool env = [] {
        // The host tools live in sbin, which an ordinary user's PATH may lack;
        // mtools would refuse sizes that no drive of its table has.
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin").c_str(), 1);
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        return true;
    }();
    (void)env;
    ToolRun r;
    int fds[2];
    if (args.empty() || ::pipe(fds) != 0) return r;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        if (file_size >= 0) {
            const rlimit rl{static_cast<rlim_t>(file_size), static_cast<rlim_t>(file_size)};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int st = 0;
    if (pid > 0 && ::waitpid(pid, &st, 0) == pid) r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
