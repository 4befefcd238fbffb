// The host backend's discovery, on a bus described by an lspci -x dump.
#include <gtest/gtest.h>

#include "boardcfg/cards.h"
#include "platform/pci/host_pci.h"

namespace {

class HostPciTest : public ::testing::Test {
protected:
    void SetUp() override {
        cards_reset();
        platform::pcibios_install(&pci);
    }
    void TearDown() override { platform::pcibios_install(nullptr); }
    platform::HostPci pci{TEST_DATA_DIR "/bus.lspci"};
};

TEST_F(HostPciTest, FindsBoardsInLocationOrderWhateverTheListOrder) {
    EXPECT_EQ(pcibios_installed(), 1);
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A10, 0), platform::pci_location(0, 5, 0));
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A10, 1), platform::pci_location(0, 9, 0));
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A10, 2), 0xFFFF);
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A20, 0), platform::pci_location(0x81, 1, 0));
    EXPECT_EQ(pcibios_locate(0x1F2E, 0x7A30, 0), 0xFFFF);
}

TEST_F(HostPciTest, ConfigReadsGiveTheBoardValues) {
    card_table_init();
    ASSERT_EQ(scan_card_type(0), 2);
    derive_board_values(0, 2);
    EXPECT_EQ(card_types[0].config[0][0], 0x7A101F2Eu);
    EXPECT_EQ(card_types[0].irq[0], 11);
    EXPECT_EQ(card_types[0].irq[1], -1);
    EXPECT_EQ(card_types[0].mem_bank[1], 0xE0000008u);
    EXPECT_EQ(board_io_base(card_types[0].location[0]), 0xE000);
    EXPECT_EQ(pcibios_config_dword(platform::pci_location(7, 7, 7), 0), 0xFFFFFFFFu);  // empty slot
    EXPECT_EQ(pcibios_config_dword(card_types[0].location[0], 2), 0xFFFFFFFFu);        // unaligned register
}

}  // namespace
