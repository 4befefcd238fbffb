/*
 * Tests MachineFile against JSON machine descriptions: rejection of malformed text with a one-line
 * message, the config words a board gets from its named fields or from an explicit "config" list,
 * writing board EEPROM contents back into the file, and the message for a missing file. Each test
 * uses a fresh MachineFile. parse or load must succeed before spec() or save_eeproms is used. The
 * save tests check that the other fields, the file's mode, a symlink to the file and the folder
 * contents all come through the rewrite unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pci/machine_file.h"

namespace {

using platform::MachineFile;

// Each case pairs a rejected text with a fragment its message must contain, so the wording can
// grow around that fragment without breaking the test.
TEST(MachineFile, MalformedDescriptionsGetOneClearLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must be a JSON object"},
        {R"({"pci_bios": 1})", "\"pci_bios\" must be true or false"},
        {R"({"boards": {}})", "\"boards\" must be an array"},
        {R"({"board": []})", "unknown field \"board\""},
        {R"({"boards": [5]})", "boards[0]: must be an object"},
        {R"({"boards": [{"device": 1, "device_id": 1}]})", "boards[0]: missing \"bus\""},
        {R"({"boards": [{"bus": 256, "device": 1, "device_id": 1}]})", "boards[0]: \"bus\" must be a number 0-255"},
        {R"({"boards": [{"bus": -1, "device": 1, "device_id": 1}]})", "\"bus\" must be"},
        {R"({"boards": [{"bus": 0, "device": 32, "device_id": 1}]})", "\"device\" must be a number 0-31"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": "0x1G"}]})", "\"device_id\" must be"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": "0x10000"}]})", "\"device_id\" must be"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": 1.5}]})", "\"device_id\" must be"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": 1, "eeprom": [1, 2]}]})",
         "\"eeprom\" must be an array of 64"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": 1, "config": [1]}]})",
         "\"config\" must be an array of 16"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": 1, "eeprom_do": 2}]})",
         "\"eeprom_do\" must be a number 0-1"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": 1, "eeprom_responds": "no"}]})",
         "\"eeprom_responds\" must be true"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": 1, "iqr": 5}]})", "boards[0]: unknown field \"iqr\""},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": 1, "bar1": 57345},
                        {"bus": 0, "device": 1, "device_id": 2, "bar1": 256}]})",
         "both at bus 0, device 1, function 0"},
        {R"({"boards": [{"bus": 0, "device": 1, "device_id": 1, "bar1": "0xE001"},
                        {"bus": 0, "device": 2, "device_id": 2, "bar1": "0x1E002"}]})",
         "share the EEPROM port 0xE053"},
    };
    // A fresh MachineFile per case keeps state left by an earlier failed parse out of the next
    // case.
    for (const auto& c : cases) {
        MachineFile f;
        std::string error;
        EXPECT_FALSE(f.parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
        // The message must fit on one line, even for nested board errors.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(MachineFile, DefaultsAndConfigOverride) {
    MachineFile f;
    std::string error;
    // Board a names its fields and takes every default. Board b gives all 16 config words, and
    // those win over its bar1 and device_id.
    ASSERT_TRUE(f.parse(R"({"boards": [
        {"bus": 1, "device": 2, "device_id": "0x7A20", "irq": 9, "bar1": "0xE001", "bar2": 3221225472},
        {"bus": 1, "device": 3, "function": 1, "device_id": "0x7A20", "bar1": "0xE101",
         "config": ["0x12345678", 0, 0, 0, 0, "0x0000F001", 0, 0, 0, 0, 0, 0, 0, 0, 0, "0x000001FF"]}]})",
                        &error))
        << error;
    const auto& spec = f.spec();
    EXPECT_TRUE(spec.pci_bios);
    ASSERT_EQ(spec.boards.size(), 2u);
    const auto& a = spec.boards[0];
    // The high half is device_id 7A20h. The low half 1F2Eh is the vendor ID a board gets when none
    // is given.
    EXPECT_EQ(a.config[0], 0x7A201F2Eu);
    // bar1 lands in config word 5, bar2 (3221225472 = C0000000h) in word 6, and irq in the low
    // byte of word 15.
    EXPECT_EQ(a.config[5], 0xE001u);
    EXPECT_EQ(a.config[6], 0xC0000000u);
    EXPECT_EQ(a.config[15], 9u);
    EXPECT_EQ(a.config[1], 0u);
    // A board without an "eeprom" list gets all 64 words as FFFFh.
    EXPECT_EQ(a.eeprom[63], 0xFFFF);
    EXPECT_TRUE(a.eeprom_responds);
    const auto& b = spec.boards[1];
    EXPECT_EQ(b.vendor_id(), 0x5678);
    // The port follows config word 5 (F001h), not bar1 (E101h): F001h gives F053h, just as bar1
    // E001h gives E053h in the rejected cases.
    EXPECT_EQ(b.eeprom_port(), 0xF053);
    EXPECT_EQ(b.location(), platform::pci_location(1, 3, 1));
}

TEST(MachineFile, SavesEepromsBackKeepingTheRestOfTheFile) {
    namespace fs = std::filesystem;
    // The process ID in the folder name keeps parallel runs of this test apart.
    fs::path dir = fs::temp_directory_path() / ("machine_file_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path path = dir / "m.json";
    {
        std::ofstream out(path);
        std::string words;
        // Builds 64 comma-separated "0x1234" entries, a full EEPROM list.
        for (int i = 0; i < 64; ++i) words += std::string(i ? "," : "") + "\"0x1234\"";
        out << R"({"pci_bios": true, "boards": [
            {"bus": 9, "device": 1, "device_id": "0x7A30", "bar1": "0xE201", "irq": 4},
            {"bus": 0, "device": 1, "device_id": "0x7A10", "bar1": "0xE001", "eeprom": [)"
            << words << "]}]}";
    }
    ::chmod(path.c_str(), 0640);
    // The bus 9 board comes first in the file and has no EEPROM list. The bus 0 board has one.
    MachineFile f;
    std::string error;
    ASSERT_TRUE(f.load(path.string(), &error)) << error;
    {
        // The block ends the machine before the file is read back.
        platform::SimPciMachine m(f.spec());
        // Boards are held in bus order: the file's second board comes first.
        ASSERT_EQ(m.board(0).file_index, 1u);
        ASSERT_TRUE(f.save_eeproms(m, &error)) << error;
    }
    MachineFile again;
    ASSERT_TRUE(again.load(path.string(), &error)) << error;
    // After the rewrite, the bus 9 board keeps its irq 4 and reads back EEPROM words of FFFFh.
    EXPECT_EQ(again.spec().boards[0].config[15], 4u);
    EXPECT_EQ(again.spec().boards[0].eeprom[0], 0xFFFF);
    EXPECT_EQ(again.spec().boards[1].eeprom[63], 0x1234);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The rewrite keeps the 0640 mode set before loading.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
    fs::remove_all(dir);
}

TEST(MachineFile, SaveWritesThroughASymlinkAndKeepsIt) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("machine_file_link_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "links");
    fs::path target = dir / "data" / "m.json";
    fs::path link = dir / "links" / "m.json";
    std::ofstream(target) << R"({"boards": [{"bus": 0, "device": 1, "device_id": "0x7A10", "bar1": "0xE001"}]})";
    // The save must resolve this relative target against the links folder.
    fs::create_symlink("../data/m.json", link);  // relative to the link's folder, not ours

    MachineFile f;
    std::string error;
    ASSERT_TRUE(f.load(link.string(), &error)) << error;
    {
        platform::SimPciMachine m(f.spec());
        ASSERT_TRUE(f.save_eeproms(m, &error)) << error;
    }
    // The link is still a link with the same relative text, so the save went through it rather
    // than replacing it.
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../data/m.json");
    std::stringstream text;
    text << std::ifstream(target).rdbuf();
    // The target file, which had no "eeprom" field before, now has one.
    EXPECT_NE(text.str().find("\"eeprom\""), std::string::npos) << text.str();
    // The temporary file was made and renamed in the target's folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "links"), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(MachineFile, MissingFileNamesThePath) {
    MachineFile f;
    std::string error;
    EXPECT_FALSE(f.load("/nonexistent/m.json", &error));
    // The message is the path, a colon and the system's error text.
    EXPECT_EQ(error, "/nonexistent/m.json: No such file or directory");
}

}  // namespace
