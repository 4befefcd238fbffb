// The compressed file format: dictionary rules, the shared parse, packing,
// the encoder and the decoder. The structures that only make these fast
// (child map, leaf marks, history) are in cmp_speed.h.
#include "codec/cmp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "codec/cmp_speed.h"

using namespace cmp_speed;

namespace {

// The installer's fixed working area; never freed.
cmp_stru g_cmp_area;

constexpr uint16_t stored_mark0 = 0xE0;  // a stored body starts E0h FFh
constexpr uint16_t stored_mark1 = 0xFF;

inline uint16_t link_of(int node) { return static_cast<uint16_t>(node << 1); }
inline int depth_of(const cmp_stru* p, int node) { return p->node_ch[node] >> 8; }

// ---- dictionary -------------------------------------------------------------

// Takes leaf k out of the tree: its parent has one child less and may become
// a leaf. k's own fields stay as they are until it is filled again.
template <bool with_map>
inline void detach_leaf(cmp_stru* p, int k) {
    const int parent = node_of(p->node_parent[k]);
    const int left = p->child_count[parent] - 1;
    p->child_count[parent] = static_cast<uint16_t>(left);
    // no branch on the data
    p->leaf[parent] = static_cast<uint8_t>(0u - static_cast<unsigned>(left == 0));
    if constexpr (with_map) {
        const bool was_mapped = map_remove(p, k);
        if (p->twin_count != 0 && (!was_mapped || p->twin_waiting[k])) twin_detached(p, k, was_mapped);
    }
}

// Adds byte b below parent into node n (the free node), which has no child
// with that byte; depth is the parent's depth + 1. Returns false when nothing
// is added: a first child of depth 50 is not created (a later one always
// has the depth of its siblings, which is below 50).
// stamp is the state's next_stamp, kept in a register by the caller (the
// byte stores of the loops around would make the compiler reload it).
inline bool attach_child(cmp_stru* p, int n, int parent, int b, int depth, uint64_t& stamp) {
    const int count = p->child_count[parent];
    if (depth >= cmp_depth_limit && count == 0) return false;
    p->child_count[parent] = static_cast<uint16_t>(count + 1);
    clear_leaf(p, parent);
    p->node_ch[n] = static_cast<uint16_t>(depth << 8 | b);
    p->node_parent[n] = link_of(parent);
    p->node_stamp[n] = stamp++;
    set_leaf(p, n);  // n was a leaf when it was recycled: no children
    return true;
}

// Moves the free cursor on from n, just filled, to the next leaf and
// detaches it. Returns the new free node.
inline int recycle(cmp_stru* p, int n) {
    const int k = next_leaf(p, n);
    detach_leaf<true>(p, k);
    return k;
}

// recycle for the decoder, where the fill is most of the work per code and
// the cursor's next step waits on it. ahead holds the leaf marks of the 16
// nodes after n as they were before n was filled as a child of parent
// (leaf_window): read after the fill's byte stores into the same line, they
// would wait for those stores. Of the fill's marks only the parent's can lie
// in the window, and it is clear now.
inline int recycle_ahead(cmp_stru* p, int n, int parent, unsigned ahead) {
    const auto skip = static_cast<unsigned>(parent - n - 1);
    const unsigned bits = skip < 16 ? ahead & ~(1u << skip) : ahead;
    // the marks from 4095 on are 0: the cursor does not wrap inside the window
    const int k = bits != 0 ? n + 1 + __builtin_ctz(bits) : next_leaf(p, std::min(n + 16, cmp_last_pool));
    detach_leaf<false>(p, k);
    return k;
}

// The greedy longest-match walk shared by encoder and decoder (stored blocks)
// over data[0..len). Emits one code per match, the node number, into codes
// when given, and inserts one node per code except the last. With base >= 0,
// data is the history at that offset, and every new node's string is found
// there. Returns the number of codes.
template <bool emit>
int parse(cmp_stru* p, const uint8_t* data, int len, uint16_t* codes, int32_t base) {
    map_catch_up(p);
    const uint32_t* const slot = p->map_slot;
    int free_node = node_of(p->free_node);
    uint64_t stamp = p->next_stamp;
    int n = 0;
    uint32_t cur = data[0];  // the current node
    int start = 0;           // the match of the current node is data[start..i)
    for (int i = 1; i < len; ++i) {
        const uint32_t b = data[i];
        uint32_t h = home_of(cur, b);
        if (slot_used(p, h)) {
            // a child under (cur, b) is the next node of the match
            const uint32_t e = slot[h];
            if (((e ^ key_of(cur, b)) & key_bits) == 0) {
                cur = child_of(e);
                continue;
            }
            // or it sits further on, after other keys of the same home
            h = map_probe(p, cur, b);
            if (slot_used(p, h)) {
                cur = child_of(slot[h]);
                continue;
            }
        }
        // none: the match ends; h is the free slot where (cur, b) goes
        if constexpr (emit) codes[n] = static_cast<uint16_t>(cur);
        ++n;
        // The next match starts by looking up (b, next byte): its slot is
        // fetched while the insertion runs.
        __builtin_prefetch(slot + home_of(b, i + 1 < len ? data[i + 1] : 0));
        if (attach_child(p, free_node, static_cast<int>(cur), static_cast<int>(b), i - start, stamp)) {
            map_put(p, h, free_node, cur, b);
            p->node_pos[free_node] = base >= 0 ? base + start : no_pos;
            free_node = recycle(p, free_node);
        }
        cur = b;
        start = i;
    }
    if constexpr (emit) codes[n] = static_cast<uint16_t>(cur);
    p->free_node = link_of(free_node);
    p->next_stamp = stamp;
    return n + 1;
}

void store_block(cmp_stru* p) {
    p->outbuf[0] = stored_mark0;
    p->outbuf[1] = stored_mark1;
    std::memcpy(p->outbuf + 2, p->inbuf, p->incnt);
    p->outcnt = static_cast<uint16_t>(p->incnt + 2);
}

// Writes the n codes as the packed body into outbuf: 12 bits each, most
// significant first, then zero bits to the end of the byte, or a whole 00h
// when the codes end on a byte boundary.
void pack_codes(cmp_stru* p, const uint16_t* codes, int n) {
    uint8_t* buf = p->outbuf;
    int o = 0;
    int i = 0;
    // Four codes are six bytes, written as one 8-byte store; the two bytes
    // after them are written again by what follows. A block's codes take
    // at most 3000 of the buffer's bytes.
    static_assert(3 * cmp_block_max / 2 + 8 <= cmp_outbuf_size);
    for (; i + 3 < n; i += 4) {
        const uint64_t six = uint64_t{codes[i]} << 52 | uint64_t{codes[i + 1]} << 40 | uint64_t{codes[i + 2]} << 28 |
                             uint64_t{codes[i + 3]} << 16;
        const uint64_t bytes = std::endian::native == std::endian::little ? __builtin_bswap64(six) : six;
        std::memcpy(buf + o, &bytes, sizeof bytes);
        o += 6;
    }
    for (; i + 1 < n; i += 2) {
        const int a = codes[i];
        const int b = codes[i + 1];
        buf[o] = static_cast<uint8_t>(a >> 4);
        buf[o + 1] = static_cast<uint8_t>((a & 0xF) << 4 | b >> 8);
        buf[o + 2] = static_cast<uint8_t>(b);
        o += 3;
    }
    if (i < n) {  // odd count: the last code ends in the middle of a byte
        const int a = codes[i];
        buf[o] = static_cast<uint8_t>(a >> 4);
        buf[o + 1] = static_cast<uint8_t>((a & 0xF) << 4);
        o += 2;
    } else {  // even count: the codes end on a byte boundary, one 00h follows
        buf[o++] = 0;
    }
    p->outcnt = static_cast<uint16_t>(o);
}

// The first n 12-bit codes of a packed body, most significant bit first:
// each 3 bytes hold two codes. The body has at least 12n bits.
void unpack_codes(const uint8_t* in, int n, uint16_t* codes) {
    int i = 0;
    for (; i + 1 < n; i += 2, in += 3) {
        codes[i] = static_cast<uint16_t>(in[0] << 4 | in[1] >> 4);
        codes[i + 1] = static_cast<uint16_t>((in[1] & 0xF) << 8 | in[2]);
    }
    if (i < n) codes[i] = static_cast<uint16_t>(in[0] << 4 | in[1] >> 4);
}

// Writes the string of node (depth + 1 = len bytes) at dst, a place in the
// history of this block, and up to 64 bytes past it.
inline void put_string(cmp_stru* p, int node, uint8_t* dst, int len) {
    const int32_t at = p->node_pos[node];
    if (at >= 0) {
        copy_string(dst, p->history + at);
        return;
    }
    // no longer in the history: back to front along the parents
    for (int d = len - 1;; --d) {
        dst[d] = static_cast<uint8_t>(p->node_ch[node]);
        if (d == 0) break;
        node = node_of(p->node_parent[node]);
    }
}

// Expands the first n codes of the packed body in inbuf into the history
// after its end and moves history_len past what was written. Every code is
// checked before it is used, so a damaged body cannot break the tree or
// leave the buffers.
int16_t expand_codes(cmp_stru* p, int n, int* written) {
    uint8_t* const out = p->history + p->history_len;
    const int32_t out_pos = p->history_len;
    int free_node = node_of(p->free_node);
    uint64_t stamp = p->next_stamp;
    int16_t result = cmp_ok;
    uint16_t codes[cmp_outbuf_size / 2];
    unpack_codes(p->inbuf, n, codes);
    int pos = 0;
    int prev = codes[0];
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
        const int t = codes[i];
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
            copy_string(out + pos, prev_str);
            out[pos + prev_len] = prev_str[0];
        } else {
            len = depth_of(p, t) + 1;
            if (pos + len > cmp_inbuf_size) {
                result = cmp_overflow;
                break;
            }
            put_string(p, t, out + pos, len);
        }
        const unsigned ahead = leaf_window(p, free_node);
        if (attach_child(p, free_node, prev, out[pos], prev_len, stamp)) {
            p->node_pos[free_node] = out_pos + (pos - prev_len);
            free_node = recycle_ahead(p, free_node, prev, ahead);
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
    p->next_stamp = stamp;
    // the bytes written stay in the history: the positions set above point there
    p->history_len += pos;
    *written = pos;
    return result;
}

// Sibling lists in fill order, from the parents alone.
CMP_NO_COVERAGE void build_tables(const cmp_stru* p, uint16_t* next, uint16_t* right, uint16_t* left) {
    std::fill(next, next + cmp_node_count, uint16_t{0});
    std::fill(right, right + cmp_node_count, uint16_t{0});
    std::fill(left, left + cmp_node_count, uint16_t{0});
    uint16_t last[cmp_node_count] = {};
    uint16_t order[cmp_node_count];
    const int count = fill_order(p, order);
    for (int i = 0; i < count; ++i) {
        const int n = order[i];
        const int parent = node_of(p->node_parent[n]);
        const int before = last[parent];
        if (before == 0) {
            next[parent] = link_of(n);
        } else {
            right[before] = link_of(n);
            left[n] = link_of(before);
        }
        last[parent] = static_cast<uint16_t>(n);
    }
}

}  // namespace

