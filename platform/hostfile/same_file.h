// Whether two names or open files are one host file, however spelt: links,
// "..", hard links and other paths to it included (the same device and
// inode). Used wherever a program must not take a file for another, or
// write over one it reads.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform {

inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
// False when either cannot be looked at.
bool same_file(const std::string& a, const std::string& b);
// The file open as fd and the one at path.
bool same_file(int fd, const std::string& path);

}  // namespace platform
