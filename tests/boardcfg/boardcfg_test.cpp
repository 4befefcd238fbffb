/*
 * Tests the board utility on simulated PCI machines with scripted key input. Each test builds
 * boards through the fixture, then runs the whole utility or a few of its steps. It checks the
 * console text, the exit status, the chips' final words and the port traffic, which is decoded
 * back into EEPROM instructions. The tests cover the listing and its 30-per-type limit, how word 9
 * is classified, the bit-level READ protocol, and the rewrite order of EWEN, WRITEs, EWDS,
 * verification and per-type command bytes. They also cover how failures are reported: a missing
 * BIOS, Ctrl+C, a failing save, silent chips and failing port accesses. In every case the other
 * boards are still handled.
 */
#include "sim_fixture.h"

#include "boardcfg/cards.h"

namespace test {
namespace {

using platform::SimBoardSpec;

// The menu printed after the listing, matched verbatim; the key read at "Select :" is echoed after
// it with a newline.
const char kMenu[] =
    "\n"
    "(1) Modify all boards to \"above 1MB\"\n"
    "(2) Modify all boards to \"under 1MB\"(for using DOS driver only)\n"
    "(3) Exit\n"
    "Select :";

// The text the utility prints after choice 1 or 2 when every board was rewritten and the save
// succeeded.
const char kUpdateOk[] =
    "\nUpdate OK.\n"
    "Please POWER OFF your PC, and POWER ON your PC to let\n"
    "the change take effect.\n";

TEST_F(BoardcfgTest, ListsEveryCardTypeWithExactTexts) {
    // The two 0x7A10 boards share one heading and are numbered 1 and 2 in the order given, while
    // the 0x7A30 board opens a second heading. Word 9 0xC000 is listed as Above 1MB and 0xC002 as
    // Under 1MB, and the bank 0x000D0004 is printed without leading zeros as D0004.
    make_machine({
        board(0, 5, 0x7A10, 0xC000, 0xE000, 11, 0xD000000B),  // bits 0-1 of the bank are cleared, 3 kept
        board(130, 2, 0x7A10, 0xC002, 0xE100, 10, 0x000D0004),
        board(0, 9, 0x7A30, 0xC003, 0xE200, 0xFF, 0xE0000000),  // irq 0xFF is -1; word 9 neither setting
    });
    EXPECT_EQ(run("3"), 0);
    // The screen is cleared once, before the listing, so everything checked below is what follows
    // that clear.
    EXPECT_EQ(console->clears(), 1);
    EXPECT_EQ(console->output(), std::string("\nCard Type -- Q540Vela/PCI\n"
                                             "cards 1: (bus no=0, device no=5)  IRQ=11, Memory Bank=D0000008\n"
                                             "\t\tEEprom Config: Above 1MB\n"
                                             "cards 2: (bus no=130, device no=2)  IRQ=10, Memory Bank=D0004\n"
                                             "\t\tEEprom Config: Under 1MB\n"
                                             "\nCard Type -- QR-308K\n"
                                             "cards 1: (bus no=0, device no=9)  IRQ=-1, Memory Bank=E0000000\n"
                                             "\t\tEEprom Config: Unknown\n") +
                                     kMenu + "3\nbye!\n");
}

TEST_F(BoardcfgTest, EepromSettingIsClassifiedOnAllSixteenBits) {
    // Only the exact words 0xC002 (1) and 0xC000 (0) are classified. 0x4002 differs from 0xC002
    // only in bit 15 yet counts as unknown (-1), as do 0x0000 and 0xFFFF.
    const struct {
        uint16_t word9;
        int16_t config;
    } cases[] = {{0xC002, 1}, {0xC000, 0}, {0xC003, -1}, {0x4002, -1}, {0x0000, -1}, {0xFFFF, -1}};
    std::vector<SimBoardSpec> boards;
    // One 0x7A20 board per case, with device number i and I/O base 0x1000 + 0x100 * i (case 2 is
    // at 0x1200). They all fall under card type index 1, in the order they were added, so
    // eeprom_config[i] belongs to case i.
    for (size_t i = 0; i < std::size(cases); ++i)
        boards.push_back(
            board(1, static_cast<unsigned>(i), 0x7A20, cases[i].word9, static_cast<uint16_t>(0x1000 + 0x100 * i)));
    make_machine(boards);
    // Called directly, without a run or the menu: the card table is built first, then each listed
    // board's EEPROM is read into its type's eeprom_config.
    card_table_init();
    read_eeprom_configs();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(card_types[1].eeprom_config[i], cases[i].config) << "word 9 = " << std::hex << cases[i].word9;
    // The shared buffer holds the image of the last board read.
    EXPECT_EQ(eeprom_image[9], 0xFFFF);
}

TEST_F(BoardcfgTest, WithoutPciBiosOnlyTheMessageAppears) {
    // A machine whose BIOS lacks PCI support: the board is present, but the utility stops at the
    // message.
    make_machine({board(0, 5, 0x7A10, 0xC000, 0xE000)}, /*pci_bios=*/false);
    EXPECT_EQ(run("1"), 0);
    EXPECT_EQ(console->output(), "No support PCI BIOS !!\n");
    EXPECT_EQ(console->clears(), 0);
    // An empty log means no port was read or written at all.
    EXPECT_TRUE(log.empty());
}

TEST_F(BoardcfgTest, NoBoardsShowsMenuAndTouchesNoPort) {
    make_machine({});
    EXPECT_EQ(run("2"), 0);
    EXPECT_EQ(console->clears(), 1);
    // With no boards, choice 2 still ends with the success text, even though nothing was written.
    EXPECT_EQ(console->output(), std::string(kMenu) + "2\n" + kUpdateOk);
    EXPECT_TRUE(log.empty());
}

TEST_F(BoardcfgTest, OtherKeysAndEndOfInputLeaveBoardsAlone) {
    const struct {
        std::string keys;
        std::string echo;
    } cases[] = {{"3", "3\n"},
                 {"x", "x\n"},
                 {"\x1b", "\x1b\n"},
                 {std::string(1, '\0'), std::string(1, '\0') + "\n"},
                 {"", "\n"}};
    for (const auto& c : cases) {
        // The loop reuses one fixture, so SetUp and TearDown are called per case to give each its
        // own machine, log and console.
        SetUp();
        make_machine({board(0, 5, 0x7A10, 0xC002, 0xE000)});
        auto before = machine->eeprom(0).words();
        EXPECT_EQ(run(c.keys), 0);
        const std::string& out = console->output();
        // The 5 subtracted is the length of "bye!\n", so the tail checked is exactly the echoed
        // key followed by the farewell.
        EXPECT_EQ(out.substr(out.size() - c.echo.size() - 5), c.echo + "bye!\n");
        EXPECT_EQ(machine->eeprom(0).words(), before);
        // The only traffic on the board's control port is the listing's READs; no EWEN, WRITE or
        // EWDS went out.
        for (const auto& ins : decode(log, control_port(0xE000)).instructions) EXPECT_EQ(ins.kind, Instruction::READ);
        TearDown();
    }
}

// Ctrl+C at the menu (code 3 from a terminal in raw mode) ends the run with
// the status a shell gives SIGINT, every EEPROM only read.
TEST_F(BoardcfgTest, CtrlCAtTheMenuEndsWithStatus130AndWritesNothing) {
    make_machine({board(0, 5, 0x7A10, 0xC002, 0xE000), board(1, 2, 0x7A20, 0xC000, 0xE100)});
    const auto before0 = machine->eeprom(0).words(), before1 = machine->eeprom(1).words();
    bool saved = false;
    // The "2" after Ctrl+C would choose a rewrite if it were read, so an unchanged EEPROM shows
    // that input stops at Ctrl+C.
    EXPECT_EQ(run("\x03"
                  "2",
                  [&] { return saved = true; }),
              130);
    const std::string& out = console->output();
    EXPECT_TRUE(out.ends_with("Select :^C\n")) << out;
    EXPECT_FALSE(saved);
    EXPECT_EQ(machine->eeprom(0).words(), before0);
    EXPECT_EQ(machine->eeprom(1).words(), before1);
    for (const uint16_t port : {control_port(0xE000), control_port(0xE100)})
        for (const auto& ins : decode(log, port).instructions) EXPECT_EQ(ins.kind, Instruction::READ);
}

// The outcome is told once the new settings are kept: the save runs before
// "Update OK.", and one that fails turns the report into a failure.
TEST_F(BoardcfgTest, UpdateOkComesOnlyAfterTheSave) {
    const struct {
        bool save_ok;
        int status;
        const char* told;
    } cases[] = {
        {true, 0, "\nUpdate OK.\n"},
        {false, 2, "\nUpdate FAILED: the boards were rewritten but the new settings could not be saved.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.save_ok ? "saved" : "not saved");
        SetUp();
        make_machine({board(0, 5, 0x7A10, 0xC000, 0xE000)});
        std::string output_at_save;
        // The callback snapshots the console when the save runs, so the check below can show that
        // nothing after the echoed key had been printed yet.
        EXPECT_EQ(run("2",
                      [&] {
                          output_at_save = console->output();
                          return c.save_ok;
                      }),
                  c.status);
        EXPECT_TRUE(output_at_save.ends_with("Select :2\n")) << output_at_save;
        // The board is rewritten before the save in both cases, so a failed save still leaves
        // 0xC002 in word 9.
        EXPECT_EQ(machine->eeprom(0).words()[9], 0xC002);  // the board itself was written
        const std::string& out = console->output();
        EXPECT_NE(out.find(c.told), std::string::npos) << out;
        if (!c.save_ok) {
            EXPECT_EQ(out.find("Update OK."), std::string::npos) << out;
        }
        TearDown();
    }
}

TEST_F(BoardcfgTest, NumberingRestartsPerCardTypeAndStopsAtThirty) {
    std::vector<SimBoardSpec> boards;
    // 31 boards of one type on buses 0 to 30, each with its own I/O base 0x1000 + 0x40 * i,
    // followed by one board of another type on bus 200.
    for (unsigned i = 0; i < 31; ++i)
        boards.push_back(board(i, 1, 0x7A20, 0xC000, static_cast<uint16_t>(0x1000 + 0x40 * i)));
    boards.push_back(board(200, 3, 0x7A30, 0xC000, 0xF000));
    make_machine(boards);
    run("3");
    const std::string& out = console->output();
    // The 30th listed board is the one on bus 29, and there is no 31st entry.
    EXPECT_NE(out.find("cards 30: (bus no=29, device no=1) "), std::string::npos);
    EXPECT_EQ(out.find("cards 31:"), std::string::npos);
    EXPECT_NE(out.find("Card Type -- QR-308K\ncards 1: (bus no=200, device no=3) "), std::string::npos);
    // scan_card_type stops counting type 1 at 30 boards.
    EXPECT_EQ(scan_card_type(1), 30);
    // The 31st board's EEPROM is never read.
    EXPECT_TRUE(decode(log, control_port(0x1000 + 0x40 * 30)).instructions.empty());
}

TEST_F(BoardcfgTest, BoardsPastThirtyOfOneTypeAreNamedAndReportedUnchanged) {
    std::vector<SimBoardSpec> boards;
    // 40 boards of one type, so the ten on buses 30 to 39 are over the limit. The other-type board
    // is added last and sits at index 40.
    for (unsigned i = 0; i < 40; ++i)
        boards.push_back(board(i, 1, 0x7A20, 0xC000, static_cast<uint16_t>(0x1000 + 0x40 * i)));
    boards.push_back(board(200, 3, 0x7A30, 0xC000, 0xF000));
    make_machine(boards);
    std::vector<std::array<uint16_t, 64>> before;
    for (size_t i = 0; i < machine->board_count(); ++i) before.push_back(machine->eeprom(i).words());
    // Exit status 1 marks a rewrite in which some boards were left out.
    EXPECT_EQ(run("2"), 1);

    std::string left_out = "\nOver 30 boards of one card type: these are not listed and will not be changed:\n";
    std::string not_changed = "\nUpdate FAILED on these boards:\n";
    for (unsigned bus = 30; bus < 40; ++bus) {
        std::string where = "Q116Vela/PCI (bus no=" + std::to_string(bus) + ", device no=1, function no=0)";
        left_out += where + "\n";
        // Each left-out board is named with its function number and appears twice: once after the
        // listing and once in the failure report.
        not_changed += where + ": not changed, over 30 boards of one card type\n";
    }
    const std::string& out = console->output();
    // Named once the whole listing is out, just before the menu.
    EXPECT_NE(out.find("cards 1: (bus no=200, device no=3)  IRQ=11, Memory Bank=D0000000\n"
                       "\t\tEEprom Config: Above 1MB\n" +
                       left_out + kMenu + "2\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Update OK."), std::string::npos);
    EXPECT_NE(out.find(not_changed + "The other boards were updated.\n"), std::string::npos) << out;

    for (size_t i = 0; i < machine->board_count(); ++i) {
        auto expected = before[i];
        // Only the first 30 boards of the type and the other-type board at index 40 get word 9
        // rewritten to 0xC002; boards 30 to 39 keep every word.
        if (i < 30 || i == 40) expected[9] = 0xC002;
        EXPECT_EQ(machine->eeprom(i).words(), expected) << "board " << i;
    }
}

TEST_F(BoardcfgTest, IoBaseComesFromTheSecondBarLowWord) {
    SimBoardSpec b = board(0, 5, 0x7A10, 0xC000, 0);
    // The I/O base is the low 16 bits with bits 0 and 1 cleared: 0xABCDE053 gives 0xE053 and then
    // 0xE050.
    b.config[5] = 0xABCDE053;  // bits 16-31 ignored, bits 0-1 cleared
    make_machine({b});
    EXPECT_EQ(board_io_base(platform::pci_location(0, 5, 0)), 0xE050);
    run("3");
    // The control port is therefore 0xE050 + 0x53 = 0xE0A3, and the listing's 50 READs all arrive
    // there.
    EXPECT_EQ(decode(log, 0xE050 + 0x53).instructions.size(), 50u);
}

TEST_F(BoardcfgTest, ReadSendsTheInstructionBitsWithEveryLineStateTwice) {
    make_machine({board(0, 5, 0x7A10, 0xC000, 0xE000)});
    run("3");
    // READ 0 is 1 1 0 000000: per bit CS, then DI set up, then SK rising.
    std::vector<uint8_t> expected;
    // In the written byte, 0x02 is CS, 0x04 is DI and 0x01 is SK. Each bit is three states, each
    // written twice, so the 9 bits make 54 writes.
    for (int bit : {1, 1, 0, 0, 0, 0, 0, 0, 0})
        for (uint8_t v : {uint8_t{0x02}, uint8_t(bit ? 0x06 : 0x02), uint8_t(bit ? 0x07 : 0x03)}) {
            expected.push_back(v);
            expected.push_back(v);
        }
    std::vector<uint8_t> first;
    for (size_t i = 0; i < log.size() && first.size() < expected.size(); ++i) {
        // These first 54 accesses must all be writes to this board's control port 0xE053.
        ASSERT_TRUE(log[i].is_out);
        EXPECT_EQ(log[i].port, 0xE053);
        first.push_back(log[i].value);
    }
    EXPECT_EQ(first, expected);
    // Then one discarded read and 16 clocked reads.
    size_t reads = 0;
    // The count runs from just after the instruction bits up to the first access whose value is
    // 0x00.
    for (size_t i = expected.size(); i < log.size() && log[i].value != 0x00; ++i) reads += !log[i].is_out;
    EXPECT_EQ(reads, 17u);

    Decoded d = decode(log, 0xE053);
    EXPECT_TRUE(d.doubled);
    ASSERT_EQ(d.instructions.size(), 50u);
    // The listing reads words 0 to 49 in order, one READ per word.
    for (int a = 0; a < 50; ++a) EXPECT_EQ(d.instructions[a], (Instruction{Instruction::READ, a}));
}

TEST_F(BoardcfgTest, RewriteKeepsEachBoardsOwnWords) {
    make_machine({
        board(0, 5, 0x7A10, 0xC002, 0xE000),
        board(0, 6, 0x7A10, 0xC000, 0xE100),
        board(3, 1, 0x7A30, 0x1234, 0xE200),
    });
    std::vector<std::array<uint16_t, 64>> before;
    for (size_t i = 0; i < 3; ++i) before.push_back(machine->eeprom(i).words());
    // Choice 1 writes 0xC000 to word 9 on every board, including the 0x7A30 board whose word 9 was
    // the unknown 0x1234.
    EXPECT_EQ(run("1"), 0);
    EXPECT_EQ(console->output().substr(console->output().size() - std::string(kUpdateOk).size()), kUpdateOk);

    const uint16_t ids[] = {0x7A10, 0x7A10, 0x7A30};
    for (size_t i = 0; i < 3; ++i) {
        auto expected = before[i];
        // Word 0 must end up holding the board's device id, as board() seeded it.
        expected[0] = ids[i];
        expected[9] = 0xC000;
        EXPECT_EQ(machine->eeprom(i).words(), expected) << "board " << i;  // words 50-63 as they were
        // The chip is write-disabled again after the rewrite and has received exactly one command
        // byte.
        EXPECT_FALSE(machine->eeprom(i).write_enabled());
        EXPECT_EQ(machine->eeprom(i).command_bytes(), 1);
    }
}

TEST_F(BoardcfgTest, RewriteSendsEwenFiftyWritesEwdsThenVerifiesAndCommandsPerType) {
    make_machine({
        board(0, 5, 0x7A10, 0xC000, 0xE000),
        board(0, 6, 0x7A10, 0xC000, 0xE100),
        board(0, 7, 0x7A20, 0xC000, 0xE200),
    });
    EXPECT_EQ(run("2"), 0);
    for (uint16_t base : {0xE000, 0xE100, 0xE200}) {
        Decoded d = decode(log, control_port(base));
        EXPECT_TRUE(d.doubled);
        // Per board: 50 listing READs, EWEN at 50, WRITEs of words 0 to 49 at 51 to 100, EWDS at
        // 101, then 50 verifying READs at 102 to 151.
        ASSERT_EQ(d.instructions.size(), 50u + 1 + 50 + 1 + 50);
        EXPECT_EQ(d.instructions[50].kind, Instruction::EWEN);
        for (int a = 0; a < 50; ++a) {
            const Instruction& w = d.instructions[51 + a];
            EXPECT_EQ(w.kind, Instruction::WRITE);
            EXPECT_EQ(w.address, a);
        }
        EXPECT_EQ(d.instructions[51 + 9].data, 0xC002);
        EXPECT_EQ(d.instructions[101].kind, Instruction::EWDS);
        for (int a = 0; a < 50; ++a) EXPECT_EQ(d.instructions[102 + a], (Instruction{Instruction::READ, a}));
        // The single command byte comes after all 152 instructions, so it follows this board's
        // verification.
        EXPECT_EQ(d.command_bytes_after, std::vector<size_t>{152});
    }

    // Runs of accesses to one port: reading of all boards, then the first
    // type's two rewrites, their command bytes, then the second type.
    const uint16_t p1 = control_port(0xE000), p2 = control_port(0xE100), p3 = control_port(0xE200);
    std::vector<uint16_t> runs;
    std::vector<size_t> run_length;
    for (const auto& a : log) {
        if (runs.empty() || runs.back() != a.port) {
            runs.push_back(a.port);
            run_length.push_back(0);
        }
        ++run_length.back();
    }
    // The three listing runs come first. Then come the first type's rewrites on p1 and p2, then
    // its command bytes on p1 and p2, and last the second type's board on p3, rewrite and command
    // byte together.
    EXPECT_EQ(runs, (std::vector<uint16_t>{p1, p2, p3, p1, p2, p1, p2, p3}));
    ASSERT_EQ(run_length.size(), 8u);
    // Runs 5 and 6 are a single access each: the lone 0x60 command byte sent to each board of the
    // first type.
    EXPECT_EQ(run_length[5], 1u);
    EXPECT_EQ(run_length[6], 1u);
    // The last access is p3's command byte, written after everything else.
    EXPECT_EQ(log.back(), (platform::PortAccess{true, p3, 0x60}));
}

TEST_F(BoardcfgTest, SilentBoardIsReportedAndTheOthersAreStillWritten) {
    const struct {
        int do_level;
        int16_t result;
        const char* reason;
    } cases[] = {
        {0, EEPROM_NOT_READY, "EEPROM not ready after a write"},
        {1, EEPROM_VERIFY_ERROR, "EEPROM words differ from what was written"},
    };
    for (const auto& c : cases) {
        SetUp();
        SimBoardSpec dead = board(4, 2, 0x7A10, 0xC000, 0xE000);
        // The chip does not respond, and its DO line is held at the given level. Held low, the
        // write never reports ready; held high, writes seem to finish, but the words read back do
        // not match.
        dead.eeprom_responds = false;
        dead.eeprom_do = c.do_level;
        make_machine({dead, board(5, 1, 0x7A20, 0xC000, 0xE100)});
        EXPECT_EQ(run("2"), 1);
        const std::string& out = console->output();
        // The silent chip's word 9 does not read as either known setting, so it is listed as
        // Unknown.
        EXPECT_NE(out.find("\t\tEEprom Config: Unknown\n"), std::string::npos);
        EXPECT_EQ(out.find("Update OK."), std::string::npos);
        EXPECT_NE(out.find(std::string("\nUpdate FAILED on these boards:\n"
                                       "Q540Vela/PCI (bus no=4, device no=2): ") +
                           c.reason +
                           "\n"
                           "The other boards were updated.\n"),
                  std::string::npos)
            << out;
        ASSERT_EQ(update_failure_count, 1);
        EXPECT_EQ(update_failures[0].result, c.result);
        // The working board on bus 5 is still rewritten after the silent board fails.
        EXPECT_EQ(machine->eeprom(1).words()[9], 0xC002);

        Decoded d = decode(log, control_port(0xE000));
        if (c.result == EEPROM_NOT_READY) {
            // EWEN, the first WRITE, then straight to EWDS; no verification.
            ASSERT_EQ(d.instructions.size(), 50u + 3);
            EXPECT_EQ(d.instructions[50].kind, Instruction::EWEN);
            EXPECT_EQ(d.instructions[51].kind, Instruction::WRITE);
            EXPECT_EQ(d.instructions[52].kind, Instruction::EWDS);
            size_t polls = 0;
            for (const auto& a : log) polls += !a.is_out && a.port == control_port(0xE000);
            // Each of the 50 listing READs makes 17 reads of the port; the rest are the ready
            // polls after the first WRITE, EEPROM_READY_POLLS in all before giving up.
            EXPECT_EQ(polls, 50u * 17 + EEPROM_READY_POLLS);
        }
        // The failing board still receives its type's command byte, exactly once.
        EXPECT_EQ(d.command_bytes_after.size(), 1u);
        TearDown();
    }
}

// Stands in front of a board's chip as a host file would: from the n-th
// access on (counted from the first, or from the chip's write enable) every
// access fails and is reported as a port fault.
class FailingPort : public platform::PortDevice {
public:
    // fail_from is 1-based: with 100, accesses 1 to 99 pass through and the 100th and every later
    // one fail.
    FailingPort(platform::Eeprom93C46& chip, long fail_from, bool after_enable)
        : chip_(chip), fail_from_(fail_from), after_enable_(after_enable) {}
    // A failing read returns 0xFF and never reaches the chip.
    uint8_t in(uint16_t port) override {
        if (fails()) return 0xFF;
        return chip_.in(port);
    }
    // A failing write is dropped and never reaches the chip.
    void out(uint16_t port, uint8_t value) override {
        if (!fails()) chip_.out(port, value);
    }

private:
    bool fails() {
        // Without after_enable every access is counted. With it, counting starts at the first
        // access that finds the chip write-enabled, and it goes on after EWDS because counted_ is
        // then above zero.
        if (!after_enable_ || chip_.write_enabled() || counted_ > 0) ++counted_;
        if (counted_ < fail_from_) return false;
        // Every failing access reports this fault text, which the utility then repeats in its
        // listing and report lines.
        platform::port_fault("cannot write port 0xE053 through resource1: Input/output error");
        return true;
    }
    platform::Eeprom93C46& chip_;
    long fail_from_, counted_ = 0;
    bool after_enable_;
};

TEST_F(BoardcfgTest, AFailedPortAccessLeavesItsBoardNotUpdatedAndTheOthersDone) {
    const struct {
        const char* name;
        long fail_from;
        bool after_enable;
        const char* listed;    // the board's listing line
        const char* reported;  // its line in the report
        bool written;          // whether any WRITE reached it
    } cases[] = {
        {"in the middle of the rewrite", 2000, true, "\t\tEEprom Config: Above 1MB\n",
         "Q540Vela/PCI (bus no=4, device no=2): not updated: cannot write port 0xE053 through resource1: "
         "Input/output error\n",
         true},
        {"while it is first read", 100, false,
         "\t\tEEprom Config: not read (cannot write port 0xE053 through resource1: Input/output error)\n",
         "Q540Vela/PCI (bus no=4, device no=2): not updated, its EEPROM could not be read: cannot write port 0xE053 "
         "through resource1: Input/output error\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        make_machine({board(4, 2, 0x7A10, 0xC000, 0xE000), board(5, 1, 0x7A20, 0xC000, 0xE100)});
        const auto before = machine->eeprom(0).words();
        FailingPort failing(machine->eeprom(0), c.fail_from, c.after_enable);
        // Placed over just this board's control port, so the other board's traffic bypasses the
        // wrapper.
        platform::port_attach(control_port(0xE000), control_port(0xE000), &failing);
        EXPECT_EQ(run("2"), 1);
        const std::string& out = console->output();
        EXPECT_NE(out.find(c.listed), std::string::npos) << out;
        EXPECT_EQ(out.find("Update OK."), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("\nUpdate FAILED on these boards:\n") + c.reported +
                           "The other boards were updated.\n"),
                  std::string::npos)
            << out;
        ASSERT_EQ(update_failure_count, 1);
        EXPECT_EQ(machine->eeprom(1).words()[9], 0xC002) << "the other board was not done";
        bool written = false;
        for (const Instruction& i : decode(log, control_port(0xE000)).instructions)
            written = written || i.kind == Instruction::WRITE;
        EXPECT_EQ(written, c.written);
        if (!c.written) {
            // A board whose listing read failed keeps all its words.
            EXPECT_EQ(machine->eeprom(0).words(), before);
        }
        // Detached before the local wrapper goes out of scope at the end of the iteration.
        platform::port_detach(&failing);
    }
}

}  // namespace
}  // namespace test
