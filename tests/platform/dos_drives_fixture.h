// DOS scenarios that run on every kind of drive: each test of a fixture
// derived from DosOnEachKind runs once per kind in kDriveKinds, on a drive
// C: that holds the base files of fat_fixture.h. The machine is fresh.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "tests/platform/fat_fixture.h"

namespace platform {

inline uint16_t h(int32_t handle) { return static_cast<uint16_t>(handle); }

inline int32_t write_text(int32_t handle, const std::string& s) {
    return dos_write(h(handle), reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint16_t>(s.size()));
}

inline std::string read_all(const std::string& path) {
    const int32_t f = dos_open(path, kDosRead);
    if (f < 0) return "(error " + std::to_string(f) + ")";
    std::string s;
    uint8_t buf[1000];
    int32_t got;
    while ((got = dos_read(h(f), buf, sizeof buf)) > 0)
        s.append(reinterpret_cast<char*>(buf), static_cast<size_t>(got));
    dos_close(h(f));
    return s;
}

// The kinds of drive every DOS scenario runs on; a new kind of drive is one
// more value here (and its backing in DosOnEachKind::map).
enum class DriveKind { folder, image };
constexpr DriveKind kDriveKinds[] = {DriveKind::folder, DriveKind::image};
inline std::string drive_kind_name(const ::testing::TestParamInfo<DriveKind>& info) {
    return info.param == DriveKind::image ? "image" : "folder";
}

// Drives that hold the base files (fat_fixture.h): folders, or 1440 KB
// images (720 KB for a second drive).
class DosOnEachKind : public fat_test::FatImages, public ::testing::WithParamInterface<DriveKind> {
protected:
    std::vector<Regs> offered;
    uint8_t answer = critical::kFail;

    bool image() const { return GetParam() == DriveKind::image; }
    void SetUp() override {
        FatImages::SetUp();
        machine_start();
        map('C');
    }
    void TearDown() override {
        dos_reset();
        FatImages::TearDown();
    }
    std::filesystem::path backing(char letter) const {
        return dir / (image() ? std::string(1, letter) + ".img" : std::string(1, letter));
    }
    // Maps the letter to its backing, made the first time.
    void map(char letter, DriveOptions options = {}) {
        const std::filesystem::path b = backing(letter);
        if (!std::filesystem::exists(b)) {
            if (image())
                make(fat_test::format(letter == 'C' ? "1440" : "720"), b.filename().string());
            else
                fat_test::write_tree(b, fat_test::base_files());
        }
        std::string err;
        ASSERT_TRUE(dos_map_drive(letter, b.string(), &err, options)) << err;
    }
    void catch_int24() {
        routine_set({0x6000, 0}, [this](Regs& r) {
            offered.push_back(r);
            r.set_al(answer);
        });
        setvect(0x24, {0x6000, 0});
    }
    // Everything on the drive as the host sees it; an image is synced and
    // must pass fsck.fat first.
    fat_test::Tree tree(char letter = 'C') {
        if (!image()) return fat_test::read_tree(backing(letter));
        std::string err;
        EXPECT_TRUE(dos_sync(&err)) << err;
        EXPECT_EQ(fsck(backing(letter)), "");
        return mtools_tree(backing(letter));
    }
};

}  // namespace platform
