// Dictionary, shared parse, encoder and decoder of the compressed file format.
#include "codec/cmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The installer's fixed working area; never freed.
cmp_stru g_cmp_area;

constexpr uint16_t stored_mark0 = 0xE0;  // a stored body starts E0h FFh
constexpr uint16_t stored_mark1 = 0xFF;
constexpr int no_pos = -1;

inline int node_of(uint16_t link) { return link >> 1; }
inline uint16_t link_of(int node) { return static_cast<uint16_t>(node << 1); }
inline int depth_of(const cmp_stru* p, int node) { return p->node_ch[node] >> 8; }
inline int byte_of(const cmp_stru* p, int node) { return p->node_ch[node] & 0xFF; }

// ---- child index ------------------------------------------------------------

constexpr int index_bits = std::countr_zero(unsigned{cmp_index_size});
static_assert(cmp_index_size == 1 << index_bits && cmp_index_size >= cmp_node_count);

constexpr uint32_t mix_factor = 2533;    // odd, so multiplying permutes 0..4095
constexpr uint32_t unmix_factor = 3053;  // its inverse modulo 4096
constexpr uint32_t mix(uint32_t node) { return (node * mix_factor) & (cmp_node_count - 1); }
constexpr uint32_t unmix(uint32_t m) { return (m * unmix_factor) & (cmp_node_count - 1); }
static_assert(mix_factor * unmix_factor % cmp_node_count == 1);
static_assert(mix(0) == 0);  // index_next and index_key of 0 stand for "no child"

// Slot entry: mix(child) << 20 | chained | used | byte. All keys with one home
// slot have different bytes (the slot and the byte give the parent back), so
// the byte alone tells whether the slot's child is the one looked for.
constexpr uint32_t slot_used = 0x100;
constexpr uint32_t slot_chained = 0x200;  // older children follow in index_next

// Scramble of each byte value over the slot numbers: the top bits of a
// multiplicative hash.
constexpr std::array<uint16_t, 256> byte_mix = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) t[b] = static_cast<uint16_t>((b * 2654435761u) >> (32 - index_bits));
    return t;
}();

// A key is mix(parent) << 8 | byte.
inline uint32_t slot_key(uint32_t mixed_parent, uint32_t byte) { return mixed_parent << 8 | byte; }
inline uint32_t home_of(uint32_t key) { return (key >> 8) ^ byte_mix[key & 0xFF]; }

// The slot entry with child cm at the head of its chain; 0 (a free slot) for cm 0.
inline uint32_t head_entry(const cmp_stru* p, uint32_t cm) {
    return cm << 20 | static_cast<uint32_t>(p->index_next[cm] != 0) << 9 | static_cast<uint32_t>(cm != 0) << 8 |
           (p->index_key[cm] & 0xFF);
}

// Mixed number of the child with this key in the chain of slot entry e, or 0.
inline uint32_t chain_find(const cmp_stru* p, uint32_t e, uint32_t key) {
    if ((e & (slot_used | 0xFF)) == (slot_used | (key & 0xFF))) return e >> 20;
    for (uint32_t c = p->index_next[e >> 20]; c != 0; c = p->index_next[c]) {
        if (p->index_key[c] == key) return c;
    }
    return 0;
}

// Adds child (mixed number cm) under key, which is not in the index.
inline void index_add(cmp_stru* p, uint32_t key, uint32_t cm) {
    uint32_t& s = p->index_slot[home_of(key)];
    p->index_next[cm] = static_cast<uint16_t>(s >> 20);
    p->index_key[cm] = key;
    s = cm << 20 | (s & slot_used) << 1 | slot_used | (key & 0xFF);
}

// Takes child (mixed number cm) out of the index if it is there.
inline void index_remove(cmp_stru* p, uint32_t cm) {
    uint32_t& s = p->index_slot[home_of(p->index_key[cm])];
    const uint32_t head = s >> 20;
    if (head == cm) {
        s = head_entry(p, p->index_next[cm]);
        return;
    }
    for (uint32_t c = head; c != 0; c = p->index_next[c]) {
        if (p->index_next[c] == cm) {
            p->index_next[c] = p->index_next[cm];
            s = head_entry(p, head);
            return;
        }
    }
}

