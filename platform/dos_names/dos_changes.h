// Which entries a file call may touch, as DOS has it. The DOS file calls
// ask before they hand a call to a drive of any kind, and a FAT volume asks
// the same for its own callers (the disk packer writes through it), so the
// two can never refuse differently.
#pragma once

#include <cstdint>

namespace platform {

// What a path's last name is; other: something a host folder may hold that
// DOS has no name for (a device, a pipe, a socket).
enum class EntryKind : uint8_t { none, file, folder, other };

// A path's last name as a call meets it.
struct Target {
    bool root = false;    // the path names the disk's root (which always exists)
    bool exists = false;  // the last name exists
    bool name_ok = true;  // a missing last name is one DOS can create
    EntryKind kind = EntryKind::none;
    // The DOS attributes of an existing file (read-only, hidden, system).
    uint8_t attributes = 0;
};

// The attributes DOS keeps a file by: a file marked read-only, hidden or
// system is never truncated, replaced or removed.
constexpr uint8_t kKeptAttributes = 0x07;
constexpr uint8_t kReadOnlyAttribute = 0x01;

enum class Refusal : uint8_t { none, not_found, path_not_found, exists, access_denied };

// An existing file opened (write: for writing too).
Refusal may_open(const Target& t, bool write);
// A file made, or an existing one truncated unless exclusive.
Refusal may_create(const Target& t, bool exclusive);
Refusal may_remove(const Target& t);
Refusal may_make_folder(const Target& t);
// What a rename moves: an entry, not the root.
Refusal may_rename_from(const Target& t);
// A rename's new name: one DOS can create, or a file it replaces.
Refusal may_rename_to(const Target& t);

}  // namespace platform
