// The temporary file that becomes a file OUT at the end of a run: OUT
// appears complete or not at all.
#pragma once

#include <string>

namespace distpack {

// A file beside OUT, removed unless committed, also when a cleanup signal
// ends the program (see remove_temp_on_signals). One at a time.
class temp_file {
public:
    temp_file() = default;
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    ~temp_file();

    // Creates OUT.distpack-XXXXXX with the rights a new file gets; open for
    // writing as fd() until release_fd() or close_fd().
    bool create(const std::string& out, std::string* error);
    int fd() const { return fd_; }
    // The descriptor becomes the caller's (who closes it).
    int release_fd();
    bool close_fd();
    const std::string& path() const { return path_; }
    // Another name the run may leave beside the file (a working copy of
    // it): removed with it, by the signal handlers too.
    bool set_companion(const std::string& path);

    // Moves the file to OUT; without force an existing OUT stays (also one
    // that appeared since the checks). The descriptor must be closed.
    bool commit(bool force, std::string* error);

private:
    std::string final_path_, path_, companion_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace distpack
