// The temporary file that becomes a host file at the end of a write: the
// file appears complete or not at all.
#pragma once

#include <string>

namespace platform {

// A new file with a unique name beside its target, removed unless committed,
// also when a cleanup signal ends the program (see
// remove_temp_files_on_signals). Failures leave errno set.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Creates TARGET.TAG-XXXXXX (TARGET.XXXXXX without a tag), never a name
    // that exists, with the rights a new file gets (0666 less the umask);
    // open for writing as fd() until release_fd() or close_fd().
    bool create(const std::string& target, const std::string& tag = "");
    int fd() const { return fd_; }
    // The descriptor becomes the caller's (who closes it).
    int release_fd();
    bool close_fd();
    const std::string& path() const { return path_; }
    // Another name the write may leave beside the file (a working copy of
    // it): removed with it, by the signal handlers too.
    bool set_companion(const std::string& path);

    // Moves the file to the target. With replace an existing target is
    // replaced in one step; without, it stays (also one that appeared since
    // the caller looked) and errno is EEXIST. The descriptor must be closed.
    bool commit(bool replace);

private:
    std::string target_, path_, companion_;
    int fd_ = -1;
    bool committed_ = false;
};

// For a program: from now on SIGINT, SIGTERM and SIGHUP remove the
// temporary file of the run and then end the program by that signal
// (unless the signal was ignored at start). One TempFile at a time is
// looked after.
void remove_temp_files_on_signals();

}  // namespace platform
