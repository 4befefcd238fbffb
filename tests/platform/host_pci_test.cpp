// The host backend's discovery, on a bus described by an lspci -x dump, and
// the sysfs route on a tree of plain files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "boardcfg/cards.h"
#include "platform/pci/host_pci.h"
#include "platform/pci/sysfs_ports.h"

namespace {

// Fixture that makes a HostPci, built from the lspci dump, the active backend for the free
// pcibios_* functions, so each test reaches the dump through those calls.
class HostPciTest : public ::testing::Test {
protected:
    // Clears the card tables first, so no test sees boards left over from an earlier one, and only
    // then installs this fixture's backend.
    void SetUp() override {
        cards_reset();
        platform::pcibios_install(&pci);
    }
    // Uninstalls before the member pci is destroyed, so no later call reaches a backend that no
    // longer exists.
    void TearDown() override { platform::pcibios_install(nullptr); }
    platform::HostPci pci{TEST_DATA_DIR "/bus.lspci"};
};

// The index counts matches of one vendor and device in ascending location order. 0x7A10 has two
// boards, at 00:05.0 and 00:09.0, so index 2 gives 0xFFFF. 0xFFFF also comes back when no board
// matches, as for 0x7A30.
TEST_F(HostPciTest, FindsBoardsInLocationOrderWhateverTheListOrder) {
    EXPECT_EQ(pcibios_installed(), 1);
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A10, 0), platform::pci_location(0, 5, 0));
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A10, 1), platform::pci_location(0, 9, 0));
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A10, 2), 0xFFFF);
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A20, 0), platform::pci_location(0x81, 1, 0));
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A30, 0), 0xFFFF);
}

// Config dword 0 is device << 16 | vendor: 0x7A10 << 16 | 0x1F2E = 0x7A101F2E.
TEST_F(HostPciTest, ConfigReadsGiveTheBoardValues) {
    card_table_init();
    ASSERT_EQ(scan_card_type(0), 2);
    derive_board_values(0, 2);
    EXPECT_EQ(card_types[0].config[0][0], 0x7A101F2Eu);
    EXPECT_EQ(card_types[0].irq[0], 11);
    EXPECT_EQ(card_types[0].irq[1], -1);
    EXPECT_EQ(card_types[0].mem_bank[1], 0xE0000008u);
    EXPECT_EQ(board_io_base(card_types[0].location[0]), 0xE000);
    // A location with no device reads as all ones.
    EXPECT_EQ(pcibios_config_dword(platform::pci_location(7, 7, 7), 0), 0xFFFFFFFFu);  // empty slot
    // A register offset that is not a multiple of 4 also reads as all ones instead of failing.
    EXPECT_EQ(pcibios_config_dword(card_types[0].location[0], 2), 0xFFFFFFFFu);        // unaligned register
}

}  // namespace

// The sysfs route on a tree of plain files, as a copied /sys/bus/pci would
// be: a 1-byte access at a port is one at (port - BAR start) of the board's
// resource file, and nothing else of the machine can be reached.
namespace {

namespace fs = std::filesystem;

// Fixture that builds a fake sysfs PCI tree under the temp directory. It also sets up the BoardIo
// description the ports code is asked to match.
class SysfsTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time apart.
        root_ = fs::temp_directory_path() / ("sysfs_tree_" + std::to_string(::getpid()));
        // Clears anything a crashed earlier run left under the same name.
        fs::remove_all(root_);
        fs::create_directories(root_ / "devices");
        io_.vendor_id = 0x1F2E;
        io_.device_ids = {0x7A10};
        // 0x14 is the config offset of BAR 1 (0x10 + 4 × 1), which board() fills with the I/O
        // range.
        io_.io_bar_register = 0x14;
        // With the default BAR start this is control port 0xE000 + 0x53 = 0xE053.
        io_.port_offset = 0x53;
        io_.access_group = "driverdisk";
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

    // A board at 0000:00:05.0 whose I/O BAR is start..start+size-1.
    void board(uint16_t command = 0x0003, uint32_t start = 0xE000, uint32_t size = 0x80) {
        const fs::path dir = root_ / "devices" / "0000:00:05.0";
        fs::create_directories(dir);
        write(dir / "vendor", "0x1f2e\n");
        write(dir / "device", "0x7a10\n");
        std::string config(256, '\0');
        // Dword 1 holds the command register. Dword 5 is offset 0x14 (BAR 1), where bit 0 set
        // marks an I/O BAR.
        const uint32_t dwords[] = {0x7A101F2Eu, command, 0, 0, 0, start | 1u};
        std::memcpy(config.data(), dwords, sizeof dwords);
        write(dir / "config", config);
        char line[128];
        std::snprintf(line, sizeof line, "0x%016x 0x%016x 0x%016x\n", start, start + size - 1, 0x40101);
        // The all-zero first line is BAR 0, so the I/O range sits on the line for BAR 1.
        write(dir / "resource", "0x0 0x0 0x0\n" + std::string(line));
        // Sized to the BAR, so every port offset 0 to size − 1 has a byte behind it.
        write(dir / "resource1", std::string(size, '\0'));
    }

