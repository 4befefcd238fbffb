// What makes the host's PCI backend. The backends table (platform/backends)
// keeps its start step; boardcfg hands host_pci_factory() in with its
// HostMachine, so that a program that never reaches the host's boards, which
// hands in nothing, links no libpci.
#pragma once

#include <memory>
#include <string>

#include "platform/pci/pci_bios.h"
#include "platform/ports/ports.h"

namespace platform {

class HostPciFactory {
public:
    virtual ~HostPciFactory() = default;
    // As host_port_access (host_pci.h).
    virtual bool port_access(std::string* why) const = 0;
    // The host's bus, or the one in dump_file as HostPci's.
    virtual std::unique_ptr<PciBios> bus(const std::string& dump_file) const = 0;
    // The host's I/O ports.
    virtual std::unique_ptr<PortDevice> ports() const = 0;
};

// libpci and the host's I/O ports (host_pci.h).
const HostPciFactory& host_pci_factory();

}  // namespace platform
