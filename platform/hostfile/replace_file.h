// A host file replaced whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The rights of the file replace_file writes.
enum class FileRights {
    usual,        // a new file's: 0666 less the umask
    of_old_file,  // those of the file it replaces (the usual ones when there is none)
};

struct ReplaceResult {
    int error = 0;         // errno of the failure, 0 when the file is in place
    bool created = false;  // the temporary file was made (else nothing was written)
};

// Writes bytes to path through a temporary file beside it, renamed over path
// only once every byte is in it (and, with sync, on the disk): a failure
// leaves an older file of that name whole and no temporary file behind.
ReplaceResult replace_file(const std::string& path, std::string_view bytes, FileRights rights, bool sync);

}  // namespace platform
