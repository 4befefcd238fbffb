/*
 * Decides from a Target whether a DOS file call may act on a path's last name, and returns the
 * first Refusal that applies. The root is checked first, then whether the name exists, then its
 * kind and attributes. Read-only, hidden and system files are never truncated, replaced or
 * removed, but only read-only stops an open for writing.
 */
#include "platform/dos_names/dos_changes.h"

namespace platform {
namespace {

bool kept(const Target& t) { return (t.attributes & kKeptAttributes) != 0; }

// An existing file that may be truncated or replaced.
bool replaceable(const Target& t) { return !t.root && t.kind == EntryKind::file && !kept(t); }

}  // namespace

Refusal may_open(const Target& t, bool write) {
    if (!t.exists) return Refusal::not_found;
    if (t.root || t.kind == EntryKind::folder) return Refusal::access_denied;
    // A device, pipe or socket is reported as not found rather than denied.
    if (t.kind != EntryKind::file) return Refusal::not_found;
    if (write && (t.attributes & kReadOnlyAttribute)) return Refusal::access_denied;
    return Refusal::none;
}

Refusal may_create(const Target& t, bool exclusive) {
    if (t.root) return Refusal::access_denied;
    // A missing name that DOS cannot create counts as a bad path.
    if (!t.exists) return t.name_ok ? Refusal::none : Refusal::path_not_found;
    // Applies before the kind check, so an exclusive create on an existing folder also gives
    // exists.
    if (exclusive) return Refusal::exists;
    return replaceable(t) ? Refusal::none : Refusal::access_denied;
}

Refusal may_remove(const Target& t) {
    if (!t.exists) return Refusal::not_found;
    if (t.root || t.kind == EntryKind::folder || kept(t)) return Refusal::access_denied;
    return Refusal::none;
}

Refusal may_make_folder(const Target& t) {
    if (t.root || t.exists) return Refusal::access_denied;
    return t.name_ok ? Refusal::none : Refusal::path_not_found;
}

Refusal may_rename_from(const Target& t) {
    if (!t.exists) return Refusal::not_found;
    return t.root ? Refusal::access_denied : Refusal::none;
}

Refusal may_rename_to(const Target& t) {
    if (t.root) return Refusal::access_denied;
    if (!t.exists) return t.name_ok ? Refusal::none : Refusal::path_not_found;
    return replaceable(t) ? Refusal::none : Refusal::access_denied;
}

}  // namespace platform
