// The boards' control ports on Linux, through sysfs: a board's I/O BAR is its
// file resourceN, where a 1-byte pread or pwrite at (port - the BAR's start)
// is an IN or OUT at that port. Only the boards' own files are opened, and no
// other port of the PC can be reached (no ioperm, no root needed: a udev rule
// can give a group the files).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/pci/host_factory.h"
#include "platform/pci/host_pci.h"
#include "platform/ports/ports.h"

namespace platform {

class SysfsBoardPorts : public PortDevice {
public:
    struct Range {
        uint16_t first = 0, last = 0;  // the BAR's ports
        int fd = -1;                   // its resourceN, open for reading and writing
        std::string file;
    };

    SysfsBoardPorts() = default;
    ~SysfsBoardPorts() override;
    SysfsBoardPorts(const SysfsBoardPorts&) = delete;
    SysfsBoardPorts& operator=(const SysfsBoardPorts&) = delete;

    // Attached over all 65536 ports: an access outside every board's range is
    // not made, and the run stops naming the port. A failed read or write
    // is a port fault (ports.h) naming the file; an IN then reads 0xFF.
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;

    const std::vector<Range>& ranges() const { return ranges_; }

private:
    friend std::unique_ptr<SysfsBoardPorts> sysfs_open_boards(const HostPci& bus, const std::string& root,
                                                              const BoardIo& boards, std::string* why);
    const Range& range_of(uint16_t port) const;

    std::vector<Range> ranges_;
};

// False with the reason when root is no sysfs PCI tree (no devices folder).
bool sysfs_tree_check(const std::string& root, std::string* why);

// Finds the boards on bus (libpci's sysfs method on root) and makes each one's
// control port reachable: its I/O decoding is on, an I/O range of its
// resource file holds the port, and its resourceN opens for reading and
// writing and takes a read and a write of the idle line state (0x00). Null
// with one line naming the board and the file when any board fails, before
// any board's EEPROM is touched.
std::unique_ptr<SysfsBoardPorts> sysfs_open_boards(const HostPci& bus, const std::string& root, const BoardIo& boards,
                                                   std::string* why);

}  // namespace platform
