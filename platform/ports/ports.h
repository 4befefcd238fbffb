// The virtual PC's I/O port bus: byte-wide IN and OUT reach whichever device
// claimed the port. Accesses can be recorded for tests and traced to a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in(uint16_t port) = 0;
    virtual void out(uint16_t port, uint8_t value) = 0;
};

struct PortAccess {
    bool is_out;
    uint16_t port;
    uint8_t value;
    bool operator==(const PortAccess&) const = default;
};

// Claims ports first..last (inclusive) for dev; a later claim of the same port
// wins. The device must outlive its claim or be detached.
void port_attach(uint16_t first, uint16_t last, PortDevice* dev);
void port_detach(PortDevice* dev);

void port_out(uint16_t port, uint8_t value);
// A port nobody claimed reads as a floating bus: 0xFF.
uint8_t port_in(uint16_t port);

// Appends every access to log (nullptr stops recording).
void port_record(std::vector<PortAccess>* log);
// Writes every access as "out 0xE053 0x02" / "in 0xE053 0x08" lines to f
// (nullptr stops tracing). The caller owns f, and flushes and closes it.
void port_trace(std::FILE* f);
// The errno of the first trace write that failed since port_trace, or 0.
// Tracing stops at that write.
int port_trace_error();

// A device on the host that could not make an access (its file failed)
// says so here; the access is void (an IN reads 0xFF). The program asks
// after each piece of work whether one failed, and what the first was.
void port_fault(const std::string& reason);
int port_fault_count();
// The first fault since port_faults_clear, or empty.
const std::string& port_first_fault();
void port_faults_clear();

// Detaches every device, forgets the faults and stops recording and tracing.
void port_reset();

}  // namespace platform
