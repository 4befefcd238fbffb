#include "tools/fontconv/convert.h"

#include "platform/charset/cp437.h"

namespace fontconv {

namespace {

// Look-alikes tried when a font lacks the exact code point.
char32_t alternate(char32_t cp) {
    switch (cp) {
    case 0x00DF: return 0x03B2;  // sharp s drawn as beta
    case 0x00B5: return 0x03BC;  // micro sign as mu
    case 0x03B5: return 0x2208;  // epsilon as element-of
    case 0x2219: return 0x00B7;  // bullet operator as middle dot
    case 0x00A0: return 0x0020;  // no-break space as space
    case 0x25BA: return 0x25B6;  // pointers as triangles
    case 0x25C4: return 0x25C0;
    default: return 0;
    }
}

int find_glyph(const PsfFont& src, int code, bool by_index) {
    if (by_index || src.unicode.empty()) return code < src.glyph_count ? code : -1;
    if (code == 0) return -1;  // code 0 is blank
    for (char32_t cp = platform::kCp437Unicode[code]; cp != 0; cp = alternate(cp)) {
        auto it = src.unicode.find(cp);
        if (it != src.unicode.end()) return it->second;
    }
    return -1;
}

}  // namespace

RawFont convert(const std::vector<const PsfFont*>& sources, int width, int height, bool by_index) {
    RawFont out;
    out.width = width;
    out.height = height;
    const int bpr = out.bytes_per_row();
    out.data.assign(static_cast<size_t>(256) * height * bpr, 0);
    for (int code = 0; code < 256; ++code) {
        const PsfFont* from = nullptr;
        int g = -1;
        for (const PsfFont* font : sources) {
            if ((g = find_glyph(*font, code, by_index)) >= 0) {
                from = font;
                break;
            }
        }
        if (!from) {
            if (code != 0) out.missing.push_back(code);
            continue;
        }
        const PsfFont& src = *from;
        for (int y = 0; y < height; ++y) {
            int sy = y * src.height / height;
            for (int x = 0; x < width; ++x) {
                int sx = x * src.width / width;
                if (src.pixel(g, sx, sy))
                    out.data[(static_cast<size_t>(code) * height + y) * bpr + x / 8] |=
                        static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return out;
}

}  // namespace fontconv