// Makes the index agree with the tree. Children are added in sibling order,
// so when a damaged file has given a node two children with the same byte,
// the first is the one found, as a walk along the siblings would find it.
void index_rebuild(cmp_stru* p) {
    std::fill(std::begin(p->index_slot), std::end(p->index_slot), 0u);
    std::fill(std::begin(p->index_next), std::end(p->index_next), uint16_t{0});
    p->index_key[0] = 0;
    p->index_twins = 0;
    for (int parent = 0; parent < cmp_node_count - 1; ++parent) {
        if (parent >= cmp_first_pool && node_of(p->free_node) == parent) continue;
        const uint32_t pm = mix(static_cast<uint32_t>(parent));
        for (uint16_t link = p->node_next[parent]; link != 0; link = p->node_right[node_of(link)]) {
            const int child = node_of(link);
            const uint32_t key = slot_key(pm, static_cast<uint32_t>(byte_of(p, child)));
            if (chain_find(p, p->index_slot[home_of(key)], key) == 0) {
                index_add(p, key, mix(static_cast<uint32_t>(child)));
            } else {
                p->index_twins = 1;
            }
        }
    }
    p->index_valid = 1;
}

inline int index_find(const cmp_stru* p, int parent, int byte) {
    const uint32_t key = slot_key(mix(static_cast<uint32_t>(parent)), static_cast<uint32_t>(byte));
    return static_cast<int>(unmix(chain_find(p, p->index_slot[home_of(key)], key)));
}

// ---- dictionary -------------------------------------------------------------

// The next node after n, in the cyclic order 256..4094, that has no children.
// Ends at the latest at n itself, which is a fresh leaf.
inline int next_leaf(const cmp_stru* p, int n) {
    int k = n + 1;
    for (;;) {
#if defined(__SSE2__)
        const auto bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p->leaf + k))));
        if (bits != 0) return k + std::countr_zero(bits);
        k += 16;
#else
        if (p->leaf[k] != 0) return k;
        ++k;
#endif
        if (k > cmp_last_pool) k = cmp_first_pool;
    }
}

// After k, just detached from parent, left the index: when k was the child
// found for its byte, the next sibling with that byte (from right on) is
// the first one now and must be found instead.
void index_next_twin(cmp_stru* p, int k, int parent, uint16_t right) {
    const int b = byte_of(p, k);
    const uint32_t key = slot_key(mix(static_cast<uint32_t>(parent)), static_cast<uint32_t>(b));
    if (chain_find(p, p->index_slot[home_of(key)], key) != 0) return;  // k was a later one
    for (uint16_t link = right; link != 0; link = p->node_right[node_of(link)]) {
        if (byte_of(p, node_of(link)) == b) {
            index_add(p, key, mix(static_cast<uint32_t>(node_of(link))));
            return;
        }
    }
}

// Unlinks leaf k from its parent's child list and, when kept, the index.
// Which neighbour links exist follows the data and would be mispredicted
// often, so nothing here branches on it: links are written in both places
// that may need them, and the other outcomes are computed with masks (the
// compiler turns plain conditions into branches).
inline void detach_leaf(cmp_stru* p, int k) {
    const int parent = node_of(p->node_parent[k]);
    const uint16_t left = p->node_left[k];
    const uint16_t right = p->node_right[k];
    // the link that points at k: the previous sibling's, or the parent's
    // first-child link. Both are written, the one that does not apply with
    // its own value (or, without a previous sibling, node_right of root 0,
    // which is never read): the store addresses are known early and no
    // branch depends on the data.
    p->node_right[node_of(left)] = right;
    const uint16_t first = p->node_next[parent];
    p->node_next[parent] = left != 0 ? first : right;
    // the next sibling's link back; without a next sibling this lands on
    // node 0, a root, whose node_left is never read
    p->node_left[node_of(right)] = left;
    // the parent had k, so it was no leaf; it is one now when k was its only
    // child (the entries of the roots are written too, but never read)
    const unsigned only_child = 0u - static_cast<unsigned>((left | right) == 0);
    p->leaf[parent] = static_cast<uint8_t>(only_child);
    // k was the last child when it has no next sibling
    const unsigned was_last = 0u - static_cast<unsigned>(right == 0);
    const unsigned last = p->last_child[parent];
    p->last_child[parent] = static_cast<uint16_t>(last ^ ((last ^ static_cast<unsigned>(node_of(left))) & was_last));
    if (p->index_valid) {
        index_remove(p, mix(static_cast<uint32_t>(k)));
        if (p->index_twins) index_next_twin(p, k, parent, right);
    }
}

