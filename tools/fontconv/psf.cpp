/*
 * Loads PC Screen Fonts into a PsfFont: psf_load reads a whole file through zlib into memory and
 * hands the bytes to psf_parse. psf_parse resets the font, reads the PSF1 or PSF2 header, checks
 * that the glyph bitmaps fit in the data and copies them out. If the header flags a Unicode table,
 * parsing then passes to psf1_table or psf2_table, which start reading right after the bitmaps.
 * Each table fills the code-point map one glyph at a time, and each returns false with a reason if
 * the data runs out.
 */
#include "tools/fontconv/psf.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace fontconv {
namespace {

constexpr uint8_t PSF1_MAGIC[2] = {0x36, 0x04};
constexpr uint8_t PSF1_MODE512 = 0x01;
constexpr uint8_t PSF1_MODEHASTAB = 0x02;
constexpr uint8_t PSF1_MODESEQ = 0x04;
constexpr uint8_t PSF2_MAGIC[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t PSF2_HAS_UNICODE_TABLE = 0x01;

// Glyph sizes beyond these are not console fonts.
constexpr uint32_t MAX_SIDE = 64;
constexpr uint32_t MAX_GLYPHS = 65536;

// Reads a little-endian 32-bit value, so bytes 20 00 00 00 give 32. The top byte is cast first
// because shifting an int of 0x80 or more left by 24 would overflow a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void add_unicode(PsfFont& font, char32_t cp, int glyph) {
    font.unicode.emplace(cp, glyph);  // the first glyph that claims a code point keeps it
}

// PSF1 table: per glyph, 16-bit code points, 0xFFFE starting sequences
// (ignored), 0xFFFF ending the glyph's entry.
bool psf1_table(const std::vector<uint8_t>& d, size_t pos, PsfFont& font, std::string& error) {
    for (int g = 0; g < font.glyph_count; ++g) {
        bool in_sequence = false;
        for (;;) {
            // Both bytes of the 16-bit entry must lie inside the data before either is read.
            if (pos + 2 > d.size()) {
                error = "unicode table ends early";
                return false;
            }
            uint16_t v = static_cast<uint16_t>(d[pos] | d[pos + 1] << 8);
            pos += 2;
            if (v == 0xFFFF) break;
            // The flag is reset for each glyph, so after a 0xFFFE every value up to that glyph's
            // 0xFFFF is skipped.
            if (v == 0xFFFE)
                in_sequence = true;
            else if (!in_sequence)
                add_unicode(font, v, g);
        }
    }
    return true;
}

// PSF2 table: per glyph, UTF-8 code points, 0xFE starting sequences
// (ignored), 0xFF ending the glyph's entry.
bool psf2_table(const std::vector<uint8_t>& d, size_t pos, PsfFont& font, std::string& error) {
    for (int g = 0; g < font.glyph_count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (pos >= d.size()) {
                error = "unicode table ends early";
                return false;
            }
            uint8_t b = d[pos++];
            if (b == 0xFF) break;
            if (b == 0xFE) {
                in_sequence = true;
                continue;
            }
            // Counts the continuation bytes from the lead byte; for example 0xC3 masked with 0xE0
            // gives 0xC0, so extra is 1. Stray continuation bytes (0x80 to 0xBF) and lead bytes
            // from 0xF8 up give -1.
            int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
            if (extra < 0 || pos + static_cast<size_t>(extra) > d.size()) {
                error = "bad UTF-8 in unicode table";
                return false;
            }
            // Keeps only the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for 1, 2 or 3
            // extra bytes. For C3 A9, 0x03 shifted left 6 and ORed with 0x29 gives 0xE9.
            char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
            for (int i = 0; i < extra; ++i) {
                if ((d[pos] & 0xC0) != 0x80) {
                    error = "bad UTF-8 in unicode table";
                    return false;
                }
                cp = cp << 6 | (d[pos++] & 0x3F);
            }
            if (!in_sequence) add_unicode(font, cp, g);
        }
    }
    return true;
}

}  // namespace

bool psf_parse(const std::vector<uint8_t>& d, PsfFont& font, std::string& error) {
    // Resets the font so nothing from an earlier font survives into this one.
    font = PsfFont{};
    size_t header = 0;
    uint32_t charsize = 0;
    bool has_table = false, psf1 = false;
    if (d.size() >= 4 && d[0] == PSF1_MAGIC[0] && d[1] == PSF1_MAGIC[1]) {
        psf1 = true;
        header = 4;
        font.width = 8;
        // PSF1 glyphs are always 8 pixels wide, one byte per row, so the byte count per glyph
        // equals the height.
        font.height = d[3];
        font.glyph_count = (d[2] & PSF1_MODE512) ? 512 : 256;
        // Either of the two mode bits means a table follows the bitmaps.
        has_table = d[2] & (PSF1_MODEHASTAB | PSF1_MODESEQ);
        charsize = d[3];
    } else if (d.size() >= 32 && std::memcmp(d.data(), PSF2_MAGIC, 4) == 0) {
        header = le32(&d[8]);
        uint32_t flags = le32(&d[12]), count = le32(&d[16]), height = le32(&d[24]), width = le32(&d[28]);
        charsize = le32(&d[20]);
        // charsize must equal rows times bytes per row; a 12 x 24 glyph needs 2 bytes per row, so
        // 48. The caps keep count times charsize at most 65536 x 512 bytes.
        if (header < 32 || header > d.size() || count == 0 || count > MAX_GLYPHS || width == 0 || width > MAX_SIDE ||
            height == 0 || height > MAX_SIDE || charsize != height * ((width + 7) / 8)) {
            error = "inconsistent PSF2 header";
            return false;
        }
        font.width = static_cast<int>(width);
        font.height = static_cast<int>(height);
        font.glyph_count = static_cast<int>(count);
        has_table = flags & PSF2_HAS_UNICODE_TABLE;
    } else {
        error = "not a PSF font (no PSF1 or PSF2 magic)";
        return false;
    }
    // Only PSF1 can get here with height 0, since the PSF2 branch already rejects it.
    if (font.height == 0) {
        error = "glyph height 0";
        return false;
    }
    font.bytes_per_row = (font.width + 7) / 8;
    size_t glyph_bytes = static_cast<size_t>(font.glyph_count) * charsize;
    // header never exceeds d.size() here: PSF1 needs 4 bytes, and PSF2 checks it. So the
    // subtraction cannot wrap.
    if (d.size() - header < glyph_bytes) {
        error = "file ends inside the glyph table";
        return false;
    }
    font.glyphs.assign(d.begin() + static_cast<long>(header), d.begin() + static_cast<long>(header + glyph_bytes));
    if (!has_table) return true;
    return psf1 ? psf1_table(d, header + glyph_bytes, font, error) : psf2_table(d, header + glyph_bytes, font, error);
}

bool psf_load(const std::string& path, PsfFont& font, std::string& error) {
    // gzread passes files that are not compressed through unchanged.
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) {
        // Uses ENOENT when errno is zero, so the message always carries a reason.
        error = path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buf[16384];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) {
        data.insert(data.end(), buf, buf + n);
        // Stops at 64 MiB (67108864 bytes). Setting n to -1 sends this case down the same failure
        // path as a zlib read error.
        if (data.size() > (64u << 20)) {
            n = -1;
            break;
        }
    }
    // gzread returns 0 only at the end of the data, so any other final n is a failure.
    bool read_ok = n == 0;
    gzclose(f);
    if (!read_ok) {
        error = path + ": cannot read (damaged compressed data or too large)";
        return false;
    }
    if (!psf_parse(data, font, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace fontconv
