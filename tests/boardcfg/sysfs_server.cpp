// A sysfs-shaped PCI tree served through FUSE, for end-to-end tests of
// boardcfg's sysfs route through the kernel: the devices of a machine
// description (the same JSON as --sim), each with config, resource,
// resourceN, vendor, device, class, irq and enable. A byte read or written
// at offset k of a board's I/O resource file is an IN or OUT at the BAR's
// start + k, driving the board's simulated 93C46 bit by bit, the model --sim
// uses. The EEPROMs are saved into the description when the server ends
// (after the unmount); every open is logged.
//
// Usage: sysfs_server MACHINE.json MOUNTPOINT [--log FILE] [--group GID]
//          [--decoding-off DEV] [--locked-down DEV] [--bar-size DEV=SIZE] [--resource DEV=TEXT]
//          [--eio DEV=N] [--unplug DEV=N]
// DEV is a device's folder name (0000:01:05.0). --eio and --unplug act N
// accesses to the device's resource file after its EEPROM was first
// write-enabled (in the middle of a rewrite): from then on each access fails
// with EIO, or the device is gone (its folder vanishes, open files give
// ENODEV). With --from-start they count from the first access instead.
#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "platform/pci/machine_file.h"
#include "platform/pci/sim_pci.h"

namespace {

struct Device {
    std::string name;
    size_t board = 0;  // in the simulated machine
    bool decoding_off = false;
    uint32_t bar_size = 0x80;
    std::string resource_text;  // when set, the resource file as given
    long eio_after = -1, unplug_after = -1;
    long accesses_enabled = 0;  // resource accesses since the EEPROM was first write-enabled
    bool enabled_seen = false;
    bool failing = false, gone = false;
    bool refuse_writes = false;  // EPERM on every write, as under kernel lockdown
};

struct Server {
    platform::MachineFile file;
    std::unique_ptr<platform::SimPciMachine> machine;
    std::vector<Device> devices;
    std::FILE* log = nullptr;
    gid_t group = 0;
    bool from_start = false;  // --eio and --unplug count from the first access
};

Server g;

std::string hex(uint64_t v, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", width, static_cast<unsigned long long>(v));
    return text;
}

const platform::SimBoardSpec& spec(const Device& d) { return g.machine->board(d.board); }
bool is_board(const Device& d) { return spec(d).vendor_id() == 0x1F2E; }
uint32_t io_start(const Device& d) { return spec(d).config[5] & 0xFFFC; }
bool has_io_bar(const Device& d) { return (spec(d).config[5] & 1) != 0; }

std::string resource_text(const Device& d) {
    if (!d.resource_text.empty()) return d.resource_text;
    std::string text;
    const auto& c = spec(d).config;
    for (int i = 0; i < 7; ++i) {
        uint64_t start = 0, end = 0, flags = 0;
        if (i == 1 && has_io_bar(d)) {
            start = io_start(d);
            end = start + d.bar_size - 1;
            flags = 0x40101;
        } else if (i == 2 && c[6] != 0 && !(c[6] & 1)) {
            start = c[6] & 0xFFFFFFF0u;
            end = start + 0xFFFF;
            flags = 0x40200;
        }
        text += hex(start, 16) + " " + hex(end, 16) + " " + hex(flags, 16) + "\n";
    }
    return text;
}

std::string config_bytes(const Device& d) {
    std::string bytes(256, '\0');
    auto c = spec(d).config;
    // I/O and memory decoding on, as firmware leaves a working board.
    c[1] |= 0x0003;
    if (d.decoding_off) c[1] &= ~1u;
    std::memcpy(bytes.data(), c.data(), sizeof c);
    return bytes;
}

// The text of a device's attribute file, or "" when it has no such file.
std::string attribute(const Device& d, const std::string& file) {
    const auto& c = spec(d).config;
    if (file == "vendor") return hex(c[0] & 0xFFFF, 4) + "\n";
    if (file == "device") return hex(c[0] >> 16, 4) + "\n";
    if (file == "class") return hex(c[2] >> 8, 6) + "\n";
    if (file == "irq") return std::to_string(c[15] & 0xFF) + "\n";
    if (file == "enable") return d.decoding_off ? "0\n" : "1\n";
    if (file == "resource") return resource_text(d);
    if (file == "config") return config_bytes(d);
    return "";
}

bool is_io_file(const Device& d, const std::string& file) { return file == "resource1" && has_io_bar(d); }

// "/devices/NAME/FILE" split; false when the path is not under /devices.
bool split(const char* path, std::string* dev, std::string* file) {
    std::string p = path;
    if (p.rfind("/devices/", 0) != 0) return false;
    p = p.substr(9);
    const size_t slash = p.find('/');
    *dev = p.substr(0, slash);
    *file = slash == std::string::npos ? "" : p.substr(slash + 1);
    return true;
}

Device* find(const std::string& name) {
    for (Device& d : g.devices)
        if (d.name == name && !d.gone) return &d;
    return nullptr;
}

int op_getattr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    const std::string p = path;
    if (p == "/" || p == "/devices") {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    std::string dev, file;
    if (!split(path, &dev, &file)) return -ENOENT;
    Device* d = find(dev);
    if (!d) return -ENOENT;
    if (file.empty()) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    // The boards' files as the package's udev rule leaves them.
    const bool granted = is_board(*d) && (file == "config" || file.rfind("resource", 0) == 0) && file != "resource";
    if (is_io_file(*d, file)) {
        st->st_mode = S_IFREG | (granted ? 0660 : 0600);
        st->st_size = d->bar_size;
    } else if (!attribute(*d, file).empty()) {
        st->st_mode = S_IFREG | (file == "config" ? (granted ? 0664 : 0644) : 0444);
        st->st_size = file == "config" ? 256 : 4096;
    } else {
        return -ENOENT;
    }
    if (granted) st->st_gid = g.group;
    st->st_nlink = 1;
    return 0;
}

int op_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    const std::string p = path;
    fill(buf, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buf, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    if (p == "/") {
        fill(buf, "devices", nullptr, 0, FUSE_FILL_DIR_PLUS);
        return 0;
    }
    if (p == "/devices") {
        for (const Device& d : g.devices)
            if (!d.gone) fill(buf, d.name.c_str(), nullptr, 0, FUSE_FILL_DIR_PLUS);
        return 0;
    }
    std::string dev, file;
    Device* d = split(path, &dev, &file) && file.empty() ? find(dev) : nullptr;
    if (!d) return -ENOENT;
    for (const char* f : {"config", "resource", "vendor", "device", "class", "irq", "enable"})
        fill(buf, f, nullptr, 0, FUSE_FILL_DIR_PLUS);
    if (has_io_bar(*d)) fill(buf, "resource1", nullptr, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int op_open(const char* path, fuse_file_info* fi) {
    if (g.log) {
        std::fprintf(g.log, "open %s %s\n", path, (fi->flags & O_ACCMODE) == O_RDONLY ? "r" : "rw");
        std::fflush(g.log);
    }
    std::string dev, file;
    if (!split(path, &dev, &file) || !find(dev)) return -ENOENT;
    // Every access must reach the server: no page cache in between.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

int op_opendir(const char* path, fuse_file_info*) {
    if (g.log) {
        std::fprintf(g.log, "opendir %s\n", path);
        std::fflush(g.log);
    }
    return 0;
}

// A board's resource access: the faults asked for first.
int io_fault(Device& d) {
    if (d.gone) return -ENODEV;
    if (!d.enabled_seen && (g.from_start || g.machine->eeprom(d.board).write_enabled())) d.enabled_seen = true;
    if (d.enabled_seen) {
        ++d.accesses_enabled;
        if (d.eio_after >= 0 && d.accesses_enabled > d.eio_after) d.failing = true;
        if (d.unplug_after >= 0 && d.accesses_enabled > d.unplug_after) {
            d.gone = true;
            return -ENODEV;
        }
    }
    return d.failing ? -EIO : 0;
}

Device* device_of(const char* path, std::string* file) {
    std::string dev;
    if (!split(path, &dev, file)) return nullptr;
    for (Device& d : g.devices)
        if (d.name == dev) return &d;
    return nullptr;
}

int op_read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*) {
    std::string file;
    Device* d = device_of(path, &file);
    if (!d) return -ENOENT;
    if (is_io_file(*d, file)) {
        if (const int err = io_fault(*d)) return err;
        if (offset < 0 || static_cast<uint64_t>(offset) + size > d->bar_size) return -EINVAL;
        for (size_t i = 0; i < size; ++i) {
            const uint16_t port = static_cast<uint16_t>(io_start(*d) + offset + i);
            buf[i] = static_cast<char>(port == spec(*d).eeprom_port() ? g.machine->eeprom(d->board).in(port) : 0xFF);
        }
        return static_cast<int>(size);
    }
    if (d->gone) return -ENODEV;
    const std::string text = attribute(*d, file);
    if (offset >= static_cast<off_t>(text.size())) return 0;
    const size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buf, text.data() + offset, n);
    return static_cast<int>(n);
}

int op_write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info*) {
    std::string file;
    Device* d = device_of(path, &file);
    if (!d) return -ENOENT;
    if (!is_io_file(*d, file)) return -EACCES;
    if (d->refuse_writes) return -EPERM;
    if (const int err = io_fault(*d)) return err;
    if (offset < 0 || static_cast<uint64_t>(offset) + size > d->bar_size) return -EINVAL;
    for (size_t i = 0; i < size; ++i) {
        const uint16_t port = static_cast<uint16_t>(io_start(*d) + offset + i);
        if (port == spec(*d).eeprom_port()) g.machine->eeprom(d->board).out(port, static_cast<uint8_t>(buf[i]));
    }
    return static_cast<int>(size);
}

void* op_init(fuse_conn_info*, fuse_config* cfg) {
    // A device that vanishes must vanish at once.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    return nullptr;
}

// "DEV=VALUE" into its two halves; false when there is no device so named.
bool device_value(const std::string& arg, Device** d, std::string* value) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return false;
    *value = arg.substr(eq + 1);
    for (Device& dev : g.devices)
        if (dev.name == arg.substr(0, eq)) *d = &dev;
    return *d != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Serves a machine description as a sysfs PCI tree (for tests)", "sysfs_server"};
    std::string machine_file, mountpoint, log_file;
    std::vector<std::string> decoding_off, locked, bar_sizes, resources, eios, unplugs;
    unsigned group = 0;
    app.add_option("MACHINE", machine_file)->required();
    app.add_option("MOUNTPOINT", mountpoint)->required();
    app.add_option("--log", log_file, "log every open here");
    app.add_option("--group", group, "the group of the boards' config and resource files");
    app.add_option("--decoding-off", decoding_off, "this device's I/O decoding is off");
    app.add_option("--locked-down", locked, "writes to this device's resource file fail with EPERM");
    app.add_option("--bar-size", bar_sizes, "DEV=SIZE: the size of this device's I/O BAR");
    app.add_option("--resource", resources, "DEV=TEXT: this device's resource file");
    app.add_option("--eio", eios, "DEV=N: EIO from N accesses after write-enable");
    app.add_option("--unplug", unplugs, "DEV=N: the device goes N accesses after write-enable");
    app.add_flag("--from-start", g.from_start, "--eio and --unplug count from the first access");
    CLI11_PARSE(app, argc, argv);