cmp_t G_cmp_ptr[1] = {&g_cmp_area};

// The initial dictionary of algorithm 1, with its speed structures. The
// expanded bytes are left alone: no byte of them is used before it is
// written (a string copy reads past the string, but what it copies from
// there is overwritten or never used), and every page touched costs a fault
// in a short run.
CMP_NO_COVERAGE void cmp_init_state(cmp_t p) {
    std::memset(p->node_ch, 0, sizeof p->node_ch);
    std::memset(p->node_next, 0, sizeof p->node_next);
    std::memset(p->node_parent, 0, sizeof p->node_parent);
    std::memset(p->node_right, 0, sizeof p->node_right);
    std::memset(p->node_left, 0, sizeof p->node_left);
    std::memset(p->child_count, 0, sizeof p->child_count);
    std::memset(p->node_stamp, 0, sizeof p->node_stamp);
    std::memset(p->leaf, 0, sizeof p->leaf);
    p->outcnt = 0;
    p->incnt = 0;
    for (int x = 0; x < 256; ++x) {
        p->node_ch[x] = static_cast<uint16_t>(x);
        p->node_next[x] = link_of(256 + x);
        for (int r = 1; r <= 15; ++r) {
            const int n = x + 256 * r;
            p->node_ch[n] = static_cast<uint16_t>(0x100 + ((x + r - 1) & 0xFF));
            p->node_parent[n] = link_of(x);
            p->node_left[n] = r > 1 ? link_of(n - 256) : 0;
            p->node_right[n] = r < 15 ? link_of(n + 256) : 0;
            p->node_stamp[n] = static_cast<uint64_t>(r);
        }
        p->child_count[x] = static_cast<uint16_t>(x < 254 ? 15 : 14);
    }
    // Two pre-seeded children are cut off so that node 4094 is free and 4095 unused.
    for (int n : {4094, 4095}) {
        p->node_next[n] = p->node_parent[n] = p->node_right[n] = p->node_left[n] = 0;
    }
    p->node_right[3838] = 0;
    p->node_right[3839] = 0;
    p->free_node = link_of(4094);
    p->next_stamp = 16;
    p->tables_fresh = 1;
    for (int n = cmp_first_pool; n <= cmp_last_pool; ++n) set_leaf(p, n);  // all depth 1
    // Each seeded node's string sits at twice its number: the root's byte,
    // then a pair's second byte.
    for (int n = 0; n < cmp_node_count; ++n) {
        p->history[2 * n] = static_cast<uint8_t>(n < 256 ? n : node_of(p->node_parent[n]));
        p->history[2 * n + 1] = static_cast<uint8_t>(n < 256 ? 0 : byte_of(p, n));
        p->node_pos[n] = n >= 4094 ? no_pos : 2 * n;
    }
    p->history_len = cmp_seed_size;
    // The child map is built by the first parse: a reader of packed blocks
    // only never needs its 256 KiB.
    p->twin_count = 0;
    p->map_exact = 0;
    p->map_from = p->free_node;
    p->map_wraps = 255;
}

