/*
 * Builds PSF1 and PSF2 fonts byte by byte, reads them with psf_parse or psf_load into a PsfFont,
 * and checks its Unicode map and pixels. convert then lays one or more PsfFonts out as a RawFont
 * of 256 cells at a requested cell size, and the tests check where glyphs land and what is
 * reported missing. Further tests check that damaged input is refused with a named error, that the
 * fonts on the demo disk are laid out by code page 437, and that the fontconv program replaces
 * only its output file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <filesystem>
#include <fstream>

#include "tools/fontconv/convert.h"
#include "tools/fontconv/psf.h"

namespace {

using fontconv::PsfFont;

// A PSF1 font of 256 8 x h glyphs: glyph g has row g % h set solid, and the
// Unicode table maps glyph g to code point cps[g] (when given).
std::vector<uint8_t> psf1(int h, const std::map<int, std::vector<uint16_t>>& cps) {
    // The header is the PSF1 magic, a mode byte of 2 when a Unicode table follows (0 otherwise),
    // and the glyph height; the width is fixed at 8, so each row is one byte.
    std::vector<uint8_t> d = {0x36, 0x04, static_cast<uint8_t>(cps.empty() ? 0 : 2), static_cast<uint8_t>(h)};
    for (int g = 0; g < 256; ++g)
        for (int r = 0; r < h; ++r) d.push_back(r == g % h ? 0xFF : 0x00);
    if (!cps.empty())
        for (int g = 0; g < 256; ++g) {
            auto it = cps.find(g);
            if (it != cps.end())
                for (uint16_t cp : it->second) {
                    d.push_back(static_cast<uint8_t>(cp));
                    d.push_back(static_cast<uint8_t>(cp >> 8));
                }
            d.push_back(0xFF);
            d.push_back(0xFF);
        }
    return d;
}

void put32(std::vector<uint8_t>& d, uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PSF2 font of n glyphs w x h with a UTF-8 table given as raw bytes.
std::vector<uint8_t> psf2(uint32_t n, uint32_t w, uint32_t h, const std::vector<uint8_t>& glyphs,
                          const std::vector<uint8_t>& table) {
    // The PSF2 magic, followed by version 0, a header size of 32 (4 magic bytes plus seven 32-bit
    // fields), a table flag, the count, the bytes per glyph, the height and the width. For w = 16
    // and h = 3, each glyph is 3 × 2 = 6 bytes.
    std::vector<uint8_t> d = {0x72, 0xB5, 0x4A, 0x86};
    put32(d, 0);
    put32(d, 32);
    put32(d, table.empty() ? 0 : 1);
    put32(d, n);
    put32(d, h * ((w + 7) / 8));
    put32(d, h);
    put32(d, w);
    d.insert(d.end(), glyphs.begin(), glyphs.end());
    d.insert(d.end(), table.begin(), table.end());
    return d;
}

TEST(Psf, Psf1UnicodeTablePlacesGlyphsInCodePageOrder) {
    // Glyph 7 is U+2500 (box horizontal), glyph 9 is 'A' and also a sequence.
    PsfFont f;
    std::string error;
    // Only the code point before FFFE maps to glyph 9. The 'A' and 030A after it form a sequence
    // and add no single mapping.
    ASSERT_TRUE(fontconv::psf_parse(psf1(16, {{7, {0x2500}}, {9, {'A', 0xFFFE, 'A', 0x030A}}}), f, error)) << error;
    EXPECT_EQ(f.unicode.at(0x2500), 7);
    EXPECT_EQ(f.unicode.at('A'), 9);
    EXPECT_EQ(f.unicode.count(0x030A), 0u);  // part of a sequence only
    fontconv::RawFont raw = fontconv::convert({&f}, 8, 16, false);
    EXPECT_TRUE(raw.pixel(0xC4, 0, 7));  // glyph 7's solid row is row 7
    EXPECT_TRUE(raw.pixel('A', 3, 9));
    EXPECT_FALSE(raw.pixel('A', 3, 7));
    // 256 cells minus C4h, 'A' and cell 0 leaves 253.
    EXPECT_EQ(raw.missing.size(), 253u);  // 0 is blank on purpose and not missing
}

TEST(Psf, Psf2Utf8TableAndWideGlyphs) {
    // The byte for glyph g, row r and byte b is at g × 6 + r × 2 + b. Index 6 is glyph 1, row 0,
    // byte 0, and index 11 is 6 + 2 × 2 + 1.
    std::vector<uint8_t> glyphs(2 * 2 * 3, 0);
    glyphs[6] = 0x80;   // glyph 1, row 0, left byte: leftmost pixel
    glyphs[11] = 0x01;  // glyph 1, row 2, right byte: pixel 15
    // glyph 0: 'x'; glyph 1: U+2588 (full block, 3 UTF-8 bytes) then a sequence.
    std::vector<uint8_t> table = {'x', 0xFF, 0xE2, 0x96, 0x88, 0xFE, 'a', 'b', 0xFF};
    PsfFont f;
    std::string error;
    // In the UTF-8 table, FF ends a glyph's entry and FE starts a sequence, so 'a' and 'b' map to
    // nothing on their own.
    ASSERT_TRUE(fontconv::psf_parse(psf2(2, 16, 3, glyphs, table), f, error)) << error;
    EXPECT_EQ(f.width, 16);
    EXPECT_EQ(f.unicode.at(0x2588), 1);
    EXPECT_EQ(f.unicode.count('a'), 0u);
    EXPECT_TRUE(f.pixel(1, 0, 0));
    EXPECT_TRUE(f.pixel(1, 15, 2));
    EXPECT_FALSE(f.pixel(1, 14, 2));
}

TEST(Psf, DamagedFilesAreRefused) {
    std::vector<uint8_t> good1 = psf1(16, {{1, {'a'}}});
    // 100 bytes is the 4-byte header plus 96 glyph bytes, far short of 256 × 16. Dropping the last
    // 3 bytes cuts the final FFFF terminator.
    std::vector<uint8_t> truncated_glyphs(good1.begin(), good1.begin() + 100);
    std::vector<uint8_t> truncated_table(good1.begin(), good1.end() - 3);
    std::vector<uint8_t> zero_height = {0x36, 0x04, 0, 0};
    // "psf2 huge" asks for 2^30 glyphs of 8 bytes each. "glyphs cut" needs 4 × 8 = 32 glyph bytes
    // but gets 20. In "bad UTF-8", C3 is followed by 'x' rather than a continuation byte. In "utf8
    // cut", the three-byte lead E2 has only one continuation byte.
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        const char* error;
    } cases[] = {
        {"empty", {}, "not a PSF font"},
        {"bad magic", {1, 2, 3, 4, 5}, "not a PSF font"},
        {"glyphs cut", truncated_glyphs, "ends inside the glyph table"},
        {"table cut", truncated_table, "unicode table ends early"},
        {"height 0", zero_height, "glyph height 0"},
        {"psf2 count 0", psf2(0, 8, 8, {}, {}), "inconsistent PSF2 header"},
        {"psf2 huge", psf2(1u << 30, 8, 8, {}, {}), "inconsistent PSF2 header"},
        {"psf2 glyphs cut", psf2(4, 8, 8, std::vector<uint8_t>(20), {}), "ends inside the glyph table"},
        {"psf2 bad utf8", psf2(1, 8, 1, {0}, {0xC3, 'x', 0xFF}), "bad UTF-8"},
        {"psf2 utf8 cut", psf2(1, 8, 1, {0}, {0xE2, 0x96}), "bad UTF-8"},
    };
    // Each case must fail, and its error must contain the expected phrase.
    for (const auto& c : cases) {
        PsfFont f;
        std::string error;
        EXPECT_FALSE(fontconv::psf_parse(c.data, f, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Convert, ScalingKeepsStrokesAtTheCellEdges) {
    // 8 x 16 source: U+2500 a full-width row 8, U+2502 a full-height column 3.
    std::vector<uint8_t> d = {0x36, 0x04, 2, 16};
    std::vector<uint8_t> glyphs(256 * 16, 0);
    // Glyph 0 gets its row 8 set across the full width. The byte 10h sets column 3 of glyph 1,
    // counting from the most significant bit as column 0.
    glyphs[0 * 16 + 8] = 0xFF;
    for (int r = 0; r < 16; ++r) glyphs[1 * 16 + r] = 0x10;
    d.insert(d.end(), glyphs.begin(), glyphs.end());
    for (int g = 0; g < 256; ++g) {
        // The table maps glyph 0 to U+2500 and glyph 1 to U+2502, written as little-endian words.
        if (g == 0) d.insert(d.end(), {0x00, 0x25});
        if (g == 1) d.insert(d.end(), {0x02, 0x25});
        d.insert(d.end(), {0xFF, 0xFF});
    }
    PsfFont f;
    std::string error;
    ASSERT_TRUE(fontconv::psf_parse(d, f, error)) << error;
    // Going from 8 × 16 to 16 × 18 doubles each column and stretches 16 rows to 18. The row that
    // stroke 8 lands on is found by search, not assumed.
    fontconv::RawFont raw = fontconv::convert({&f}, 16, 18, false);
    // 16 pixels make 2 bytes per row, and 2 × 18 = 36 bytes per cell.
    ASSERT_EQ(raw.data.size(), 256u * 36);
    int row = -1;
    for (int y = 0; y < 18; ++y)
        if (raw.pixel(0xC4, 0, y)) row = y;
    ASSERT_GE(row, 0);
    for (int x = 0; x < 16; ++x) EXPECT_TRUE(raw.pixel(0xC4, x, row)) << x;
    for (int y = 0; y < 18; ++y) {
        EXPECT_TRUE(raw.pixel(0xB3, 6, y)) << y;  // column 3 doubled is 6-7
        EXPECT_TRUE(raw.pixel(0xB3, 7, y)) << y;
        EXPECT_FALSE(raw.pixel(0xB3, 8, y)) << y;
    }
}

TEST(Convert, FallbackFontsFillOnlyWhatIsMissing) {
    PsfFont a, b;
    std::string error;
    ASSERT_TRUE(fontconv::psf_parse(psf1(16, {{2, {'A'}}}), a, error));
    ASSERT_TRUE(fontconv::psf_parse(psf1(16, {{5, {'A'}}, {6, {'B'}}}), b, error));
    // Both fonts give 'A' (a uses glyph 2, b uses glyph 5); only b gives 'B'. 'C' is in neither
    // font.
    fontconv::RawFont raw = fontconv::convert({&a, &b}, 8, 16, false);
    EXPECT_TRUE(raw.pixel('A', 0, 2));  // the first font's A wins
    EXPECT_TRUE(raw.pixel('B', 0, 6));
    EXPECT_EQ(std::count(raw.missing.begin(), raw.missing.end(), 'B'), 0);
    EXPECT_EQ(std::count(raw.missing.begin(), raw.missing.end(), 'C'), 1);
}

TEST(Psf, LoadsPlainAndGzipFilesAndNamesMissingOnes) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps concurrent runs apart.
    fs::path dir = fs::temp_directory_path() / ("fontconv_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<uint8_t> data = psf1(8, {{3, {'z'}}});
    {
        std::ofstream plain(dir / "f.psf", std::ios::binary);
        plain.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    // The gzip copy holds the same bytes, so both loads must give the same height and mapping.
    gzFile gz = gzopen((dir / "f.psf.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, data.data(), static_cast<unsigned>(data.size()));
    gzclose(gz);
    for (const char* name : {"f.psf", "f.psf.gz"}) {
        PsfFont f;
        std::string error;
        ASSERT_TRUE(fontconv::psf_load((dir / name).string(), f, error)) << name << ": " << error;
        EXPECT_EQ(f.height, 8);
        EXPECT_EQ(f.unicode.at('z'), 3);
    }
    PsfFont f;
    std::string error;
    EXPECT_FALSE(fontconv::psf_load((dir / "none.psf").string(), f, error));
    // The error for a missing file must name the path.
    EXPECT_NE(error.find("none.psf"), std::string::npos);
    fs::remove_all(dir);
}

// The fonts on the demo disk are in code page 437 order: box strokes at
// B3h and C4h reach the cell edges, the full block is solid.
TEST(DemoFonts, AreInCodePageOrder) {
    const struct {
        const char* file;
        int w, h;
    } fonts[] = {{"8X16.FNT", 8, 16}, {"16X18.FNT", 16, 18}};
    for (const auto& font : fonts) {
        std::ifstream in(std::string(DEMO_FONT_DIR) + "/" + font.file, std::ios::binary);
        ASSERT_TRUE(in) << font.file;
        fontconv::RawFont raw;
        raw.width = font.w;
        raw.height = font.h;
        raw.data.assign(std::istreambuf_iterator<char>(in), {});
        // 8X16.FNT must be 256 × 16 × 1 = 4096 bytes and 16X18.FNT 256 × 18 × 2 = 9216 bytes.
        ASSERT_EQ(raw.data.size(), 256u * font.h * raw.bytes_per_row()) << font.file;
        bool top = false, bottom = false, left = false, right = false;
        // B3h is the vertical stroke, so it must reach the top and bottom rows. C4h is the
        // horizontal stroke, so it must reach the left and right columns.
        for (int x = 0; x < font.w; ++x) top |= raw.pixel(0xB3, x, 0), bottom |= raw.pixel(0xB3, x, font.h - 1);
        for (int y = 0; y < font.h; ++y) left |= raw.pixel(0xC4, 0, y), right |= raw.pixel(0xC4, font.w - 1, y);
        EXPECT_TRUE(top && bottom && left && right) << font.file;
        for (int y = 0; y < font.h; ++y)
            for (int x = 0; x < font.w; ++x) ASSERT_TRUE(raw.pixel(0xDB, x, y)) << font.file;
        EXPECT_FALSE(raw.pixel(' ', font.w / 2, font.h / 2)) << font.file;
    }
}

}  // namespace

// The output is written whole through a temporary file with a name of its
// own: files beside it, whatever their names, stay as they were, and no
// temporary file is left.
TEST(Program, WritesTheFontWithoutTouchingFilesBesideIt) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("fontconv_program_" + std::to_string(::getpid()));
    // Clearing first removes anything left by an earlier run that had the same process id.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<uint8_t> font = psf1(16, {});
    std::ofstream(dir / "f.psf", std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()), static_cast<std::streamsize>(font.size()));
    const std::string mine = "the user's own notes\n";
    // Decoy files with names a temporary output could take, each holding text that must survive
    // unchanged.
    for (const char* name : {"OUT.FNT.tmp", "OUT.FNT.XXXXXX", "OUT.FNT~"}) std::ofstream(dir / name) << mine;
    std::ofstream(dir / "OUT.FNT") << "old font";

    // The font has no Unicode table, so --by-index is used. stderr is discarded and only the exit
    // status is checked.
    const std::string command = std::string(FONTCONV_BIN) + " --by-index " + (dir / "f.psf").string() + " -o " +
                                (dir / "OUT.FNT").string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    // Exactly these five names may remain: the output replaced in place and no leftover temporary.
    EXPECT_EQ(names, (std::set<std::string>{"f.psf", "OUT.FNT", "OUT.FNT.tmp", "OUT.FNT.XXXXXX", "OUT.FNT~"}));
    for (const char* name : {"OUT.FNT.tmp", "OUT.FNT.XXXXXX", "OUT.FNT~"}) {
        std::ifstream in(dir / name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), mine) << name;
    }
    // 256 cells × 16 rows × 1 byte = 4096, so "old font" was replaced whole.
    EXPECT_EQ(fs::file_size(dir / "OUT.FNT"), 256u * 16);
    fs::remove_all(dir);
}
