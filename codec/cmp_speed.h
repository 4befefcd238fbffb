// Private to the codec: the structures beside the node tables that make the
// format fast (child map, leaf marks, string history). None of them decides
// a byte of output; the rules they serve are in cmp.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/cmp.h"

// The state checks and what only they and the tests use are the fuzzers'
// judge, not code under test, and the initial state is the same for every
// input: their branches are no coverage to steer by, and tracing them took
// most of a fuzzer's time.
#if defined(__clang__)
#define CMP_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define CMP_NO_COVERAGE
#endif

namespace cmp_speed {

// ---- nodes ------------------------------------------------------------------

// A link (node x 2) as a node number, and a node's last byte and parent.
[[gnu::always_inline]] inline int node_of(uint16_t link) { return link >> 1; }
[[gnu::always_inline]] inline int byte_of(const cmp_stru* p, int n) { return p->node_ch[n] & 0xFF; }
[[gnu::always_inline]] inline uint32_t parent_of(const cmp_stru* p, int n) {
    return static_cast<uint32_t>(node_of(p->node_parent[n]));
}

// ---- child map --------------------------------------------------------------

constexpr uint32_t map_mask = cmp_map_size - 1;
static_assert((cmp_map_size & map_mask) == 0 && cmp_map_size >= 4 * cmp_node_count);

// The key bits of an entry, parent << 8 | byte, are stored flipped, so that
// a free slot (0) stands for parent 4095 and byte FFh: node 4095 is never
// anybody's parent.
constexpr uint32_t key_flip = 0xFFFFF;
constexpr uint32_t key_bits = 0xFFFFF;

[[gnu::always_inline]] inline uint32_t key_of(uint32_t parent, uint32_t byte) {
    return (parent << 8 | byte) ^ key_flip;
}
[[gnu::always_inline]] inline uint32_t entry_of(uint32_t child, uint32_t key) { return child << 20 | key; }
[[gnu::always_inline]] inline uint32_t child_of(uint32_t entry) { return entry >> 20; }

// Scramble of each byte value over the 16 slot bits: the top bits of a
// multiplicative hash. Children of one parent spread over the map.
constexpr std::array<uint16_t, 256> byte_mix = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) t[b] = static_cast<uint16_t>((b * 2654435761u) >> 16);
    return t;
}();

[[gnu::always_inline]] inline uint32_t home_of(uint32_t parent, uint32_t byte) {
    return (parent << 4 ^ byte_mix[byte]) & map_mask;
}
[[gnu::always_inline]] inline uint32_t home_of_entry(uint32_t entry) {
    const uint32_t key = (entry ^ key_flip) & key_bits;
    return home_of(key >> 8, key & 0xFF);
}

// The used bit of slot h, kept with every change of map_slot.
[[gnu::always_inline]] inline bool slot_used(const cmp_stru* p, uint32_t h) {
    return (p->map_used[h >> 6] >> (h & 63)) & 1;
}
[[gnu::always_inline]] inline void mark_used(cmp_stru* p, uint32_t h) {
    p->map_used[h >> 6] |= uint64_t{1} << (h & 63);
}
[[gnu::always_inline]] inline void mark_free(cmp_stru* p, uint32_t h) {
    p->map_used[h >> 6] &= ~(uint64_t{1} << (h & 63));
}

// Slot of the child (parent, byte) or, when there is none, of the free slot
// where it would go. The map's small helpers are always inlined, so that
// they are traced (or not) as the code that uses them.
[[gnu::always_inline]] inline uint32_t map_probe(const cmp_stru* p, uint32_t parent, uint32_t byte) {
    const uint32_t key = key_of(parent, byte);
    uint32_t h = home_of(parent, byte);
    for (;;) {
        const uint32_t e = p->map_slot[h];
        if (e == 0 || ((e ^ key) & key_bits) == 0) return h;
        h = (h + 1) & map_mask;
    }
}

// The child (parent, byte) in the map, or 0.
[[gnu::always_inline]] inline int map_find(const cmp_stru* p, int parent, int byte) {
    return static_cast<int>(
        child_of(p->map_slot[map_probe(p, static_cast<uint32_t>(parent), static_cast<uint32_t>(byte))]));
}

// Puts child under (parent, byte) into the free slot h that map_probe gave.
[[gnu::always_inline]] inline void map_put(cmp_stru* p, uint32_t h, int child, uint32_t parent, uint32_t byte) {
    p->map_slot[h] = entry_of(static_cast<uint32_t>(child), key_of(parent, byte));
    mark_used(p, h);
    p->map_at[child] = static_cast<int32_t>(h);
}

