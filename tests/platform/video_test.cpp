/*
 * Tests the emulated EGA/VGA and Hercules video: VGA write modes, latches, read modes and the
 * memory window, driven through the graphics controller and sequencer ports. It also covers video
 * BIOS calls on each adapter, rendering of planar and Hercules memory into RGB images, the last
 * graphics picture kept after a return to text, and PNG writing and reading, including writes that
 * fail. Many tests call machine_start with an adapter first. The VGA ones do it through the
 * fixture, which also sets mode 12h.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "platform/cpu.h"
#include "platform/machine.h"
#include "platform/ports/ports.h"
#include "platform/video/video.h"

namespace platform {
namespace {

// Writes graphics controller register index through port 3CEh, with its value through 3CFh.
void gc_set(uint8_t index, uint8_t v) {
    port_out(0x3CE, index);
    port_out(0x3CF, v);
}
// Sets the sequencer map mask, which picks the planes a write reaches.
void map_mask(uint8_t v) {
    port_out(0x3C4, seq::kMapMask);
    port_out(0x3C5, v);
}

class Vga : public ::testing::Test {
protected:
    void SetUp() override {
        machine_start(machine_with(Adapter::vga));
        video_bios_set_mode(0x12);
    }
    // Colour index of one pixel, read through the video BIOS.
    static int pixel(int x, int y) { return video_bios_read_pixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y)); }
};

TEST_F(Vga, WriteMode0SetResetUnderBitMask) {
    // Set/reset 0Ah is 1010b. With set/reset enabled on all planes, planes 1 and 3 get ones and
    // planes 0 and 2 get zeros.
    gc_set(gc::kSetReset, 0x0A);
    gc_set(gc::kEnableSetReset, 0x0F);
    // Bit mask F0h lets the left four pixels take the set/reset colour. The right four keep the
    // latch bits, which are zero after the mode set.
    gc_set(gc::kBitMask, 0xF0);
    vga_read(0xA000, 0);  // load the latches
    vga_write(0xA000, 0, 0x00);
    EXPECT_EQ(vga_plane(0)[0], 0x00);
    EXPECT_EQ(vga_plane(1)[0], 0xF0);
    EXPECT_EQ(vga_plane(2)[0], 0x00);
    EXPECT_EQ(vga_plane(3)[0], 0xF0);
    EXPECT_EQ(pixel(0, 0), 10);
    EXPECT_EQ(pixel(4, 0), 0);
}

TEST_F(Vga, FunctionSelectCombinesWithLatches) {
    vga_plane(0)[5] = 0xFF;
    vga_plane(2)[5] = 0x0F;
    gc_set(gc::kDataRotate, 0x18);  // XOR
    map_mask(0x05);
    vga_read(0xA000, 5);
    // Plane 0: latch FFh XOR 3Ch = C3h. Plane 2: 0Fh XOR 3Ch = 33h. Map mask 05h leaves plane 1
    // untouched.
    vga_write(0xA000, 5, 0x3C);
    EXPECT_EQ(vga_plane(0)[5], 0xC3);
    EXPECT_EQ(vga_plane(2)[5], 0x33);
    EXPECT_EQ(vga_plane(1)[5], 0x00);  // masked off
}

TEST_F(Vga, WriteMode1CopiesLatchesAndWriteMode2WritesColour) {
    for (int p = 0; p < 4; ++p) vga_plane(p)[100] = static_cast<uint8_t>(0x11 * (p + 1));
    gc_set(gc::kMode, 1);
    vga_read(0xA000, 100);
    // Write mode 1 copies the latches loaded from offset 100 into offset 200 and ignores the CPU
    // byte.
    vga_write(0xA000, 200, 0x00);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_plane(p)[200], 0x11 * (p + 1));
    gc_set(gc::kMode, 2);
    gc_set(gc::kBitMask, 0x81);
    vga_read(0xA000, 300);
    // The CPU byte 5 is the colour. Bit mask 81h limits it to the outer two pixels of the byte,
    // and the rest keep the zero latches.
    vga_write(0xA000, 300, 0x05);
    // Offset 300 is row 300 / 80 = 3, byte 60, so its first pixel is x = 480.
    EXPECT_EQ(pixel(300 % 80 * 8, 300 / 80), 5);
    EXPECT_EQ(pixel(300 % 80 * 8 + 1, 300 / 80), 0);
    EXPECT_EQ(pixel(300 % 80 * 8 + 7, 300 / 80), 5);
}

TEST_F(Vga, ReadMapSelectAndColourCompare) {
    vga_plane(0)[7] = 0xF0;
    vga_plane(3)[7] = 0xCC;
    gc_set(gc::kReadMapSelect, 3);
    EXPECT_EQ(vga_read(0xA000, 7), 0xCC);
    gc_set(gc::kMode, 0x08);
    gc_set(gc::kColorCompare, 0x09);  // colour 9: planes 0 and 3
    // Read mode 1 sets a bit where planes 0 and 3 are 1 and planes 1 and 2 are 0: F0h AND CCh =
    // C0h.
    EXPECT_EQ(vga_read(0xA000, 7), 0xC0);
}

TEST_F(Vga, WindowAliasesAndOutsideIsIgnored) {
    // Linear AE980h minus the window base A0000h gives plane offset E980h.
    vga_write(0xAE98, 0x0000, 0xFF);  // plane offset E980h
    EXPECT_EQ(vga_plane(0)[0xE980], 0xFF);
    vga_write(0xAE98, 0x2000, 0x81);  // past the 64 KiB plane: wraps to 0980h
    EXPECT_EQ(vga_plane(0)[0x0980], 0x81);
    // Segment 9000h is below the window: the write is dropped and the read gives FFh.
    vga_write(0x9000, 0, 0x55);
    EXPECT_EQ(vga_read(0x9000, 0), 0xFF);
}

TEST(VideoBios, DisplayCombinationOnlyOnVga) {
    for (Adapter a : {Adapter::vga, Adapter::ega, Adapter::hercules}) {
        machine_start(machine_with(a));
        Regs r;
        r.ax = 0x1A00;
        int86(0x10, r);
        // INT 10h with AX = 1A00h reports support by returning AL = 1Ah, and only VGA does.
        EXPECT_EQ(r.al() == 0x1A, a == Adapter::vga);
        // The starting mode is 7 on Hercules and 3 otherwise.
        EXPECT_EQ(video_bios_get_mode(), a == Adapter::hercules ? 7 : 3);
    }
}

TEST(VideoBios, SetModeClearsPlanesAndResetsRegistersUnsupportedIsIgnored) {
    machine_start(machine_with(Adapter::ega));
    vga_plane(2)[0x1234] = 0x77;
    port_out(0x3CE, gc::kBitMask);
    port_out(0x3CF, 0x0F);
    video_bios_set_mode(0x12);  // not an EGA mode
    EXPECT_EQ(video_bios_get_mode(), 3);
    // An accepted mode clears all planes and resets the bit mask that was set to 0Fh.
    video_bios_set_mode(0x10);
    EXPECT_EQ(video_bios_get_mode(), 0x10);
    EXPECT_EQ(vga_plane(2)[0x1234], 0);
    EXPECT_EQ(vga_gc(gc::kBitMask), 0xFF);
    video_bios_cursor_shape(0x2000);
    EXPECT_EQ(peekw(bda::kSeg, bda::kCursorShape), 0x2000);
}

TEST(Display, PlanarRenderFollowsPaletteAndStartAddress) {
    machine_start(machine_with(Adapter::vga));
    video_bios_set_mode(0x12);
    // Byte 160 is row 2 at 80 bytes per row, and bit 7 is pixel x = 0.
    vga_plane(0)[80 * 2] = 0x80;  // (0, 2) colour 1
    vga_plane(2)[80 * 2] = 0x80;  // ... colour 5
    Image img = display_render();
    ASSERT_EQ(img.width, 640);
    ASSERT_EQ(img.height, 480);
    // RGB index of pixel (0, 2) at 3 bytes per pixel.
    const size_t i = (2 * 640) * 3;
    EXPECT_EQ(img.rgb[i], 0xAA);  // magenta
    EXPECT_EQ(img.rgb[i + 1], 0x00);
    EXPECT_EQ(img.rgb[i + 2], 0xAA);
    // After palette entry 5 is set to 3Fh, the green byte of that pixel reads FFh.
    video_bios_set_palette(5, 0x3F);
    img = display_render();
    EXPECT_EQ(img.rgb[i + 1], 0xFF);
    // Start address 160: row 2 of memory is the top row.
    port_out(0x3D4, crtc::kStartLow);
    port_out(0x3D5, 160);
    img = display_render();
    EXPECT_EQ(img.rgb[0], 0xFF);
}

TEST(Display, HerculesPageInterleaveAndVideoEnable) {
    machine_start(machine_with(Adapter::hercules));
    const uint8_t crtc_values[12] = {0x34, 0x28, 0x2B, 0x07, 0x69, 0x00, 0x66, 0x66, 0x02, 0x03, 0x0C, 0x0D};
    for (uint8_t i = 0; i < 12; ++i) {
        port_out(0x3B4, i);
        port_out(0x3B5, crtc_values[i]);
    }
    port_out(0x3B8, 0x0A);
    // Mode control 0Ah shows page 0 in graphics. With four 2000h banks, row 5 lies in bank 1 at 80
    // bytes past its start.
    pokeb(0xB000, 0x2000 + 80, 0x80);  // row 5 = bank 1, second group
    // Bit 0 of the same byte in the B800h page is pixel x = 7.
    pokeb(0xB800, 0x2000 + 80, 0x01);
    Image img = display_render();
    ASSERT_EQ(img.width, 640);
    ASSERT_EQ(img.height, 408);
    auto lit = [&](int x, int y) { return img.rgb[(y * 640 + x) * 3] != 0; };
    EXPECT_TRUE(lit(0, 5));
    EXPECT_FALSE(lit(7, 5));
    // Setting bit 7 shows the B800h page instead.
    port_out(0x3B8, 0x8A);
    img = display_render();
    EXPECT_FALSE(lit(0, 5));
    EXPECT_TRUE(lit(7, 5));
    port_out(0x3B8, 0x82);  // video off
    img = display_render();
    EXPECT_FALSE(lit(7, 5));
}

// The end of a run shows the last graphics screen even after text mode is
// back, on both kinds of adapter; a new graphics screen replaces it.
TEST(Display, LastGraphicsPictureOutlivesTheReturnToText) {
    auto lit = [](const Image& img, int x, int y) { return img.rgb[(y * img.width + x) * 3] != 0; };
    machine_start(machine_with(Adapter::vga));
    // Right after machine_start no graphics mode is on.
    EXPECT_FALSE(display_graphics());
    video_bios_set_mode(0x12);
    vga_plane(2)[80 * 3] = 0x80;  // (0, 3) lit
    video_bios_set_mode(3);
    EXPECT_FALSE(display_graphics());
    // The live render after the mode 3 switch no longer shows the pixel, but the kept picture
    // still has it.
    EXPECT_FALSE(lit(display_render(), 0, 3));
    Image kept = last_graphics_picture();
    ASSERT_EQ(kept.height, 480);
    EXPECT_TRUE(lit(kept, 0, 3));
    video_bios_set_mode(0x12);  // cleared planes: the picture now counts
    EXPECT_FALSE(lit(last_graphics_picture(), 0, 3));

    machine_start(machine_with(Adapter::hercules));
    // A new machine_start discards the VGA picture, so the kept picture matches the current
    // render.
    EXPECT_EQ(last_graphics_picture().rgb, display_render().rgb);  // nothing kept from the VGA run
    const uint8_t crtc_values[12] = {0x34, 0x28, 0x2B, 0x07, 0x69, 0x00, 0x66, 0x66, 0x02, 0x03, 0x0C, 0x0D};
    for (uint8_t i = 0; i < 12; ++i) {
        port_out(0x3B4, i);
        port_out(0x3B5, crtc_values[i]);
    }
    port_out(0x3B8, 0x0A);
    pokeb(0xB000, 0, 0x80);
    port_out(0x3B8, 0x28);  // back to text
    kept = last_graphics_picture();
    ASSERT_EQ(kept.height, 408);
    // Pixel (0, 0) was lit through bit 7 at offset 0 of page 0.
    EXPECT_TRUE(lit(kept, 0, 0));
}

TEST(Png, RoundTripAndClearErrors) {
    const auto dir = std::filesystem::temp_directory_path() / ("pngtest" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Image img;
    img.width = 3;
    img.height = 2;
    // A 3 × 2 image needs 18 RGB bytes.
    img.rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    std::string err;
    ASSERT_TRUE(png_write((dir / "a.png").string(), img, &err)) << err;
    Image back;
    ASSERT_TRUE(png_read((dir / "a.png").string(), &back, &err)) << err;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.rgb, img.rgb);
    {
        std::FILE* f = std::fopen((dir / "bad.png").c_str(), "wb");
        std::fputs("not a png", f);
        std::fclose(f);
    }
    EXPECT_FALSE(png_read((dir / "bad.png").string(), &back, &err));
    EXPECT_NE(err.find("not a readable PNG"), std::string::npos);
    // Reading a file that does not exist and writing into a folder that does not exist both fail.
    EXPECT_FALSE(png_read((dir / "none.png").string(), &back, &err));
    EXPECT_FALSE(png_write((dir / "nodir" / "x.png").string(), img, &err));
    std::filesystem::remove_all(dir);
}

// A disk that fills up (a file size limit here) fails the write with a
// message, keeps an older picture of that name whole and leaves no half file.
TEST(Png, AFailedWriteKeepsTheOlderPictureWhole) {
    const auto dir = std::filesystem::temp_directory_path() / ("pngfull" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "shot.png").string();
    Image small;
    small.width = small.height = 1;
    small.rgb = {1, 2, 3};
    std::string err;
    ASSERT_TRUE(png_write(path, small, &err)) << err;
    const auto old_size = std::filesystem::file_size(path);
    Image noise;  // does not compress below the limit
    noise.width = noise.height = 64;
    // Bytes from the top of a linear congruential sequence give 12288 bytes of noise that stays
    // above the 4096-byte limit after compression.
    uint32_t x = 7;
    for (int i = 0; i < 64 * 64 * 3; ++i)
        noise.rgb.push_back(static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24));

    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    // SIGXFSZ is ignored so that writing past the limit fails with an error instead of ending the
    // process.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small_limit = was;
    small_limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small_limit), 0);
    const bool written = png_write(path, noise, &err);
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_NE(err.find("cannot write " + path), std::string::npos) << err;
    Image back;
    ASSERT_TRUE(png_read(path, &back, &err)) << err;
    EXPECT_EQ(back.rgb, small.rgb);
    EXPECT_EQ(std::filesystem::file_size(path), old_size);
    // No temporary or partial file is left beside the old picture.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    ASSERT_TRUE(png_write(path, noise, &err)) << err;  // with room it is replaced
    ASSERT_TRUE(png_read(path, &back, &err)) << err;
    EXPECT_EQ(back.rgb, noise.rgb);
    std::filesystem::remove_all(dir);
}

// Written through a temporary file, a picture still gets the rights any new
// file gets (not the temporary file's owner-only ones).
TEST(Png, ANewPictureGetsTheUsualRights) {
    const auto dir = std::filesystem::temp_directory_path() / ("pngmode" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "shot.png").string();
    Image img;
    img.width = img.height = 1;
    img.rgb = {1, 2, 3};
    // With umask 027, a file created with 0666 gets 0640, which is what the check expects.
    const mode_t was = ::umask(027);
    std::string err;
    const bool written = png_write(path, img, &err);
    ::umask(was);
    ASSERT_TRUE(written) << err;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
