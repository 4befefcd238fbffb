// The choice of backends for a run: one per part asked for, in the table's
// order, and no fallback when the one asked for cannot start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/backends.h"
#include "platform/clock.h"
#include "platform/pci/host_factory.h"
#include "platform/pci/pci_bios.h"
#include "platform/ports/ports.h"

namespace {

namespace fs = std::filesystem;
using platform::HostMachine;

// Stands in for the host's boards, which need root: a PCI BIOS that answers
// and ports that read 5Ah.
class FakeHostPci : public platform::HostPciFactory {
public:
    // When false, port_access fails with a permission message; the no_ports case uses this to show
    // no fallback follows.
    bool access = true;
    // When false, sysfs() fails and names a board's resource file, so a failure reaches the run's
    // error text.
    bool sysfs_ok = true;
    // Mutable because the factory's methods are const and the tests hold const instances; it
    // counts each PciBios handed out by bus() or by a successful sysfs().
    mutable int buses_made = 0;
    // Holds the root given to the last sysfs() call.
    mutable std::string sysfs_root;

    // The reason is written only on failure, so a caller's earlier text stays when access is
    // allowed.
    bool port_access(std::string* why) const override {
        if (!access) *why = "no access to I/O ports (Operation not permitted)";
        return access;
    }
    // The argument is ignored; each call counts one bus, which lets a test see that the host's bus
    // was made exactly once.
    std::unique_ptr<platform::PciBios> bus(const std::string&) const override {
        ++buses_made;
        return std::make_unique<Bios>();
    }
    // Each call gives a fresh Ports and is not counted in buses_made.
    std::unique_ptr<platform::PortDevice> ports() const override { return std::make_unique<Ports>(); }
    bool sysfs(const std::string& root, const platform::BoardIo&, std::unique_ptr<platform::PciBios>* bus,
               std::unique_ptr<platform::PortDevice>* ports, std::string* why) const override {
        // Recorded before the check, so the root is kept even when the call fails.
        sysfs_root = root;
        if (!sysfs_ok) {
            *why = "cannot open " + root + "/devices/0000:01:05.0/resource1: Permission denied";
            return false;
        }
        // Only the success path counts a bus; a failed sysfs() leaves buses_made as it was.
        ++buses_made;
        *bus = std::make_unique<Bios>();
        *ports = std::make_unique<Ports>();
        return true;
    }

private:
    // Answers every int 1Ah call, whatever is in eax, with carry clear and the PCI signature in
    // edx, so pci_bios_present() reports a BIOS while this bus is installed.
    struct Bios : platform::PciBios {
        void int1a(platform::PciBiosRegs& r) override {
            r.carry = false;
            r.edx = platform::PCI_SIGNATURE;
        }
    };
    // Every read gives 5Ah and writes are dropped; the tests tell these ports apart from none by
    // port_in(0x300) == 0x5A, against FFh once the run ends.
    struct Ports : platform::PortDevice {
        uint8_t in(uint16_t) override { return 0x5A; }
        void out(uint16_t, uint8_t) override {}
    };
};

// Frontends are set only when a screen is given, so machine({}) is a console program; the defaults
// ask for no machine file, no host boards and sysfs access.
HostMachine machine(std::optional<platform::HostOptions> screen, const std::string& file = {},
                    const platform::HostPciFactory* host_pci = nullptr, platform::HostIo io = platform::HostIo::sysfs) {
    HostMachine m;
    m.host_io = io;
    m.screen = screen;
    if (screen) m.frontends = &platform::frontend_factory();
    m.machine_file = file;
    m.host_pci = host_pci;
    return m;
}

// Asks whatever PCI BIOS is installed at that moment for the present function; a clear carry means
// one answered.
bool pci_bios_present() {
    platform::PciBiosRegs r;
    r.eax = platform::PCI_BIOS_PRESENT;
    platform::pcibios_int1a(r);
    return !r.carry;
}

// Each test gets its own copy of DEMO_BOARDS in a directory named by the process id, so a run may
// rewrite the copy and parallel test processes do not meet.
class Backends : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("backends_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        boards_ = (dir_ / "boards.json").string();
        fs::copy_file(DEMO_BOARDS, boards_, fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        // Owner rights are added back first: the no-fallback test leaves a 0555 folder behind, and
        // remove_all could not delete what is inside it otherwise.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string boards_;
};

TEST_F(Backends, OneForEachPartAskedFor) {
    platform::HostOptions headless;
    headless.headless = true;
    // One host factory serves every case, so its counter is read as a difference per case.
    const FakeHostPci host;
    // Each case names the backends the run must report, in order, and the clock kind that must be
    // in force while it runs.
    const struct {
        const char* name;
        HostMachine m;
        std::vector<std::string> started;
        platform::ClockKind clock;
    } cases[] = {
        {"headless screen", machine(headless), {"clock-virtual", "headless"}, platform::ClockKind::virtual_clock},
        {"console program", machine({}), {"clock-host"}, platform::ClockKind::host},
        {"machine file", machine({}, boards_), {"clock-host", "pci-simulated"}, platform::ClockKind::host},
        // A named machine file wins over the host's boards.
        {"file and host", machine({}, boards_, &host), {"clock-host", "pci-simulated"}, platform::ClockKind::host},
        // sysfs unless the ports are asked for
        {"host", machine({}, {}, &host), {"clock-host", "pci-sysfs"}, platform::ClockKind::host},
        {"host's ports",
         machine({}, {}, &host, platform::HostIo::ports),
         {"clock-host", "pci-ports"},
         platform::ClockKind::host},
    };
    for (const auto& c : cases) {
        std::string err;
        // buses_made keeps growing across cases, so only this case's increase is checked.
        const int buses_before = host.buses_made;
        const auto run = platform::host_machine_start(c.m, &err);
        ASSERT_TRUE(run) << c.name << ": " << err;
        EXPECT_EQ(run->backends(), c.started) << c.name;
        EXPECT_TRUE(run->boards_writable(&err)) << c.name << ": " << err;
        EXPECT_EQ(platform::clock_kind(), c.clock) << c.name;
        // The expected boards follow from the case: a named file means simulated boards, and the
        // host's boards are used only when no file is named and a factory is given.
        const bool simulated = !c.m.machine_file.empty();
        const bool on_host = !simulated && c.m.host_pci;
        EXPECT_EQ(run->simulated_boards() != nullptr, simulated) << c.name;
        // Both the simulated and the host boards put a PCI BIOS in place; the console and headless
        // cases have none.
        EXPECT_EQ(pci_bios_present(), simulated || on_host) << c.name;
        // The host's bus and ports are the ones the program handed in.
        EXPECT_EQ(host.buses_made - buses_before, on_host ? 1 : 0) << c.name;
        EXPECT_EQ(platform::port_in(0x300) == 0x5A, on_host) << c.name;
        // false asks for no write-back, so the shared boards file is left as it was for the next
        // case.
        ASSERT_TRUE(run->end(false, &err)) << c.name << ": " << err;
        // Checked after end() so that each case starts with no BIOS or ports left from the one
        // before.
        EXPECT_FALSE(pci_bios_present()) << c.name << ": the PCI BIOS outlived the run";
        EXPECT_EQ(platform::port_in(0x300), 0xFF) << c.name << ": the host's ports outlived the run";
        EXPECT_EQ(run->simulated_boards(), nullptr) << c.name;
    }
}

TEST_F(Backends, WhatCannotStartIsSaidInOneLineWithNoFallback) {
    // A lone brace is a truncated JSON document.
    std::ofstream(dir_ / "bad.json") << "{";
    // A copy of the boards inside a folder that is then made 0555, and the file itself 0444, so
    // neither the file nor a replacement beside it can be written.
    const std::string unwritable = (dir_ / "ro" / "boards.json").string();
    fs::create_directories(dir_ / "ro");
    fs::copy_file(boards_, unwritable);
    ::chmod((dir_ / "ro").c_str(), 0555);
    ::chmod(unwritable.c_str(), 0444);
    // For root the permission bits do not stop a write, so the read-only check at the end is
    // skipped.
    const bool root = ::geteuid() == 0;  // root writes anywhere

    platform::HostOptions window;  // no --headless, and no display below
    platform::HostOptions headless;
    headless.headless = true;
    // A headless screen whose frontend table is cleared afterwards, so the missing-frontends error
    // is the only thing wrong.
    HostMachine no_frontends = machine(headless);
    no_frontends.frontends = nullptr;
    // A fallback on the host's boards would start a run.
    const FakeHostPci host;
    // Not const because its flag is set after it is made.
    FakeHostPci no_ports;
    no_ports.access = false;
    // The ports would do; sysfs was asked for.
    FakeHostPci no_sysfs;
    no_sysfs.sysfs_ok = false;
    const struct {
        const char* name;
        HostMachine m;
        const char* message;
    } cases[] = {
        {"window without a display", machine(window), "no display: use --headless"},
        {"screen without its frontends", no_frontends, "built without its frontends"},
        {"machine file that is not one", machine({}, (dir_ / "bad.json").string(), &host), "not valid JSON"},
        {"machine file missing", machine({}, (dir_ / "none.json").string(), &host), "none.json"},
        {"host's ports out of reach", machine({}, {}, &no_ports, platform::HostIo::ports), "no access to I/O ports"},
        {"a board's sysfs file out of reach", machine({}, {}, &no_sysfs), "resource1: Permission denied"},
    };
    // The display variables are cleared so the window case cannot find a display; only the ones
    // that were set are saved and later put back.
    const char* saved[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::pair<std::string, std::string>> restore;
    for (const char* v : saved)
        if (const char* value = std::getenv(v)) restore.emplace_back(v, value);
    for (const char* v : saved) ::unsetenv(v);
    for (const auto& c : cases) {
        std::string err;
        // No run at all: a fallback on the host's boards would have started one.
        EXPECT_EQ(platform::host_machine_start(c.m, &err), nullptr) << c.name << ": fell back on another backend";
        // Each message is matched as a substring of the error, so wording around it may change.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        // The whole reason must fit on one line.
        EXPECT_EQ(err.find('\n'), std::string::npos) << c.name << ": " << err;
        EXPECT_FALSE(pci_bios_present()) << c.name;
    }
    // Variables that were unset at the start stay unset.
    for (const auto& [name, value] : restore) ::setenv(name.c_str(), value.c_str(), 1);

    // A machine file that cannot take new settings still starts a run, to be
    // looked at; the program asks before a rewrite.
    if (!root) {
        std::string err;
        // A machine file that cannot be written must still start a run; only boards_writable()
        // reports the problem.
        const auto run = platform::host_machine_start(machine({}, unwritable, &host), &err);
        ASSERT_TRUE(run) << err;
        EXPECT_FALSE(run->boards_writable(&err));
        EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    }
}

// The boards go back to their file only when the program says so.
TEST_F(Backends, EndWritesTheBoardsBackOnlyWhenAsked) {
    std::string err;
    // The inode tells a rewrite apart from an untouched file: the test expects a write-back to
    // change it, so the file is replaced rather than written in place; a failed stat gives 0.
    const auto inode = [&] {
        struct stat st {};
        ::stat(boards_.c_str(), &st);
        return st.st_ino;
    };
    const ino_t before = inode();
    auto run = platform::host_machine_start(machine({}, boards_), &err);
    ASSERT_TRUE(run) << err;
    // Ending with false must leave the same inode as before the run.
    ASSERT_TRUE(run->end(false, &err)) << err;
    EXPECT_EQ(inode(), before) << "the file was rewritten without being asked";
    run = platform::host_machine_start(machine({}, boards_), &err);
    ASSERT_TRUE(run) << err;
    // Ending with true must write the boards back, which shows as a new inode.
    ASSERT_TRUE(run->end(true, &err)) << err;
    EXPECT_NE(inode(), before) << "the file was not written back";
}

}  // namespace