// Takes node n's entry out, if it has one (returns whether it had). The
// entries after it that would no longer be reached from their home slot move
// back into the gap (backward-shift deletion), so no slot is ever marked as
// deleted.
inline bool map_remove(cmp_stru* p, int n) {
    const int32_t at = p->map_at[n];
    if (at < 0) return false;
    p->map_at[n] = -1;
    uint32_t gap = static_cast<uint32_t>(at);
    uint32_t j = gap;
    for (;;) {
        j = (j + 1) & map_mask;
        if (!slot_used(p, j)) break;
        const uint32_t e = p->map_slot[j];
        // e may fill the gap unless its home lies after the gap, up to j
        const uint32_t home = home_of_entry(e);
        if (((j - home) & map_mask) < ((j - gap) & map_mask)) continue;
        p->map_slot[gap] = e;
        p->map_at[child_of(e)] = static_cast<int32_t>(gap);
        gap = j;
    }
    p->map_slot[gap] = 0;
    mark_free(p, gap);
    return true;
}

// Makes the map exact from the tree alone. When a damaged file has given a
// node two children with one byte, the one filled first is mapped, as a walk
// along the siblings would find it; the later ones go to the twin list.
void map_rebuild(cmp_stru* p);

// The map of the initial dictionary (which has no twins), built by the
// first parse of a state.
void map_build_initial(cmp_stru* p);

// Makes the map exact after the decoder expanded packed blocks without it:
// only the nodes the free cursor passed since can have changed. A new state
// (map_wraps 255, no map yet) gets its first one here.
void map_catch_up(cmp_stru* p);

// Keeps the map finding what a walk along the siblings finds after node k
// was detached while there are twins: a mapped k (already out of the map)
// with like siblings waiting gives way to the one filled first, a twin k
// leaves the list.
void twin_detached(cmp_stru* p, int k, bool was_mapped);

// The attached nodes of the pool (all but the free node) in fill order;
// returns their number.
int fill_order(const cmp_stru* p, uint16_t* order);

// ---- leaves -----------------------------------------------------------------

inline void set_leaf(cmp_stru* p, int n) { p->leaf[n] = 0xFF; }
inline void clear_leaf(cmp_stru* p, int n) { p->leaf[n] = 0; }

// The leaf marks of the 16 nodes after n (n <= 4094), one bit each, node
// n + 1 in bit 0.
inline unsigned leaf_window(const cmp_stru* p, int n) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p->leaf + n + 1))));
#else
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<unsigned>(p->leaf[n + 1 + i] != 0) << i;
    return bits;
#endif
}

// The next node after n, in the cyclic order 256..4094, that has no children.
// Ends at the latest at n itself, which is a fresh leaf. Counts the passes
// from 4094 to 256 in map_wraps.
inline int next_leaf(cmp_stru* p, int n) {
    int k = n + 1;
    for (;;) {
        const unsigned bits = leaf_window(p, k - 1);
        if (bits != 0) return k + __builtin_ctz(bits);
        k += 16;
        if (k > cmp_last_pool) {
            k = cmp_first_pool;
            p->map_wraps = static_cast<uint8_t>(p->map_wraps + (p->map_wraps < 255));
        }
    }
}

// ---- history ----------------------------------------------------------------

constexpr int no_pos = -1;
// Room past the end of a block for the copies that run over a string's end.
constexpr int copy_slack = cmp_copy_size;
// What is kept when the history is full: strings older than this are
// followed up the tree instead.
constexpr int history_keep = cmp_history_size / 2;
static_assert(history_keep + cmp_inbuf_size + copy_slack <= cmp_history_size);
static_assert(cmp_depth_limit + 1 <= cmp_copy_size);  // a string, or one byte more for the free node

// Makes room for one more block at history + history_len. The positions of
// the strings that stay move with them; the others are forgotten. The
// pre-seeded strings stay where they are.
void history_make_room(cmp_stru* p);

// Copies the 64 bytes at src to dst; src < dst, the areas may overlap.
// One fixed copy for every string: how long a string is follows the data,
// and a branch on it would be mispredicted.
inline void copy_string(uint8_t* dst, const uint8_t* src) {
#if defined(__SSE2__)
    static_assert(cmp_copy_size == 64);
    // all loads before the stores: the areas may overlap
    const auto at = [](const uint8_t* q) { return reinterpret_cast<const __m128i*>(q); };
    const __m128i a = _mm_loadu_si128(at(src));
    const __m128i b = _mm_loadu_si128(at(src + 16));
    const __m128i c = _mm_loadu_si128(at(src + 32));
    const __m128i d = _mm_loadu_si128(at(src + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), d);
#else
    std::memmove(dst, src, cmp_copy_size);
#endif
}

// ---- checks -----------------------------------------------------------------

// The map, twin list and string positions agree with a tree that is sound
// (cmp_check_state has checked parents, depths, counts and fill order).
bool check_speed(const cmp_stru* p);

}  // namespace cmp_speed
