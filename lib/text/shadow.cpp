// A composed text bitmap put on the screen in colour with its drop shadow,
// through one read and one write of the screen rectangle.
#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "platform/farheap.h"

// The work block holds g_layer planes of w bytes by h + 1 rows, one row more than the bitmap so
// the shadow under the last row fits; everything is composed in memory before the single screen
// write.
int16_t shadow_process(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* bitmap, uint16_t attr) {
    const int32_t plane_size = static_cast<int32_t>(w) * (h + 1);
    uint8_t* block = platform::farmalloc(static_cast<uint32_t>(plane_size * g_layer));
    if (!block) return -1;

    // Opaque text starts each plane solid or empty from background bit 8 + p; otherwise the planes
    // start as a copy of the screen rectangle.
    if (attr & 0xF000) {
        for (int p = 0; p < g_layer; ++p)
            fill_mem(block + p * plane_size, static_cast<uint16_t>(plane_size), (attr >> (8 + p) & 1) ? 0xFF : 0x00);
    } else {
        get_graph(x, y, w, static_cast<int16_t>(h + 1), block);
    }

    const bool dark_shadow = (attr & 0x0F) != 0;  // colour 0 text gets a shadow in the top colour
    for (int p = 0; p < g_layer; ++p) {
        uint8_t* plane = block + p * plane_size;
        for (int r = 0; r < h; ++r) {
            const uint8_t* row = bitmap + r * w;
            for (int k = 0; k < w; ++k) {
                const uint8_t b = row[k];
                // A byte's shadow is itself shifted one to three pixels right, e.g. b = 0x80 gives
                // 0x70; the left neighbour's low pixels carry in, left = 0x01 giving 0xE0 once
                // truncated to a byte, and the result lands one row lower.
                uint8_t s = static_cast<uint8_t>(b >> 1 | b >> 2 | b >> 3);
                if (k > 0) {
                    const uint8_t left = row[k - 1];
                    s |= static_cast<uint8_t>(left << 5 | left << 6 | left << 7);
                }
                uint8_t& under = plane[(r + 1) * w + k];
                under = dark_shadow ? static_cast<uint8_t>(under & ~s) : static_cast<uint8_t>(under | s);
            }
        }
        // The text goes in after all shadow rows of the plane, so text pixels win over any shadow
        // falling on them.
        const bool ink = attr >> p & 1;
        for (int i = 0; i < h * w; ++i)
            plane[i] = ink ? static_cast<uint8_t>(plane[i] | bitmap[i]) : static_cast<uint8_t>(plane[i] & ~bitmap[i]);
    }

    put_graph(x, y, w, static_cast<int16_t>(h + 1), block, G_REPLACE);
    platform::farfree(block);
    return 0;
}
