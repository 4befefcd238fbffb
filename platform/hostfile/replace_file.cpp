#include "platform/hostfile/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {

ReplaceResult replace_file(const std::string& path, std::string_view bytes, FileRights rights, bool sync) {
    ReplaceResult result;
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.created = true;
    struct stat old {};
    if (rights == FileRights::of_old_file && ::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);  // mkstemp's 0600 is not what a new file gets
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    size_t done = 0;
    while (done < bytes.size() && result.error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) result.error = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    if (result.error == 0 && sync && ::fsync(fd) != 0) result.error = errno;
    if (::close(fd) != 0 && result.error == 0) result.error = errno;
    if (result.error == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) result.error = errno;
    if (result.error != 0) ::unlink(tmp.c_str());
    return result;
}

}  // namespace platform
