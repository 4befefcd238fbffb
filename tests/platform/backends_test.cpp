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
#include <string>
#include <vector>

#include "platform/backends/backends.h"
#include "platform/clock.h"
#include "platform/pci/pci_bios.h"

namespace {

namespace fs = std::filesystem;
using platform::HostMachine;

HostMachine machine(std::optional<platform::HostOptions> screen, const std::string& file = {}, bool host_pci = false) {
    HostMachine m;
    m.screen = screen;
    if (screen) m.frontends = &platform::frontend_factory();
    m.machine_file = file;
    m.host_pci = host_pci;
    return m;
}

bool pci_bios_present() {
    platform::PciBiosRegs r;
    r.eax = platform::PCI_BIOS_PRESENT;
    platform::pcibios_int1a(r);
    return !r.carry;
}

class Backends : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("backends_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        boards_ = (dir_ / "boards.json").string();
        fs::copy_file(DEMO_BOARDS, boards_, fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string boards_;
};

TEST_F(Backends, OneForEachPartAskedFor) {
    platform::HostOptions headless;
    headless.headless = true;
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
        {"file and host", machine({}, boards_, true), {"clock-host", "pci-simulated"}, platform::ClockKind::host},
    };
    for (const auto& c : cases) {
        std::string err;
        const auto run = platform::host_machine_start(c.m, &err);
        ASSERT_TRUE(run) << c.name << ": " << err;
        EXPECT_EQ(run->backends(), c.started) << c.name;
        EXPECT_EQ(platform::clock_kind(), c.clock) << c.name;
        const bool simulated = !c.m.machine_file.empty();
        EXPECT_EQ(run->simulated_boards() != nullptr, simulated) << c.name;
        EXPECT_EQ(pci_bios_present(), simulated) << c.name;
        ASSERT_TRUE(run->end(false, &err)) << c.name << ": " << err;
        EXPECT_FALSE(pci_bios_present()) << c.name << ": the PCI BIOS outlived the run";
        EXPECT_EQ(run->simulated_boards(), nullptr) << c.name;
    }
}

TEST_F(Backends, WhatCannotStartIsSaidInOneLineWithNoFallback) {
    std::ofstream(dir_ / "bad.json") << "{";
    const std::string unwritable = (dir_ / "ro" / "boards.json").string();
    fs::create_directories(dir_ / "ro");
    fs::copy_file(boards_, unwritable);
    ::chmod((dir_ / "ro").c_str(), 0555);
    ::chmod(unwritable.c_str(), 0444);
    const bool root = ::geteuid() == 0;  // root writes anywhere

    platform::HostOptions window;  // no --headless, and no display below
    platform::HostOptions headless;
    headless.headless = true;
    HostMachine no_frontends = machine(headless);
    no_frontends.frontends = nullptr;
    const struct {
        const char* name;
        HostMachine m;
        const char* message;
    } cases[] = {
        {"window without a display", machine(window), "no display: use --headless"},
        {"screen without its frontends", no_frontends, "built without its frontends"},
        {"machine file that is not one", machine({}, (dir_ / "bad.json").string(), true), "not valid JSON"},
        {"machine file missing", machine({}, (dir_ / "none.json").string(), true), "none.json"},
        {"machine file not writable", machine({}, unwritable, true), "; nothing was changed"},
    };
    const char* saved[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::pair<std::string, std::string>> restore;
    for (const char* v : saved)
        if (const char* value = std::getenv(v)) restore.emplace_back(v, value);
    for (const char* v : saved) ::unsetenv(v);
    for (const auto& c : cases) {
        if (root && std::string(c.message) == "; nothing was changed") continue;
        std::string err;
        // No run at all: a fallback on the host's boards would have started one.
        EXPECT_EQ(platform::host_machine_start(c.m, &err), nullptr) << c.name << ": fell back on another backend";
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << c.name << ": " << err;
        EXPECT_FALSE(pci_bios_present()) << c.name;
    }
    for (const auto& [name, value] : restore) ::setenv(name.c_str(), value.c_str(), 1);
}

// The boards go back to their file only when the program says so.
TEST_F(Backends, EndWritesTheBoardsBackOnlyWhenAsked) {
    std::string err;
    const auto inode = [&] {
        struct stat st {};
        ::stat(boards_.c_str(), &st);
        return st.st_ino;
    };
    const ino_t before = inode();
    auto run = platform::host_machine_start(machine({}, boards_), &err);
    ASSERT_TRUE(run) << err;
    ASSERT_TRUE(run->end(false, &err)) << err;
    EXPECT_EQ(inode(), before) << "the file was rewritten without being asked";
    run = platform::host_machine_start(machine({}, boards_), &err);
    ASSERT_TRUE(run) << err;
    ASSERT_TRUE(run->end(true, &err)) << err;
    EXPECT_NE(inode(), before) << "the file was not written back";
}

}  // namespace
