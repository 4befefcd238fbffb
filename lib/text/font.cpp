// Loading and freeing the three font files.
#include <cerrno>
#include <cstdio>

#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "platform/dos/dos.h"
#include "platform/farheap.h"

uint8_t* font_8x16 = nullptr;
uint8_t* font_16x18 = nullptr;
uint8_t* font_8x8 = nullptr;

namespace {

struct FontFile {
    const char* name;
    uint8_t** ptr;
    // Shortest file taken: 256 glyphs for the fonts drawn from, since a
    // shorter one would be read past its end; nothing draws from 8X8.FNT,
    // so it loads whatever its length.
    uint16_t table_size;
    int16_t open_code, memory_code;
};

const FontFile font_files[] = {
    {"8X16.FNT", &font_8x16, 256 * 16, -1, -2},
    {"16X18.FNT", &font_16x18, 256 * 36, -3, -4},
    {"8X8.FNT", &font_8x8, 0, -5, -6},
};

int16_t load(const char* dir, const FontFile& f) {
    char path[160];
    std::snprintf(path, sizeof path, "%s%s", dir, f.name);
    const int32_t h = platform::dos_open(path, platform::kDosRead);
    if (h < 0) return f.open_code;
    const auto handle = static_cast<uint16_t>(h);
    const int32_t length = platform::dos_filelength(handle);
    const auto len = static_cast<uint16_t>(length);
    if (length < f.table_size || len < f.table_size) {
        platform::dos_close(handle);
        return f.open_code;
    }
    // An empty file still gets a block, so that the font counts as loaded.
    uint8_t* block = platform::farmalloc(len > 0 ? len : 1u);
    if (!block) {
        platform::dos_close(handle);
        return f.memory_code;
    }
    // The count is 16 bits: above 32767 it comes back negative, so only -1
    // with an error code set is a failed read.
    errno = 0;
    const int16_t got = farread(static_cast<int16_t>(handle), block, len);
    const bool failed = got == -1 && errno != 0;
    platform::dos_close(handle);
    if (failed || static_cast<uint16_t>(got) < f.table_size) {
        platform::farfree(block);
        return f.open_code;
    }
    *f.ptr = block;
    return 0;
}

}  // namespace

int16_t font_init(const char* dir) {
    for (const FontFile& f : font_files) {
        if (*f.ptr) continue;
        if (int16_t code = load(dir, f)) return code;
    }
    return 0;
}

void font_end() {
    for (const FontFile& f : font_files) {
        platform::farfree(*f.ptr);
        *f.ptr = nullptr;
    }
}

void text_reset() {
    for (const FontFile& f : font_files) *f.ptr = nullptr;
}