// Adds byte b below parent into node n (the free node), which has no child
// with that byte; depth is the parent's depth + 1. Returns false when nothing
// is added: a first child of depth 50 is not created (an appended one always
// has the depth of its siblings, which is below 50).
inline bool attach_child(cmp_stru* p, int n, int parent, int b, int depth) {
    const int last = p->last_child[parent];
    if (depth >= cmp_depth_limit && last == 0) return false;
    // append after the last child, or become the first child
    // (both links written, as in detach_leaf)
    p->node_right[last] = link_of(n);
    const uint16_t first = p->node_next[parent];
    p->node_next[parent] = last != 0 ? first : link_of(n);
    p->node_left[n] = link_of(last);  // 0 (none) for a first child
    p->leaf[parent] = 0;
    p->node_ch[n] = static_cast<uint16_t>(depth << 8 | b);
    p->node_parent[n] = link_of(parent);
    p->node_next[n] = 0;
    p->node_right[n] = 0;
    p->last_child[parent] = static_cast<uint16_t>(n);
    p->last_child[n] = 0;
    p->leaf[n] = 0xFF;
    return true;
}

// Moves the free cursor on from n, just filled, to the next leaf and
// detaches it. Returns the new free node.
inline int recycle(cmp_stru* p, int n) {
    const int k = next_leaf(p, n);
    detach_leaf(p, k);
    return k;
}

inline void put_word(uint8_t* buf, int i, uint16_t w) {
    buf[2 * i] = static_cast<uint8_t>(w);
    buf[2 * i + 1] = static_cast<uint8_t>(w >> 8);
}

inline uint16_t get_word(const uint8_t* buf, int i) {
    return static_cast<uint16_t>(buf[2 * i] | buf[2 * i + 1] << 8);
}

// The greedy longest-match walk shared by encoder and decoder (stored blocks)
// over data[0..len). Emits one code per match, as word node x 2 into words
// when given, and inserts one node per code except the last. With base >= 0,
// data is the history at that file position, and every new node's string is
// found there. Returns the number of codes.
template <bool emit>
int parse(cmp_stru* p, const uint8_t* data, int len, uint8_t* words, int32_t base) {
    if (!p->index_valid) index_rebuild(p);
    const uint32_t* const slot = p->index_slot;
    int free_node = node_of(p->free_node);
    int n = 0;
    uint32_t cm = mix(data[0]);  // the current node, scrambled
    int start = 0;               // the match of the current node is data[start..i)
    // The slot for the next byte is read one step ahead. data[len] is read
    // too (the buffers are longer than any block); its slot goes unused.
    uint32_t e = slot[cm ^ byte_mix[data[1]]];
    for (int i = 1; i < len; ++i) {
        const uint32_t b = data[i];
        const uint32_t next_byte = data[i + 1];
        if ((e & (slot_used | 0xFF)) == (slot_used | b)) {
            cm = e >> 20;
            e = slot[cm ^ byte_mix[next_byte]];
            continue;
        }
        // an older child in the slot's chain
        if ((e & slot_chained) != 0) {
            const uint32_t c = chain_find(p, e, slot_key(cm, b));
            if (c != 0) {
                cm = c;
                e = slot[cm ^ byte_mix[next_byte]];
                continue;
            }
        }
        const int cur = static_cast<int>(unmix(cm));
        if constexpr (emit) put_word(words, n, link_of(cur));
        ++n;
        const uint32_t key = slot_key(cm, b);
        cm = mix(b);
        // The next match starts at root b. Its first slot is read before the
        // dictionary changes below, so that the walk goes on while they are
        // made; it is read again if they rewrote it.
        const uint32_t next_slot = cm ^ byte_mix[next_byte];
        e = slot[next_slot];
        if (attach_child(p, free_node, cur, static_cast<int>(b), i - start)) {
            const uint32_t fm = mix(static_cast<uint32_t>(free_node));
            index_add(p, key, fm);
            p->node_pos[free_node] = base >= 0 ? base + start : no_pos;
            free_node = recycle(p, free_node);
            const uint32_t removed = home_of(p->index_key[mix(static_cast<uint32_t>(free_node))]);
            if (next_slot == home_of(key) || next_slot == removed) e = slot[next_slot];
        }
        start = i;
    }
    if constexpr (emit) put_word(words, n, link_of(static_cast<int>(unmix(cm))));
    p->free_node = link_of(free_node);
    return n + 1;
}