int16_t S_cmp_init(int16_t count) {
    constexpr int16_t entries = sizeof G_cmp_ptr / sizeof G_cmp_ptr[0];
    for (int16_t i = 0; i < count && i < entries; ++i) cmp_init_state(G_cmp_ptr[i]);
    return 0;
}

int16_t S_cmp_proc(cmp_t p) {
    if (p->incnt < 1 || p->incnt > cmp_block_max) return cmp_bad_arg;
    p->tables_fresh = 0;
    uint16_t codes[cmp_block_max];  // a code covers at least one byte
    const int n = parse<true>(p, p->inbuf, p->incnt, codes, no_pos);
    // 11/8 bytes per code is the estimate, although a code takes 12 bits
    const uint16_t estimate = static_cast<uint16_t>(static_cast<uint16_t>(n * 11) / 8);
    if (estimate > p->incnt) {
        store_block(p);
        return cmp_ok;
    }
    pack_codes(p, codes, n);
    // A packed body starting E0h FFh would be read as stored. The nodes of this
    // parse stay; the reader re-parses a stored block and ends up equal.
    if (p->outbuf[0] == stored_mark0 && p->outbuf[1] == stored_mark1) store_block(p);
    return cmp_ok;
}

int16_t S_decmp_proc(cmp_t p) {
    const int len = p->incnt;
    p->tables_fresh = 0;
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
            // the map is left behind here and caught up before the next parse
            if (p->map_exact) {
                p->map_exact = 0;
                p->map_from = p->free_node;
                p->map_wraps = 0;
            }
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

void cmp_sync_tables(cmp_t p) {
    if (p->tables_fresh) return;
    build_tables(p, p->node_next, p->node_right, p->node_left);
    p->tables_fresh = 1;
}

CMP_NO_COVERAGE bool cmp_check_state(const cmp_stru* p) {
    const int free_node = p->free_node >> 1;
    if ((p->free_node & 1) != 0 || free_node < cmp_first_pool || free_node > cmp_last_pool) return false;
    for (int x = 0; x < 256; ++x) {
        if (p->node_ch[x] != x) return false;
    }
    // Every node of the pool but the free one hangs under a root or another
    // of them, one level deeper; depth rising along each parent link rules
    // out cycles.
    int children[cmp_node_count] = {};
    for (int n = cmp_first_pool; n <= cmp_last_pool; ++n) {
        if (n == free_node) continue;
        const uint16_t link = p->node_parent[n];
        const int parent = link >> 1;
        if ((link & 1) != 0 || parent == free_node || parent > cmp_last_pool) return false;
        const int depth = depth_of(p, n);
        if (depth != depth_of(p, parent) + 1 || depth >= cmp_depth_limit) return false;
        // a stamp below 16 is a pre-seeded pair still in its place
        const uint64_t stamp = p->node_stamp[n];
        if (stamp >= p->next_stamp || (stamp < 16 && (stamp == 0 || n != parent + 256 * static_cast<int>(stamp))))
            return false;
        ++children[parent];
    }
    for (int n = 0; n < cmp_node_count; ++n) {
        if (p->child_count[n] != children[n]) return false;
        if (n <= cmp_last_pool && p->leaf[n] != (children[n] == 0 ? 0xFF : 0)) return false;
    }
    for (int n = cmp_last_pool + 1; n < cmp_node_count + 16; ++n) {
        if (p->leaf[n] != 0) return false;
    }
    if (p->tables_fresh) {
        // siblings have an order: every fill has its own stamp
        uint16_t order[cmp_node_count];
        const int count = fill_order(p, order);
        for (int i = 1; i < count; ++i) {
            if (p->node_stamp[order[i]] >= 16 && p->node_stamp[order[i]] == p->node_stamp[order[i - 1]]) return false;
        }
        uint16_t next[cmp_node_count], right[cmp_node_count], left[cmp_node_count];
        build_tables(p, next, right, left);
        if (std::memcmp(next, p->node_next, sizeof next) != 0 || std::memcmp(right, p->node_right, sizeof right) != 0 ||
            std::memcmp(left, p->node_left, sizeof left) != 0)
            return false;
    }
    return check_speed(p);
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
