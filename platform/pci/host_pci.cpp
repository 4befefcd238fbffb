#include "host_pci.h"

#include <sys/io.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <pci/pci.h>
}

namespace platform {
namespace {

[[noreturn]] void pci_error(char* msg, ...) {
    va_list args;
    va_start(args, msg);
    std::fputs("PCI access failed: ", stderr);
    std::vfprintf(stderr, msg, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(2);
}

void pci_quiet(char*, ...) {}

uint16_t location_of(const pci_dev* d) { return pci_location(d->bus, d->dev, d->func); }

}  // namespace

HostPci::HostPci(const std::string& dump_file) {
    access_ = pci_alloc();
    access_->error = pci_error;
    access_->warning = pci_quiet;
    access_->debug = pci_quiet;
    if (!dump_file.empty()) {
        access_->method = PCI_ACCESS_DUMP;
        pci_set_param(access_, const_cast<char*>("dump.name"), const_cast<char*>(dump_file.c_str()));
    }
    pci_init(access_);
    pci_scan_bus(access_);
    for (pci_dev* d = access_->devices; d; d = d->next) {
        if (d->domain != 0) continue;
        pci_fill_info(d, PCI_FILL_IDENT);
        devices_.push_back(d);
    }
    // libpci lists devices in no particular order; a BIOS search goes by location.
    std::sort(devices_.begin(), devices_.end(),
              [](const pci_dev* a, const pci_dev* b) { return location_of(a) < location_of(b); });
}

HostPci::~HostPci() { pci_cleanup(access_); }

pci_dev* HostPci::find(uint16_t location) const {
    for (pci_dev* d : devices_)
        if (location_of(d) == location) return d;
    return nullptr;
}

void HostPci::int1a(PciBiosRegs& r) {
    r.carry = false;
    switch (r.ax()) {
    case PCI_BIOS_PRESENT: {
        unsigned last_bus = 0;
        for (const pci_dev* d : devices_) last_bus = std::max<unsigned>(last_bus, d->bus);
        r.eax = (r.eax & 0xFFFF0000u) | 0x0001;
        r.ebx = (r.ebx & 0xFFFF0000u) | 0x0210;
        r.ecx = (r.ecx & 0xFFFFFF00u) | last_bus;
        r.edx = PCI_SIGNATURE;
        return;
    }
    case PCI_FIND_DEVICE: {
        if (r.dx() == 0xFFFF) {
            r.set_ah(PCI_BAD_VENDOR_ID);
            r.carry = true;
            return;
        }
        unsigned index = r.si();
        for (const pci_dev* d : devices_) {
            if (d->vendor_id != r.dx() || d->device_id != r.cx()) continue;
            if (index-- == 0) {
                r.set_bx(location_of(d));
                r.set_ah(PCI_SUCCESSFUL);
                return;
            }
        }
        r.set_ah(PCI_DEVICE_NOT_FOUND);
        r.carry = true;
        return;
    }
    case PCI_READ_CONFIG_DWORD: {
        uint16_t reg = r.di();
        if (reg % 4 != 0 || reg > 0xFC) {
            r.set_ah(PCI_BAD_REGISTER_NUMBER);
            r.carry = true;
            return;
        }
        pci_dev* d = find(r.bx());
        r.ecx = d ? pci_read_long(d, reg) : 0xFFFFFFFFu;
        r.set_ah(PCI_SUCCESSFUL);
        return;
    }
    default:
        r.set_ah(PCI_FUNC_NOT_SUPPORTED);
        r.carry = true;
        return;
    }
}

uint8_t HostPorts::in(uint16_t port) { return inb(port); }
void HostPorts::out(uint16_t port, uint8_t value) { outb(value, port); }

bool host_port_access(std::string& error) {
    if (ioperm(0, 0x10000, 1) == 0) return true;
    error = std::string("no access to I/O ports (") + std::strerror(errno) + ")";
    return false;
}

}  // namespace platform