void store_block(cmp_stru* p) {
    p->outbuf[0] = stored_mark0;
    p->outbuf[1] = stored_mark1;
    std::memcpy(p->outbuf + 2, p->inbuf, p->incnt);
    p->outcnt = static_cast<uint16_t>(p->incnt + 2);
}

// Rewrites the n code words at the start of outbuf as 12-bit codes, in place:
// pair k is read from bytes 4k..4k+3 before bytes 3k..3k+2 are written.
void pack_codes(cmp_stru* p, int n) {
    uint8_t* buf = p->outbuf;
    int o = 0;
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const int a = node_of(get_word(buf, i));
        const int b = node_of(get_word(buf, i + 1));
        buf[o] = static_cast<uint8_t>(a >> 4);
        buf[o + 1] = static_cast<uint8_t>((a & 0xF) << 4 | b >> 8);
        buf[o + 2] = static_cast<uint8_t>(b);
        o += 3;
    }
    if (i < n) {  // odd count: the last code ends in the middle of a byte
        const int a = node_of(get_word(buf, i));
        buf[o] = static_cast<uint8_t>(a >> 4);
        buf[o + 1] = static_cast<uint8_t>((a & 0xF) << 4);
        o += 2;
    } else {  // even count: the codes end on a byte boundary, one 00h follows
        buf[o++] = 0;
    }
    p->outcnt = static_cast<uint16_t>(o);
}

// Code i (0-based) of the packed body in inbuf: 12 bits starting at bit 12i,
// most significant first. An even code starts on a byte boundary.
inline int code_at(const uint8_t* in, int i) {
    const int o = (3 * i) >> 1;
    const unsigned w = static_cast<unsigned>(in[o] << 8 | in[o + 1]);
    return static_cast<int>((w >> ((~i & 1) << 2)) & 0xFFF);
}

// ---- history ----------------------------------------------------------------

// Room past the end of a block for the 16-byte copies that run over a string's end.
constexpr int copy_slack = 64;
// What is kept when the history is full: strings older than this are
// followed up the tree instead.
constexpr int history_keep = cmp_history_size / 2;
static_assert(history_keep + cmp_inbuf_size + copy_slack <= cmp_history_size);

// Makes room for one more block at history + history_len. The positions of
// the strings that stay move with them; the others are forgotten.
void history_make_room(cmp_stru* p) {
    if (p->history_len + cmp_inbuf_size + copy_slack <= cmp_history_size) return;
    const int drop = p->history_len - history_keep;
    std::memmove(p->history, p->history + drop, static_cast<size_t>(history_keep));
    p->history_len = history_keep;
    for (int32_t& at : p->node_pos) at = at >= drop ? at - drop : no_pos;
}

// Copies len bytes from src to dst, where src + len <= dst; up to 31 bytes
// past dst + len are overwritten. The first 32 go without a test: how long
// a string is follows the data, and a branch on it would be mispredicted.
inline void copy_string(uint8_t* dst, const uint8_t* src, int len) {
#if defined(__SSE2__)
    const auto copy16 = [&](int i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    };
    copy16(0);
    copy16(16);
    for (int i = 32; i < len; i += 16) copy16(i);
#else
    std::memcpy(dst, src, static_cast<size_t>(len));
#endif
}