    std::unique_ptr<platform::SysfsBoardPorts> open(std::string* why) {
        if (!platform::sysfs_tree_check(root_.string(), why)) return nullptr;
        // Kept as a member so the bus lives as long as the test.
        bus_ = std::make_unique<platform::HostPci>(platform::HostPci::SysfsRoot{root_.string()});
        return platform::sysfs_open_boards(*bus_, root_.string(), io_, why);
    }

    fs::path root_;
    platform::BoardIo io_;
    std::unique_ptr<platform::HostPci> bus_;
};

TEST_F(SysfsTree, APortIsOneByteOfTheBoardsResourceFileAndNoOtherDeviceIsOpened) {
    board();
    // Another vendor's device with nothing but what tells it apart: any
    // other file of it opened would fail the run.
    fs::create_directories(root_ / "devices" / "0000:00:02.0");
    // Only vendor and device files exist here, so any attempt to open more of this device would
    // fail the open.
    write(root_ / "devices" / "0000:00:02.0" / "vendor", "0x8086\n");
    write(root_ / "devices" / "0000:00:02.0" / "device", "0x7a10\n");
    std::string why;
    auto ports = open(&why);
    ASSERT_TRUE(ports) << why;
    // The range 0xE000 to 0xE07F is start + 0x80 − 1.
    ASSERT_EQ(ports->ranges().size(), 1u);
    EXPECT_EQ(ports->ranges()[0].first, 0xE000);
    EXPECT_EQ(ports->ranges()[0].last, 0xE07F);
    // Writes at file offset 0xE053 − 0xE000 = 0x53.
    ports->out(0xE053, 0x06);
    ports->out(0xE07F, 0x5A);
    std::ifstream in(root_ / "devices" / "0000:00:05.0" / "resource1", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 0x80u);
    EXPECT_EQ(bytes[0x53], 0x06);
    EXPECT_EQ(bytes[0x7F], 0x5A);
    // The other 126 bytes stay zero, so each write touched exactly one byte.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), 0x80 - 2);
    EXPECT_EQ(ports->in(0xE053), 0x06);
    EXPECT_EQ(platform::port_fault_count(), 0);
}

TEST_F(SysfsTree, APortOutsideEveryBoardsRangeStopsTheRunUntouched) {
    board();
    std::string why;
    auto ports = open(&why);
    ASSERT_TRUE(ports) << why;
    // 0xE080 is one past the last port of BAR 1.
    EXPECT_EXIT(ports->out(0xE080, 0x00), ::testing::ExitedWithCode(2),
                "port 0xE080 lies in no board's I/O range; it was not touched");
}

TEST_F(SysfsTree, ABoardThatCannotBeReachedIsNamedBeforeAnyIsTouched) {
    const struct {
        const char* name;
        uint16_t command;
        uint32_t start, size;
        const char* message;
    } cases[] = {
        {"I/O decoding off", 0x0002, 0xE000, 0x80,
         "0000:00:05.0: its I/O decoding is off (command register bit 0 clear); as root, turn it on with: echo 1 > "},
        {"BAR too short", 0x0003, 0xE000, 0x40,
         "0000:00:05.0: no I/O range in ROOT/devices/0000:00:05.0/resource reaches its control port 0xE053 (I/O base "
         "0xE000 + 0x0053) (BAR 1 is 0xE000-0xE03F)"},
        {"range past 0xFFFF", 0x0003, 0xFFC0, 0x80,
         "ROOT/devices/0000:00:05.0/resource: the I/O range 0xFFC0-0x1003F of BAR 1 goes past port 0xFFFF"},
    };
    // Rebuilds a fresh tree for each case, since board() writes into the same directory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        board(c.command, c.start, c.size);
        std::string why, want = c.message;
        // The root path is only known at run time, so the ROOT placeholder is swapped for it.
        if (const size_t at = want.find("ROOT"); at != std::string::npos) want.replace(at, 4, root_.string());
        EXPECT_EQ(open(&why), nullptr);
        // A prefix check, so the message may carry more text after the part shown, such as a path.
        EXPECT_EQ(why.rfind(want, 0), 0u) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos);
    }
    // A file the user may not write; root may write anything.
    if (::geteuid() != 0) {
        // Runs only when not root, since root ignores the 0444 mode.
        TearDown();
        SetUp();
        board();
        ::chmod((root_ / "devices" / "0000:00:05.0" / "resource1").c_str(), 0444);
        std::string why;
        EXPECT_EQ(open(&why), nullptr);
        EXPECT_NE(why.find("resource1: Permission denied; the package's udev rule lets the group driverdisk use it"),
                  std::string::npos)
            << why;
    }
}

TEST_F(SysfsTree, AFolderThatIsNoSysfsTreeIsRefused) {
    fs::remove_all(root_ / "devices");
    std::string why;
    EXPECT_FALSE(platform::sysfs_tree_check(root_.string(), &why));
    // Without a devices folder the check fails and gives this exact reason.
    EXPECT_EQ(why, root_.string() + " is not a sysfs PCI tree (no devices folder in it)");
}

}  // namespace
