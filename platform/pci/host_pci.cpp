/*
 * Lets the host stand in for the emulated PCI BIOS and ports. HostPci opens libpci on the live
 * bus, a dump file or a sysfs tree, keeps the domain-0 devices, and answers configuration reads by
 * location. HostPorts issues real port instructions once host_port_access has asked ioperm for
 * them. Factory bundles these behind HostPciFactory, and its sysfs route checks the tree and opens
 * the boards' ports before it hands either object out.
 */
#include "host_pci.h"

#include <sys/io.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <pci/pci.h>
}

#include "platform/pci/host_factory.h"
#include "platform/pci/sysfs_ports.h"
#include "platform/run/program.h"

namespace platform {
namespace {

// libpci's hook type carries the GNU noreturn attribute, which clang
// counts as part of the function type; [[noreturn]] alone does not match it.
__attribute__((noreturn)) void pci_error(char* msg, ...) {
    va_list args;
    va_start(args, msg);
    char text[512];
    // The formatted message is cut to fit the 512-byte buffer.
    std::vsnprintf(text, sizeof text, msg, args);
    va_end(args);
    program_message(std::string("PCI access failed: ") + text);
    // Ends the program with status 2.
    std::exit(2);
}

void pci_quiet(char*, ...) {}

// Devices are keyed by the same location that set_functions and config_dword compare.
uint16_t location_of(const pci_dev* d) { return pci_location(d->bus, d->dev, d->func); }

// libpci's failures end the program with one line; its warnings and debug
// notes are not for the user.
pci_access* new_access() {
    pci_access* a = pci_alloc();
    a->error = pci_error;
    a->warning = pci_quiet;
    a->debug = pci_quiet;
    return a;
}

}  // namespace

HostPci::HostPci(const std::string& dump_file) {
    access_ = new_access();
    // An empty dump_file leaves libpci's own choice of access method.
    if (!dump_file.empty()) {
        access_->method = PCI_ACCESS_DUMP;
        // const_cast only because libpci's parameter call takes char*.
        pci_set_param(access_, const_cast<char*>("dump.name"), const_cast<char*>(dump_file.c_str()));
    }
    scan();
}

HostPci::HostPci(const SysfsRoot& root) {
    access_ = new_access();
    access_->method = PCI_ACCESS_SYS_BUS_PCI;
    pci_set_param(access_, const_cast<char*>("sysfs.path"), const_cast<char*>(root.path.c_str()));
    scan();
}

void HostPci::scan() {
    pci_init(access_);
    pci_scan_bus(access_);
    for (pci_dev* d = access_->devices; d; d = d->next) {
        // Devices outside domain 0 are left out.
        if (d->domain != 0) continue;
        // Fills in the vendor and device IDs read just below.
        pci_fill_info(d, PCI_FILL_IDENT);
        devices_.push_back(d);
    }
    // libpci lists devices in no particular order; set_functions sorts them.
    std::vector<Function> functions;
    for (const pci_dev* d : devices_) functions.push_back({location_of(d), d->vendor_id, d->device_id});
    set_functions(std::move(functions));
}

HostPci::~HostPci() { pci_cleanup(access_); }

uint32_t HostPci::config_dword(uint16_t location, uint16_t reg) const {
    for (pci_dev* d : devices_)
        if (location_of(d) == location) return pci_read_long(d, reg);
    // A location with no device reads as all ones.
    return 0xFFFFFFFFu;
}

uint8_t HostPorts::in(uint16_t port) { return inb(port); }
void HostPorts::out(uint16_t port, uint8_t value) { outb(value, port); }

bool host_port_access(std::string* err) {
    // Asks for the whole 64 K port range at once.
    if (ioperm(0, 0x10000, 1) == 0) return true;
    *err = std::string("no access to I/O ports (") + std::strerror(errno) + ")";
    return false;
}

namespace {

class Factory : public HostPciFactory {
public:
    bool port_access(std::string* why) const override { return host_port_access(why); }
    std::unique_ptr<PciBios> bus(const std::string& dump_file) const override {
        return std::make_unique<HostPci>(dump_file);
    }
    std::unique_ptr<PortDevice> ports() const override { return std::make_unique<HostPorts>(); }
    bool sysfs(const std::string& root, const BoardIo& boards, std::unique_ptr<PciBios>* bus,
               std::unique_ptr<PortDevice>* ports, std::string* why) const override {
        if (!sysfs_tree_check(root, why)) return false;
        auto pci = std::make_unique<HostPci>(HostPci::SysfsRoot{root});
        // If the boards cannot be opened, pci is destroyed here and *bus and *ports stay as they
        // were.
        std::unique_ptr<SysfsBoardPorts> board_ports = sysfs_open_boards(*pci, root, boards, why);
        if (!board_ports) return false;
        *bus = std::move(pci);
        *ports = std::move(board_ports);
        return true;
    }
};

}  // namespace

const HostPciFactory& host_pci_factory() {
    // Built on the first call and shared by every later one.
    static const Factory factory;
    return factory;
}

}  // namespace platform
