/*
 * Reaches the matching PCI boards' I/O ports through their sysfs resource files rather than port
 * instructions. sysfs_open_boards checks each matching board and keeps one Range per board: the
 * BAR's port span and an open descriptor. in and out find the range that holds a port and turn the
 * access into a 1-byte pread or pwrite at the port's offset in it. The destructor closes every
 * kept descriptor.
 */
#include "platform/pci/sysfs_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <pci/pci.h>
}

#include "platform/run/machine_exit.h"

namespace platform {
namespace {

std::string hex4(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

std::string device_name(const pci_dev* d) {
    char text[32];
    // domain:bus:device.function, the name of the device's folder under devices in the sysfs tree.
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%d", static_cast<unsigned>(d->domain), d->bus, d->dev, d->func);
    return text;
}

// Why the kernel refused an access, in words a user can act on.
std::string refusal(int err, const BoardIo& boards) {
    std::string why = std::strerror(err);
    if (err == EACCES && !boards.access_group.empty())
        why += "; the package's udev rule lets the group " + boards.access_group + " use it (sudo adduser $USER " +
               boards.access_group + ", then log in again)";
    else if (err == EPERM)
        why += "; the kernel forbids port access from user space (lockdown?)";
    return why;
}

bool is_board(const pci_dev* d, const BoardIo& boards) {
    return d->vendor_id == boards.vendor_id &&
           std::find(boards.device_ids.begin(), boards.device_ids.end(), d->device_id) != boards.device_ids.end();
}

// The board's control port reached: false with why.
bool open_board(pci_dev* d, const std::string& root, const BoardIo& boards, SysfsBoardPorts::Range* out,
                std::string* why) {
    const std::string name = device_name(d);
    const std::string dir = root + "/devices/" + name;
    const uint16_t command = pci_read_word(d, PCI_COMMAND);
    // A command word of 0xFFFF is taken as a failed configuration read.
    if (command == 0xFFFF) {
        *why = "cannot read the configuration of " + name + " (" + dir + "/config)";
        return false;
    }
    // Bit 0 of the command register gates I/O decoding; while it is clear, port accesses do not
    // reach the board.
    if (!(command & PCI_COMMAND_IO)) {
        *why = name + ": its I/O decoding is off (command register bit 0 clear); as root, turn it on with: echo 1 > " +
               dir + "/enable";
        return false;
    }
    const uint16_t io_base = static_cast<uint16_t>(pci_read_long(d, boards.io_bar_register) & 0xFFFC);
    // Unsigned, so base plus offset may pass 0xFFFF; with an offset of 0x53, base 0xE000 gives
    // port 0xE053.
    const unsigned port = io_base + boards.port_offset;
    pci_fill_info(d, PCI_FILL_BASES | PCI_FILL_SIZES | PCI_FILL_IO_FLAGS);
    int bar = -1;
    std::string short_bar;
    for (int i = 0; i < 6; ++i) {
        // Only sized I/O BARs are candidates; memory BARs and unused slots are skipped.
        if (!(d->flags[i] & PCI_IORESOURCE_IO) || d->size[i] == 0) continue;
        const uint64_t first = d->base_addr[i] & PCI_ADDR_IO_MASK;
        const uint64_t last = first + d->size[i] - 1;
        // Range bounds are 16-bit, so a BAR reaching past port 0xFFFF is refused rather than cut
        // short.
        if (last > 0xFFFF) {
            *why = dir + "/resource: the I/O range " + hex4(static_cast<unsigned>(first)) + "-" +
                   hex4(static_cast<unsigned>(last)) + " of BAR " + std::to_string(i) + " goes past port 0xFFFF";
            return false;
        }
        if (first <= port && port <= last) {
            bar = i;
            out->first = static_cast<uint16_t>(first);
            out->last = static_cast<uint16_t>(last);
            break;
        }
        // A BAR starting at the I/O base that still misses the port is named in the error: a
        // 0x40-port BAR at 0xE000 ends at 0xE03F, short of 0xE053.
        if (first == io_base)
            short_bar = " (BAR " + std::to_string(i) + " is " + hex4(static_cast<unsigned>(first)) + "-" +
                        hex4(static_cast<unsigned>(last)) + ")";
    }
    if (bar < 0 || port > 0xFFFF) {
        *why = name + ": no I/O range in " + dir + "/resource reaches its control port " + hex4(port) + " (I/O base " +
               hex4(io_base) + " + " + hex4(boards.port_offset) + ")" + short_bar;
        return false;
    }
    out->file = dir + "/resource" + std::to_string(bar);
    out->fd = ::open(out->file.c_str(), O_RDWR | O_CLOEXEC);
    if (out->fd < 0) {
        *why = "cannot open " + out->file + ": " + refusal(errno, boards);
        return false;
    }
    // The idle line state: what every control port holds between two
    // transfers, so the chip sees nothing new.
    uint8_t byte = 0;
    // The resource file starts at the BAR's first port, so port 0xE053 in a BAR at 0xE000 is
    // offset 0x53.
    const off_t at = static_cast<off_t>(port - out->first);
    // A short transfer can leave errno at 0, so EIO is passed instead to give refusal a cause.
    if (::pread(out->fd, &byte, 1, at) != 1) {
        *why = "cannot read port " + hex4(port) + " through " + out->file + ": " + refusal(errno ? errno : EIO, boards);
        return false;
    }
    // The value read is discarded; 0x00 is written whatever it was.
    byte = 0;
    if (::pwrite(out->fd, &byte, 1, at) != 1) {
        *why =
            "cannot write port " + hex4(port) + " through " + out->file + ": " + refusal(errno ? errno : EIO, boards);
        return false;
    }
    return true;
}

}  // namespace

SysfsBoardPorts::~SysfsBoardPorts() {
    // Each kept Range holds an open descriptor, including the one of a board that failed a later
    // check.
    for (const Range& r : ranges_) ::close(r.fd);
}

const SysfsBoardPorts::Range& SysfsBoardPorts::range_of(uint16_t port) const {
    for (const Range& r : ranges_)
        if (r.first <= port && port <= r.last) return r;
    machine_exit(2, "port " + hex4(port) + " lies in no board's I/O range; it was not touched");
}

uint8_t SysfsBoardPorts::in(uint16_t port) {
    const Range& r = range_of(port);
    uint8_t value = 0xFF;
    const ssize_t n = ::pread(r.fd, &value, 1, port - r.first);
    // A read of 0 bytes means the file gave no data and is reported as the device being gone.
    if (n == 1) return value;
    port_fault("cannot read port " + hex4(port) + " through " + r.file + ": " +
               (n < 0 ? std::strerror(errno) : "the device is gone"));
    return 0xFF;
}

void SysfsBoardPorts::out(uint16_t port, uint8_t value) {
    const Range& r = range_of(port);
    const ssize_t n = ::pwrite(r.fd, &value, 1, port - r.first);
    if (n == 1) return;
    port_fault("cannot write port " + hex4(port) + " through " + r.file + ": " +
               (n < 0 ? std::strerror(errno) : "the device is gone"));
}

bool sysfs_tree_check(const std::string& root, std::string* why) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        *why = "--sysfs " + root + ": " + std::strerror(errno);
        return false;
    }
    // open_board builds every board's folder path under this devices folder.
    if (::stat((root + "/devices").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = root + " is not a sysfs PCI tree (no devices folder in it)";
        return false;
    }
    return true;
}

std::unique_ptr<SysfsBoardPorts> sysfs_open_boards(const HostPci& bus, const std::string& root, const BoardIo& boards,
                                                   std::string* why) {
    auto ports = std::make_unique<SysfsBoardPorts>();
    for (pci_dev* d : bus.devices()) {
        if (!is_board(d, boards)) continue;
        SysfsBoardPorts::Range r;
        const bool ok = open_board(d, root, boards, &r, why);
        // A descriptor opened before a later check failed is still kept, so destroying ports on
        // the null return closes it.
        if (r.fd >= 0) ports->ranges_.push_back(r);  // closed with the others
        // The first failing board ends the search with why set; with no matching board the result
        // is non-null and has no ranges.
        if (!ok) return nullptr;
    }
    return ports;
}

}  // namespace platform
