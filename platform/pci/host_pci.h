// The host's own PCI bus and I/O ports standing in for the PCI BIOS and the
// boards' control ports.
#pragma once

#include <string>
#include <vector>

#include "platform/pci/pci_bios.h"
#include "platform/ports/ports.h"

struct pci_access;
struct pci_dev;

namespace platform {

// Answers the PCI BIOS calls from libpci. Devices are found in ascending
// (bus, device, function) order; only PCI domain 0 is seen, as from a BIOS.
class HostPci : public PciFunctionBios {
public:
    // With dump_file set, the bus is read from an "lspci -x" style dump instead
    // of the machine. libpci failures end the program with a one-line message.
    explicit HostPci(const std::string& dump_file = {});
    // libpci's Linux sysfs method on the tree at root (what /sys/bus/pci is
    // on a running system). Only the devices' vendor and device files are
    // read here.
    struct SysfsRoot {
        std::string path;
    };
    explicit HostPci(const SysfsRoot& root);
    ~HostPci() override;
    HostPci(const HostPci&) = delete;
    HostPci& operator=(const HostPci&) = delete;

    // The devices of domain 0, in libpci's order.
    const std::vector<pci_dev*>& devices() const { return devices_; }

private:
    void scan();
    uint32_t config_dword(uint16_t location, uint16_t reg) const override;

    pci_access* access_ = nullptr;
    std::vector<pci_dev*> devices_;
};

// Real IN and OUT instructions.
class HostPorts : public PortDevice {
public:
    uint8_t in(uint16_t port) override;
    void out(uint16_t port, uint8_t value) override;
};

// Asks the kernel for access to all I/O ports. False, with the reason in error,
// when the process may not use them (not root, or a kernel without port access).
bool host_port_access(std::string* err);

}  // namespace platform
