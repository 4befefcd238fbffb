// Planned faults of the DOS file calls (see dos_fail_call in platform/dos/dos.h):
// each call counts itself here and learns whether it must fail.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos/dos.h"

namespace platform {

// Counts a call on drive; when a fault was planned for it, the result the
// call must give instead of doing its work. Nothing means go on: no fault, a
// disk-full write (which sets *drive_full, when given, for the caller to
// shorten), or a retry asked for by vector 24h.
std::optional<int32_t> planned_fault(DosCall call, uint8_t drive, bool* drive_full);
// Forgets the counts and the planned faults.
void forget_faults();

}  // namespace platform
