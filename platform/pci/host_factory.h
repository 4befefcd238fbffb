// What makes the host's PCI backends. The backends table (platform/backends)
// keeps their start steps; boardcfg hands host_pci_factory() in with its
// HostMachine, so that a program that never reaches the host's boards, which
// hands in nothing, links no libpci.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pci/pci_bios.h"
#include "platform/ports/ports.h"

namespace platform {

// Which devices are the program's boards and where each one is reached, so
// that the sysfs route opens no other device's files.
struct BoardIo {
    uint16_t vendor_id = 0;
    std::vector<uint16_t> device_ids;
    uint16_t io_bar_register = 0;  // configuration offset of the BAR that holds the I/O base
    uint16_t port_offset = 0;      // the one port each board is reached at: I/O base + this
    std::string access_group;      // the group the package's udev rule lets at the boards' files
};

class HostPciFactory {
public:
    virtual ~HostPciFactory() = default;
    // As host_port_access (host_pci.h).
    virtual bool port_access(std::string* why) const = 0;
    // The host's bus, or the one in dump_file as HostPci's.
    virtual std::unique_ptr<PciBios> bus(const std::string& dump_file) const = 0;
    // The host's I/O ports.
    virtual std::unique_ptr<PortDevice> ports() const = 0;
    // The bus under a sysfs tree (root stands for /sys/bus/pci) and the
    // boards' control ports through their resource files, as
    // sysfs_open_boards (sysfs_ports.h). False with one line in *why when a
    // board cannot be reached; no board was touched then.
    virtual bool sysfs(const std::string& root, const BoardIo& boards, std::unique_ptr<PciBios>* bus,
                       std::unique_ptr<PortDevice>* ports, std::string* why) const = 0;
};

// libpci, the host's I/O ports and its sysfs tree (host_pci.h, sysfs_ports.h).
const HostPciFactory& host_pci_factory();

}  // namespace platform