// Writes the string of node (depth + 1 = len bytes) at dst, a place in the
// history of this block.
inline void put_string(cmp_stru* p, int node, uint8_t* dst, int len) {
    const int32_t at = p->node_pos[node];
    if (at >= 0) {
        copy_string(dst, p->history + at, len);
        return;
    }
    // not in history: back to front along the parents
    for (int d = len - 1;; --d) {
        dst[d] = static_cast<uint8_t>(p->node_ch[node]);
        if (d == 0) break;
        node = node_of(p->node_parent[node]);
    }
}

// Expands the first n codes of the packed body in inbuf into the history after its end and
// moves history_len past what was written. Every code is checked before it
// is used, so a damaged body cannot break the tree or leave the buffers.
int16_t expand_codes(cmp_stru* p, int n, int* written) {
    uint8_t* const out = p->history + p->history_len;
    const int32_t out_pos = p->history_len;
    int free_node = node_of(p->free_node);
    int16_t result = cmp_ok;
    int pos = 0;
    int prev = code_at(p->inbuf, 0);
    int prev_len = 0;
    // the first code has no previous string to stand in for the free node
    if (prev == cmp_node_count - 1 || prev == free_node) {
        result = cmp_bad_code;
    } else {
        prev_len = depth_of(p, prev) + 1;
        put_string(p, prev, out, prev_len);
        p->node_pos[prev] = out_pos;
        pos = prev_len;
    }
    for (int i = 1; i < n && result == cmp_ok; ++i) {
        const int t = code_at(p->inbuf, i);
        if (t == cmp_node_count - 1) {
            result = cmp_bad_code;
            break;
        }
        const uint8_t* const prev_str = out + pos - prev_len;
        int len;
        if (t == free_node) {
            // t is the node about to be filled: previous string + its first byte
            len = prev_len + 1;
            if (pos + len > cmp_inbuf_size) {
                result = cmp_overflow;
                break;
            }
            copy_string(out + pos, prev_str, prev_len);
            out[pos + prev_len] = prev_str[0];
        } else {
            len = depth_of(p, t) + 1;
            if (pos + len > cmp_inbuf_size) {
                result = cmp_overflow;
                break;
            }
            put_string(p, t, out + pos, len);
        }
        if (attach_child(p, free_node, prev, out[pos], prev_len)) {
            p->node_pos[free_node] = out_pos + (pos - prev_len);
            free_node = recycle(p, free_node);
        }
        // From a writer, t is never the free node now: a writer finds t after
        // this insertion and its recycling. It still is when the depth limit
        // stopped the insertion (t stands for no string) or when the
        // recycling just took t.
        if (t == free_node) {
            result = cmp_bad_code;
            ++pos;  // keep out[pos]: the string of the node just added ends there
            break;
        }
        p->node_pos[t] = out_pos + pos;
        pos += len;
        prev = t;
        prev_len = len;
    }
    p->free_node = link_of(free_node);
    // the bytes written stay in the history: the positions set above point there
    p->history_len += pos;
    *written = pos;
    return result;
}

}  // namespace

cmp_t G_cmp_ptr[1] = {&g_cmp_area};

