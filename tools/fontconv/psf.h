// PC Screen Font files (PSF1 and PSF2, plain or gzip-compressed), the Linux
// console's font format.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontconv {

struct PsfFont {
    int width = 0, height = 0;
    int glyph_count = 0;
    int bytes_per_row = 0;            // (width + 7) / 8
    std::vector<uint8_t> glyphs;      // glyph_count x height x bytes_per_row
    std::map<char32_t, int> unicode;  // code point -> glyph index (single code points only)

    const uint8_t* glyph(int index) const {
        return glyphs.data() + static_cast<size_t>(index) * height * bytes_per_row;
    }
    bool pixel(int index, int x, int y) const { return glyph(index)[y * bytes_per_row + x / 8] & (0x80 >> (x % 8)); }
};

// Parses a PSF image already in memory. False with a reason in error.
bool psf_parse(const std::vector<uint8_t>& data, PsfFont& font, std::string& error);
// Reads a file, gunzipping it when it is compressed.
bool psf_load(const std::string& path, PsfFont& font, std::string& error);

}  // namespace fontconv
