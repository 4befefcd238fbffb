/*
 * Counts every DOS file call by kind and, when a fault was planned for that call at that count,
 * gives the result the call must return instead. Plans come from "CALL:N:FAULT" text, matched
 * against the two name tables, or directly through dos_fail_call, and are stored by call and
 * count. planned_fault raises the count before it looks, so counts start at 1. Counts and plans
 * are shared by all drives and last until forget_faults clears both.
 */
#include "platform/dos/faults.h"

#include <array>
#include <cstdlib>
#include <iterator>
#include <map>
#include <utility>

#include "platform/dos/critical.h"

namespace platform {
namespace {

// The order of kCallNames must match DosCall, because parse turns an index into a DosCall.
constexpr size_t kCalls = static_cast<size_t>(DosCall::count);
constexpr const char* kCallNames[kCalls] = {"open",   "create", "read",  "write",    "close",
                                            "rename", "mkdir",  "rmdir", "setftime", "delete"};
// The order must match DosFault, because parse casts the index it finds here.
constexpr const char* kFaultNames[] = {"hardware", "write_protected", "disk_full", "vanished"};

std::array<uint32_t, kCalls> g_calls{};
std::map<std::pair<DosCall, uint32_t>, DosFault> g_faults;

// Picks write fault or read fault for a hardware fault: every call except open and read counts as
// a write.
bool writes(DosCall call) { return call != DosCall::open && call != DosCall::read; }

struct Planned {
    DosCall call;
    uint32_t nth;
    DosFault fault;
};

// "CALL:N:FAULT" taken apart; nothing when it is not one.
std::optional<Planned> parse(const std::string& text) {
    const size_t a = text.find(':');
    // b is npos when either colon is missing, so a is never used as npos below.
    const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return std::nullopt;
    const std::string call = text.substr(0, a), nth = text.substr(a + 1, b - a - 1), fault = text.substr(b + 1);
    size_t c = 0, k = 0;
    while (c < kCalls && call != kCallNames[c]) ++c;
    while (k < std::size(kFaultNames) && fault != kFaultNames[k]) ++k;
    char* end = nullptr;
    const unsigned long n = std::strtoul(nth.c_str(), &end, 10);
    // For example, "write:0:disk_full" fails on n == 0, and "write:3x:disk_full" fails on *end,
    // which is 'x'.
    if (c == kCalls || k == std::size(kFaultNames) || nth.empty() || *end || n == 0 || n > UINT32_MAX)
        return std::nullopt;
    return Planned{static_cast<DosCall>(c), static_cast<uint32_t>(n), static_cast<DosFault>(k)};
}

std::optional<Planned> parse_or_say(const std::string& text, std::string* err) {
    const std::optional<Planned> p = parse(text);
    if (!p && err) *err = "fault " + text + ": use CALL:N:FAULT (for example write:3:disk_full)";
    return p;
}

}  // namespace

std::optional<int32_t> planned_fault(DosCall call, uint8_t drive, bool* drive_full) {
    // Increments first: the third write sees nth 3 and matches a plan "write:3:...".
    const uint32_t nth = ++g_calls[static_cast<size_t>(call)];
    const auto it = g_faults.find({call, nth});
    if (it == g_faults.end()) return std::nullopt;
    switch (it->second) {
    case DosFault::vanished: return -doserr::kFileNotFound;
    case DosFault::disk_full:
        // Only a write can meet a full disk. Any other call reports access denied, while a write
        // goes on and the caller shortens it.
        if (call != DosCall::write) return -doserr::kAccessDenied;
        if (drive_full) *drive_full = true;
        return std::nullopt;
    case DosFault::hardware:
    case DosFault::write_protected: {
        // A write-protect fault always gives kWriteProtect. A hardware fault gives a write fault
        // for writing calls and a read fault for open and read.
        const uint16_t code = it->second == DosFault::write_protected ? critical::kWriteProtect
                              : writes(call)                          ? critical::kWriteFault
                                                                      : critical::kReadFault;
        // A retry gets the real call: the fault was a passing one.
        if (offer_int24(drive, writes(call), code)) return std::nullopt;
        // Reached when vector 24h does not ask for a retry.
        return -doserr::kFailOnInt24;
    }
    }
    return std::nullopt;
}

void forget_faults() {
    g_calls.fill(0);
    g_faults.clear();
}

// A later plan for the same call and count replaces the earlier one.
void dos_fail_call(DosCall call, uint32_t nth, DosFault fault) { g_faults[{call, nth}] = fault; }

// A value outside the enum gives 0 instead of reading past the array.
uint32_t dos_calls(DosCall call) { return call < DosCall::count ? g_calls[static_cast<size_t>(call)] : 0; }

const char* dos_call_name(DosCall call) { return call < DosCall::count ? kCallNames[static_cast<size_t>(call)] : "?"; }

// Only checks the text and plans nothing.
bool dos_parse_fault(const std::string& text, std::string* err) { return parse_or_say(text, err).has_value(); }

bool dos_plan_fault(const std::string& text, std::string* err) {
    const std::optional<Planned> p = parse_or_say(text, err);
    if (p) dos_fail_call(p->call, p->nth, p->fault);
    return p.has_value();
}

}  // namespace platform
