/*
 * Sends byte-wide port accesses to devices through a table holding one device pointer per 16-bit
 * port, and counts the host faults that devices report. port_out and port_in look up the port,
 * then pass each access to note, which appends it to the recording vector and writes it to the
 * trace file when either is set. A fault report keeps a count and the first reason until cleared.
 * port_reset returns all of this shared state to its starting values.
 */
#include "ports.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace platform {
namespace {

// Indexed directly by port number, 0000h-FFFFh; a null entry is an unclaimed port.
std::array<PortDevice*, 0x10000> g_devices{};
std::vector<PortAccess>* g_log = nullptr;
std::FILE* g_trace = nullptr;
int g_trace_errno = 0;  // of the first failed trace write; 0 while all went well
int g_faults = 0;
std::string g_first_fault;

void note(bool is_out, uint16_t port, uint8_t value) {
    if (g_log) g_log->push_back({is_out, port, value});
    // After a failed write the trace has a gap, so nothing more is written.
    if (g_trace && g_trace_errno == 0 &&
        std::fprintf(g_trace, "%s 0x%04X 0x%02X\n", is_out ? "out" : "in", port, value) < 0)
        g_trace_errno = errno ? errno : EIO;
}

}  // namespace

void port_attach(uint16_t first, uint16_t last, PortDevice* dev) {
    // p is 32-bit so that last = FFFFh ends the loop instead of wrapping to 0; first > last claims
    // nothing.
    for (uint32_t p = first; p <= last; ++p) g_devices[p] = dev;
}

void port_detach(PortDevice* dev) {
    std::replace(g_devices.begin(), g_devices.end(), dev, static_cast<PortDevice*>(nullptr));
}

void port_out(uint16_t port, uint8_t value) {
    note(true, port, value);
    if (PortDevice* dev = g_devices[port]) dev->out(port, value);
}

uint8_t port_in(uint16_t port) {
    PortDevice* dev = g_devices[port];
    uint8_t value = dev ? dev->in(port) : 0xFF;
    note(false, port, value);
    return value;
}

void port_record(std::vector<PortAccess>* log) { g_log = log; }
void port_trace(std::FILE* f) {
    g_trace = f;
    g_trace_errno = 0;
}

int port_trace_error() { return g_trace_errno; }

void port_fault(const std::string& reason) {
    // Post-increment: only the call that finds the count at 0 keeps its reason.
    if (g_faults++ == 0) g_first_fault = reason;
}

int port_fault_count() { return g_faults; }
const std::string& port_first_fault() { return g_first_fault; }

void port_faults_clear() {
    g_faults = 0;
    g_first_fault.clear();
}

void port_reset() {
    port_faults_clear();
    g_devices.fill(nullptr);
    g_log = nullptr;
    g_trace = nullptr;
    g_trace_errno = 0;
}

}  // namespace platform