void cmp_init_state(cmp_t p) {
    std::memset(p->node_next, 0, sizeof p->node_next);
    std::memset(p->node_parent, 0, sizeof p->node_parent);
    std::memset(p->node_right, 0, sizeof p->node_right);
    std::memset(p->node_left, 0, sizeof p->node_left);
    std::memset(p->node_ch, 0, sizeof p->node_ch);
    std::memset(p->last_child, 0, sizeof p->last_child);
    std::memset(p->leaf, 0, sizeof p->leaf);
    p->outcnt = 0;
    p->incnt = 0;
    for (int x = 0; x < 256; ++x) {
        p->node_ch[x] = static_cast<uint16_t>(x);
        p->node_next[x] = link_of(256 + x);
        p->node_parent[x] = 0;
        for (int r = 1; r <= 15; ++r) {
            const int n = x + 256 * r;
            p->node_ch[n] = static_cast<uint16_t>(0x100 + ((x + r - 1) & 0xFF));
            p->node_next[n] = 0;
            p->node_parent[n] = link_of(x);
            p->node_left[n] = r > 1 ? link_of(n - 256) : 0;
            p->node_right[n] = r < 15 ? link_of(n + 256) : 0;
        }
        p->last_child[x] = static_cast<uint16_t>(x + 256 * (x < 254 ? 15 : 14));
    }
    // Two pre-seeded children are cut off so that node 4094 is free and 4095 unused.
    for (int n : {4094, 4095}) {
        p->node_next[n] = p->node_parent[n] = p->node_right[n] = p->node_left[n] = 0;
    }
    p->node_right[3838] = 0;
    p->node_right[3839] = 0;
    p->free_node = link_of(4094);
    for (int n = cmp_first_pool; n <= cmp_last_pool; ++n) p->leaf[n] = 0xFF;  // all depth 1
    std::fill(std::begin(p->node_pos), std::end(p->node_pos), int32_t{no_pos});
    p->history_len = 0;
    index_rebuild(p);
}

int16_t S_cmp_init(int16_t count) {
    constexpr int16_t entries = sizeof G_cmp_ptr / sizeof G_cmp_ptr[0];
    for (int16_t i = 0; i < count && i < entries; ++i) cmp_init_state(G_cmp_ptr[i]);
    return 0;
}

int16_t S_cmp_proc(cmp_t p) {
    if (p->incnt < 1 || p->incnt > cmp_block_max) return cmp_bad_arg;
    const int n = parse<true>(p, p->inbuf, p->incnt, p->outbuf, no_pos);
    // 11/8 bytes per code is the estimate, although a code takes 12 bits
    const uint16_t estimate = static_cast<uint16_t>(static_cast<uint16_t>(n * 11) / 8);
    if (estimate > p->incnt) {
        store_block(p);
        return cmp_ok;
    }
    pack_codes(p, n);
    // A packed body starting E0h FFh would be read as stored. The nodes of this
    // parse stay; the reader re-parses a stored block and ends up equal.
    if (p->outbuf[0] == stored_mark0 && p->outbuf[1] == stored_mark1) store_block(p);
    return cmp_ok;
}

int16_t S_decmp_proc(cmp_t p) {
    const int len = p->incnt;
    int16_t result = cmp_ok;
    if (len < 1 || len > cmp_inbuf_size) {
        result = cmp_bad_length;
    } else if (len >= 2 && p->inbuf[0] == stored_mark0 && p->inbuf[1] == stored_mark1) {
        if (len == 2) {
            result = cmp_bad_length;  // a writer never stores an empty block
        } else {
            // Only the dictionary changes of the encoder's parse matter here.
            history_make_room(p);
            uint8_t* const block = p->history + p->history_len;
            std::memcpy(block, p->inbuf + 2, static_cast<size_t>(len - 2));
            std::memcpy(p->inbuf, block, static_cast<size_t>(len - 2));
            p->incnt = static_cast<uint16_t>(len - 2);
            parse<false>(p, block, len - 2, nullptr, p->history_len);
            p->history_len += len - 2;
        }
    } else {
        const int n = 8 * len / 12;
        if (n == 0) {
            result = cmp_no_code;
        } else if (n > cmp_outbuf_size / 2) {
            result = cmp_overflow;  // over 2048 codes: no writer makes such a block
        } else {
            history_make_room(p);
            p->index_valid = 0;  // rebuilt before the next parse
            int written = 0;
            result = expand_codes(p, n, &written);
            if (result == cmp_ok) {
                std::memcpy(p->inbuf, p->history + p->history_len - written, static_cast<size_t>(written));
                p->incnt = static_cast<uint16_t>(written);
            }
        }
    }
    if (result != cmp_ok) p->incnt = 0;
    return result;
}