    std::string err;
    if (!g.file.load(machine_file, &err)) {
        std::fprintf(stderr, "sysfs_server: %s\n", err.c_str());
        return 2;
    }
    g.machine = std::make_unique<platform::SimPciMachine>(g.file.spec());
    for (size_t i = 0; i < g.machine->board_count(); ++i) {
        const auto& b = g.machine->board(i);
        char name[32];
        std::snprintf(name, sizeof name, "0000:%02x:%02x.%u", b.bus, b.device, b.function);
        Device d;
        d.name = name;
        d.board = i;
        g.devices.push_back(d);
    }
    g.group = group;
    for (const std::string& name : decoding_off) {
        std::string value;
        Device* d = nullptr;
        if (!device_value(name + "=", &d, &value)) return std::fprintf(stderr, "no device %s\n", name.c_str()), 2;
        d->decoding_off = true;
    }
    for (const std::string& name : locked) {
        std::string value;
        Device* d = nullptr;
        if (!device_value(name + "=", &d, &value)) return std::fprintf(stderr, "no device %s\n", name.c_str()), 2;
        d->refuse_writes = true;
    }
    const struct {
        std::vector<std::string>& args;
        int what;
    } per_device[] = {{bar_sizes, 0}, {resources, 1}, {eios, 2}, {unplugs, 3}};
    for (const auto& [args, what] : per_device) {
        for (const std::string& arg : args) {
            std::string value;
            Device* d = nullptr;
            if (!device_value(arg, &d, &value)) return std::fprintf(stderr, "bad device in %s\n", arg.c_str()), 2;
            if (what == 0) d->bar_size = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
            if (what == 1) d->resource_text = value;
            if (what == 2) d->eio_after = std::stol(value);
            if (what == 3) d->unplug_after = std::stol(value);
        }
    }
    if (!log_file.empty() && !(g.log = std::fopen(log_file.c_str(), "w"))) {
        std::perror(log_file.c_str());
        return 2;
    }

    fuse_operations ops{};
    ops.getattr = op_getattr;
    ops.readdir = op_readdir;
    ops.open = op_open;
    ops.opendir = op_opendir;
    ops.read = op_read;
    ops.write = op_write;
    ops.init = op_init;
    // Foreground and single-threaded: the chips are driven in the order the
    // accesses come. Other users see the tree, with the kernel checking the
    // files' modes as sysfs does.
    std::vector<std::string> fuse_args = {
        "sysfs_server", mountpoint, "-f", "-s", "-o", "allow_other,default_permissions,fsname=sysfs_server"};
    std::vector<char*> fuse_argv;
    for (std::string& a : fuse_args) fuse_argv.push_back(a.data());
    const int status = fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &ops, nullptr);
    if (g.log) std::fclose(g.log);
    if (!g.file.save_eeproms(*g.machine, &err)) {
        std::fprintf(stderr, "sysfs_server: %s\n", err.c_str());
        return 2;
    }
    return status;
}
