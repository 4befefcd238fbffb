/*
 * Compares files by device and inode from stat or fstat, which follow symbolic links; if either
 * lookup fails the answer is false.
 */
#include "platform/hostfile/same_file.h"

namespace platform {

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && same_file(sa, sb);
}

bool same_file(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && same_file(open, named);
}

}  // namespace platform
