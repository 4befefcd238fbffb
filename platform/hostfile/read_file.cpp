#include "platform/hostfile/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool read_whole_file(const std::string& path, uint64_t limit, std::vector<uint8_t>* data) {
    data->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return n == 0;
        }
        data->insert(data->end(), buf, buf + n);
        if (data->size() > limit) {
            ::close(fd);
            errno = EFBIG;
            return false;
        }
    }
}

}  // namespace platform