bool cmp_check_state(const cmp_stru* p) {
    const int free_node = p->free_node >> 1;
    if ((p->free_node & 1) != 0 || free_node < cmp_first_pool || free_node > cmp_last_pool) return false;

    bool seen[cmp_node_count] = {};
    int attached = 0;
    int keys = 0;  // distinct (parent, byte) among the attached children
    // Breadth-first from the roots; a cycle or a shared node shows up as seen twice.
    int queue[cmp_node_count];
    int head = 0;
    int tail = 0;
    for (int x = 0; x < 256; ++x) {
        if (p->node_ch[x] != x) return false;
        seen[x] = true;
        queue[tail++] = x;
    }
    while (head < tail) {
        const int parent = queue[head++];
        int prev = 0;
        bool bytes[256] = {};
        for (uint16_t link = p->node_next[parent]; link != 0; link = p->node_right[link >> 1]) {
            const int child = link >> 1;
            if ((link & 1) != 0 || child < cmp_first_pool || child > cmp_last_pool || seen[child]) return false;
            if (child == free_node) return false;
            seen[child] = true;
            ++attached;
            const int byte = p->node_ch[child] & 0xFF;
            const int depth = p->node_ch[child] >> 8;
            if (depth != (p->node_ch[parent] >> 8) + 1 || depth >= cmp_depth_limit) return false;
            if (p->node_parent[child] >> 1 != parent || (p->node_parent[child] & 1) != 0) return false;
            if ((p->node_left[child] >> 1) != prev || (p->node_left[child] & 1) != 0) return false;
            if (p->index_valid) {
                // the index finds the first child of the parent with this byte
                const int found = index_find(p, parent, byte);
                if (!bytes[byte] && found != child) return false;
            }
            keys += !bytes[byte];
            bytes[byte] = true;
            queue[tail++] = child;
            prev = child;
        }
        if (p->last_child[parent] != prev) return false;
    }
    if (attached != cmp_last_pool - cmp_first_pool) return false;  // all of the pool but the free node
    // children left out of the index are known, so that recycling puts the next one in
    if (p->index_valid && keys != attached && !p->index_twins) return false;
    for (int n = cmp_first_pool; n < cmp_node_count + 16; ++n) {
        const bool leaf = n <= cmp_last_pool && p->node_next[n] == 0;
        if (p->leaf[n] != (leaf ? 0xFF : 0)) return false;
    }
    if (p->index_valid) {
        // the index holds nothing else
        int indexed = 0;
        for (uint32_t h = 0; h < cmp_index_size; ++h) {
            const uint32_t e = p->index_slot[h];
            if (e != head_entry(p, e >> 20)) return false;
            for (uint32_t c = e >> 20; c != 0 && indexed <= keys; c = p->index_next[c]) {
                if (home_of(p->index_key[c]) != h) return false;
                ++indexed;
            }
        }
        if (indexed != keys) return false;
    }
    // a string recorded in the history is the node's string
    if (p->history_len < 0 || p->history_len > cmp_history_size) return false;
    for (int n = 0; n < cmp_node_count - 1; ++n) {
        const int32_t at = p->node_pos[n];
        if (n == free_node || at == no_pos) continue;
        const int depth = p->node_ch[n] >> 8;
        if (at < 0 || at + depth >= p->history_len) return false;
        int node = n;
        for (int d = depth;; --d) {
            if (p->history[at + d] != (p->node_ch[node] & 0xFF)) return false;
            if (d == 0) break;
            node = p->node_parent[node] >> 1;
        }
    }
    return true;
}

const char* cmp_message(int16_t code) {
    switch (code) {
    case cmp_end: return "end of file";
    case cmp_ok: return "ok";
    case cmp_bad_length: return "damaged file: bad block length";
    case cmp_no_code: return "damaged file: block too short to hold a code";
    case cmp_bad_code: return "damaged file: code names no string";
    case cmp_overflow: return "damaged file: block expands beyond the buffer";
    case cmp_short_body: return "damaged file: truncated record";
    case cmp_too_long: return "damaged file: block expands to more than 2000 bytes";
    case cmp_io_error: return "read or write error";
    case cmp_bad_arg: return "bad argument";
    default: return "unknown error";
    }
}
