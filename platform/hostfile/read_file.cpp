/*
 * Reads a descriptor to its end in 64 KiB chunks, retrying interrupted reads, into a byte vector
 * or string cleared first; the path overloads open the file read-only, read it the same way and
 * close it, keeping the read's errno.
 */
#include "platform/hostfile/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

template <typename Bytes>
bool read_rest(int fd, uint64_t limit, Bytes* data) {
    data->clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        // Size never exceeds limit, so the subtraction cannot wrap: limit 100, size 90, n 20
        // fails, while exactly 100 bytes followed by end of file succeeds.
        if (static_cast<uint64_t>(n) > limit - data->size()) {
            errno = EFBIG;
            return false;
        }
        data->insert(data->end(), buf, buf + n);
    }
}

template <typename Bytes>
bool read_into(const std::string& path, uint64_t limit, Bytes* data) {
    data->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = read_rest(fd, limit, data);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

}  // namespace

bool read_whole_fd(int fd, uint64_t limit, std::vector<uint8_t>* data) { return read_rest(fd, limit, data); }

bool read_whole_file(const std::string& path, uint64_t limit, std::vector<uint8_t>* data) {
    return read_into(path, limit, data);
}

bool read_whole_file(const std::string& path, uint64_t limit, std::string* text) {
    return read_into(path, limit, text);
}

}  // namespace platform
