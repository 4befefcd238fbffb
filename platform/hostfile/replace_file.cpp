/*
 * Writes the bytes into a TempFile beside path, optionally with the old file's rights and an
 * fsync, closes it and renames it over path. result.error keeps the first failure's errno and
 * skips the later steps, but the close always runs.
 */
#include "platform/hostfile/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hostfile/temp_file.h"

namespace platform {

ReplaceResult replace_file(const std::string& path, std::string_view bytes, FileRights rights, bool sync) {
    ReplaceResult result;
    TempFile tmp;
    if (!tmp.create(path)) {
        result.error = errno;
        return result;
    }
    result.created = true;
    struct stat old {};
    if (rights == FileRights::of_old_file && ::stat(path.c_str(), &old) == 0) ::fchmod(tmp.fd(), old.st_mode & 07777);
    size_t done = 0;
    while (done < bytes.size() && result.error == 0) {
        const ssize_t n = ::write(tmp.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes with bytes still left counts as EIO, so the loop cannot spin.
        if (n <= 0)
            result.error = n < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(n);
    }
    if (result.error == 0 && sync && ::fsync(tmp.fd()) != 0) result.error = errno;
    if (!tmp.close_fd() && result.error == 0) result.error = errno;
    if (result.error == 0 && !tmp.commit(true)) result.error = errno;
    return result;  // a temporary file not committed goes with tmp
}

}  // namespace platform
