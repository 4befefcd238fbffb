// Dictionary, shared parse, encoder and decoder of the compressed file format.
#include "codec/cmp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

// The installer's fixed working area; never freed.
cmp_stru g_cmp_area;

constexpr uint16_t stored_mark0 = 0xE0;  // a stored body starts E0h FFh
constexpr uint16_t stored_mark1 = 0xFF;
constexpr int index_bits = std::countr_zero(unsigned{cmp_index_size});
static_assert(cmp_index_size == 1 << index_bits);

inline int node_of(uint16_t link) { return link >> 1; }
inline uint16_t link_of(int node) { return static_cast<uint16_t>(node << 1); }
inline int depth_of(const cmp_stru* p, int node) { return p->node_ch[node] >> 8; }
inline int byte_of(const cmp_stru* p, int node) { return p->node_ch[node] & 0xFF; }

// ---- child index ------------------------------------------------------------

inline uint32_t index_key(int parent, int byte) {
    return static_cast<uint32_t>(parent) << 8 | static_cast<uint32_t>(byte);
}

inline int index_hash(int parent, int byte) {
    return static_cast<int>((index_key(parent, byte) * 2654435761u) >> (32 - index_bits));
}

inline int index_hash(uint32_t key) { return index_hash(static_cast<int>(key >> 8), static_cast<int>(key & 0xFF)); }

// Child with this key in chain h (the key's hash), or 0.
inline int index_lookup(const cmp_stru* p, uint32_t key, int h) {
    int c = p->index_head[h];
    while (c != 0 && p->node_key[c] != key) c = p->index_next[c];
    return c;
}

inline int index_find(const cmp_stru* p, int parent, int byte) {
    const uint32_t key = index_key(parent, byte);
    return index_lookup(p, key, index_hash(key));
}

// Chains child under key, which has no child yet; h is the key's hash.
inline void index_add(cmp_stru* p, uint32_t key, int h, int child) {
    p->node_key[child] = key;
    p->index_next[child] = p->index_head[h];
    p->index_head[h] = static_cast<uint16_t>(child);
}

// Unchains child, which is in the index.
inline void index_remove(cmp_stru* p, int child) {
    uint16_t* link = &p->index_head[index_hash(p->node_key[child])];
    while (*link != child) link = &p->index_next[*link];
    *link = p->index_next[child];
}

// ---- dictionary -------------------------------------------------------------

inline void set_leaf(cmp_stru* p, int node) { p->leaf_mask[node >> 6] |= uint64_t{1} << (node & 63); }
inline void clear_leaf(cmp_stru* p, int node) { p->leaf_mask[node >> 6] &= ~(uint64_t{1} << (node & 63)); }

// Unlinks leaf k from its parent's child list and from the index. Which
// neighbour links exist is data-dependent and would be mispredicted often,
// so the link to write is picked from a pair of addresses, not by a branch.
void detach_leaf(cmp_stru* p, int k) {
    const int parent = node_of(p->node_parent[k]);
    const uint16_t left = p->node_left[k];
    const uint16_t right = p->node_right[k];
    // the link that points at k: the previous sibling's, or the parent's first-child link
    uint16_t* const to_k[2] = {&p->node_next[parent], &p->node_right[node_of(left)]};
    *to_k[left != 0] = right;
    // the next sibling's link back; without a next sibling this lands on
    // node 0, a root, whose node_left is never read
    p->node_left[node_of(right)] = left;
    // the parent becomes a leaf when k was its only child (the bits of the
    // roots are set then too, but never read)
    p->leaf_mask[parent >> 6] |= uint64_t{(left | right) == 0} << (parent & 63);
    // k was the last child when it has no next sibling
    const uint16_t last = p->last_child[parent];
    p->last_child[parent] = right == 0 ? static_cast<uint16_t>(node_of(left)) : last;
    index_remove(p, k);
}

// Moves the free cursor from node n to the next leaf in cyclic order and
// detaches it. Ends at the latest at n itself, which is a fresh leaf.
void advance_free(cmp_stru* p, int n) {
    // next set bit after n in leaf_mask, cyclic over the pool; bit 4095 is
    // never set, and n itself is a leaf, so the search ends
    int w = (n + 1) >> 6;
    uint64_t bits = p->leaf_mask[w] & (~uint64_t{0} << ((n + 1) & 63));
    while (bits == 0) {
        w = (w + 1 == cmp_node_count / 64) ? cmp_first_pool / 64 : w + 1;
        bits = p->leaf_mask[w];
    }
    const int k = (w << 6) + std::countr_zero(bits);
    detach_leaf(p, k);
    p->free_node = link_of(k);
}

// First 8 bytes of a string of len bytes (>= 1) at s, zero past its end.
// s[0..8) must lie inside the buffer; bytes past len are not looked at.
inline uint64_t head_of(const uint8_t* s, int len) {
    uint64_t h;
    std::memcpy(&h, s, 8);
    if constexpr (std::endian::native == std::endian::big) h = __builtin_bswap64(h);
    return h & (~uint64_t{0} >> (64 - 8 * std::min(len, 8)));
}

// Adds byte b below parent, which has no child with that byte; depth is the
// parent's depth + 1, h the hash of (parent, b), and head the first 8 bytes
// of the new string. A first
// child of depth 50 is not created; an appended one always has the depth of its siblings, which is
// below 50.
inline void insert_child(cmp_stru* p, int parent, int b, int depth, int h, uint64_t head) {
    const int n = node_of(p->free_node);
    const int last = p->last_child[parent];
    if (depth >= cmp_depth_limit && last == 0) return;
    // append after the last child, or become the first child
    uint16_t* const to_n[2] = {&p->node_next[parent], &p->node_right[last]};
    *to_n[last != 0] = link_of(n);
    p->node_left[n] = link_of(last);  // 0 (none) for a first child
    clear_leaf(p, parent);            // a no-op when parent had children
    p->node_ch[n] = static_cast<uint16_t>(depth << 8 | b);
    p->node_head[n] = head;
    p->node_parent[n] = link_of(parent);
    p->node_next[n] = 0;
    p->node_right[n] = 0;
    p->last_child[parent] = static_cast<uint16_t>(n);
    p->last_child[n] = 0;
    set_leaf(p, n);
    index_add(p, index_key(parent, b), h, n);
    advance_free(p, n);
}

// Head of a string of len bytes with this head, followed by b.
inline uint64_t extend_head(uint64_t head, int len, int b) {
    return len < 8 ? head | uint64_t{static_cast<uint8_t>(b)} << (8 * len) : head;
}

inline void put_word(uint8_t* buf, int i, uint16_t w) {
    buf[2 * i] = static_cast<uint8_t>(w);
    buf[2 * i + 1] = static_cast<uint8_t>(w >> 8);
}

inline uint16_t get_word(const uint8_t* buf, int i) {
    return static_cast<uint16_t>(buf[2 * i] | buf[2 * i + 1] << 8);
}

// The greedy longest-match walk shared by encoder and decoder (stored blocks)
// over data[0..len), which lies at the start of inbuf. Emits one code per
// match, as word node x 2 into words when given, and inserts one node per
// code except the last. Returns the number of codes.
template <bool emit>
int parse(cmp_stru* p, const uint8_t* data, int len, uint8_t* words) {
    int n = 0;
    int cur = data[0];
    int start = 0;  // the match of cur is data[start..i)
    for (int i = 1; i < len; ++i) {
        const int b = data[i];
        // a failed lookup restarts at root b: fetch that chain head early
        if (i + 1 < len) __builtin_prefetch(&p->index_head[index_hash(b, data[i + 1])]);
        const uint32_t key = index_key(cur, b);
        const int h = index_hash(cur, b);
        const int child = index_lookup(p, key, h);
        if (child != 0) {
            cur = child;
            continue;
        }
        if constexpr (emit) put_word(words, n, link_of(cur));
        ++n;
        // the new string is data[start..i]; its head is read there when
        // 8 bytes fit in inbuf
        const uint64_t head = start + 8 <= cmp_inbuf_size ? head_of(data + start, i - start + 1) : extend_head(p->node_head[cur], i - start, b);
        insert_child(p, cur, b, i - start, h, head);
        cur = b;
        start = i;
    }
    if constexpr (emit) put_word(words, n, link_of(cur));
    return n + 1;
}

// Writes the string of node back to front ending at dst[depth]. With wide,
// dst has room for 8 bytes even past the string: the bytes below depth 8 then
// go in one store from node_head (the store's zeros past the string's end
// land where the next strings go).
inline void put_string(const cmp_stru* p, int node, uint8_t* dst, bool wide) {
    int d = depth_of(p, node);
    if (wide && std::endian::native == std::endian::little) {
        for (; d >= 8; --d) {
            dst[d] = static_cast<uint8_t>(p->node_ch[node]);
            node = node_of(p->node_parent[node]);
        }
        std::memcpy(dst, &p->node_head[node], 8);
        return;
    }
    for (;; --d) {
        dst[d] = static_cast<uint8_t>(p->node_ch[node]);
        if (d == 0) break;
        node = node_of(p->node_parent[node]);
    }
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

// floor(8 x len / 12) codes from the packed body in inbuf into outbuf words.
void unpack_codes(cmp_stru* p, int n) {
    const uint8_t* in = p->inbuf;
    int i = 0;
    int o = 0;
    for (; i + 1 < n; i += 2, o += 3) {
        const int a = in[o] << 4 | in[o + 1] >> 4;
        const int b = (in[o + 1] & 0xF) << 8 | in[o + 2];
        put_word(p->outbuf, i, link_of(a));
        put_word(p->outbuf, i + 1, link_of(b));
    }
    if (i < n) put_word(p->outbuf, i, link_of(in[o] << 4 | in[o + 1] >> 4));
}

// Expands the n code words in outbuf into inbuf. Every code is checked before
// it is used, so a damaged body cannot break the tree or leave the buffers.
int16_t expand_codes(cmp_stru* p, int n) {
    uint8_t* out = p->inbuf;
    int prev = node_of(get_word(p->outbuf, 0));
    // the first code has no previous string to stand in for the free node
    if (prev == cmp_node_count - 1 || link_of(prev) == p->free_node) return cmp_bad_code;
    put_string(p, prev, out, true);
    // Heads are carried in registers: reading them back from out would load
    // across several recent stores, which the store buffer cannot forward.
    uint64_t prev_head = p->node_head[prev];
    int prev_len = depth_of(p, prev) + 1;
    int pos = prev_len;

    for (int i = 1; i < n; ++i) {
        const int t = node_of(get_word(p->outbuf, i));
        if (t == cmp_node_count - 1) return cmp_bad_code;
        int len;
        uint64_t head;
        if (link_of(t) == p->free_node) {
            // t is the node about to be filled: previous string + its first byte
            len = prev_len + 1;
            if (pos + len > cmp_inbuf_size) return cmp_overflow;
            const uint8_t* prev_str = out + pos - prev_len;
            std::memcpy(out + pos, prev_str, static_cast<size_t>(prev_len));
            out[pos + prev_len] = prev_str[0];
            head = extend_head(prev_head, prev_len, prev_str[0]);
        } else {
            len = depth_of(p, t) + 1;
            if (pos + len > cmp_inbuf_size) return cmp_overflow;
            put_string(p, t, out + pos, pos + 8 <= cmp_inbuf_size);
            head = p->node_head[t];
        }
        const int first = static_cast<uint8_t>(head);
        // a writer emits prev only when the next byte is not among its children
        const uint32_t key = index_key(prev, first);
        const int h = index_hash(prev, first);
        if (index_lookup(p, key, h) != 0) return cmp_bad_code;
        insert_child(p, prev, first, prev_len, h, extend_head(prev_head, prev_len, first));
        // From a writer, t is never the free node now: a writer finds t after
        // this insertion and its recycling. It still is when the depth limit
        // stopped the insertion (t stands for no string) or when the
        // recycling just took t.
        if (link_of(t) == p->free_node) return cmp_bad_code;
        pos += len;
        prev = t;
        prev_len = len;
        prev_head = head;
    }
    p->incnt = static_cast<uint16_t>(pos);
    return cmp_ok;
}

}  // namespace

cmp_t G_cmp_ptr[1] = {&g_cmp_area};

void cmp_init_state(cmp_t p) {
    std::memset(p, 0, sizeof *p);
    for (int x = 0; x < 256; ++x) {
        p->node_ch[x] = static_cast<uint16_t>(x);
        p->node_head[x] = static_cast<uint64_t>(x);
        p->node_next[x] = link_of(256 + x);
        p->node_parent[x] = 0;
        for (int r = 1; r <= 15; ++r) {
            const int n = x + 256 * r;
            p->node_ch[n] = static_cast<uint16_t>(0x100 + ((x + r - 1) & 0xFF));
            p->node_head[n] = static_cast<uint64_t>(x | ((x + r - 1) & 0xFF) << 8);
            p->node_next[n] = 0;
            p->node_parent[n] = link_of(x);
            p->node_left[n] = r > 1 ? link_of(n - 256) : 0;
            p->node_right[n] = r < 15 ? link_of(n + 256) : 0;
        }
    }
    // Two pre-seeded children are cut off so that node 4094 is free and 4095 unused.
    for (int n : {4094, 4095}) {
        p->node_next[n] = p->node_parent[n] = p->node_right[n] = p->node_left[n] = 0;
    }
    p->node_right[3838] = 0;
    p->node_right[3839] = 0;
    p->free_node = link_of(4094);
    for (int n = cmp_first_pool; n <= cmp_last_pool; ++n) {
        if (p->node_next[n] == 0) set_leaf(p, n);
    }

    for (int x = 0; x < 256; ++x) {
        for (int r = 1; r <= 15; ++r) {
            const int n = x + 256 * r;
            if (n >= 4094) break;
            const uint32_t key = index_key(x, byte_of(p, n));
            index_add(p, key, index_hash(key), n);
            p->last_child[x] = static_cast<uint16_t>(n);
        }
    }
}

int16_t S_cmp_init(int16_t count) {
    constexpr int16_t entries = sizeof G_cmp_ptr / sizeof G_cmp_ptr[0];
    for (int16_t i = 0; i < count && i < entries; ++i) cmp_init_state(G_cmp_ptr[i]);
    return 0;
}

int16_t S_cmp_proc(cmp_t p) {
    if (p->incnt < 1 || p->incnt > cmp_block_max) return cmp_bad_arg;
    const int n = parse<true>(p, p->inbuf, p->incnt, p->outbuf);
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
            std::memmove(p->inbuf, p->inbuf + 2, static_cast<size_t>(len - 2));
            p->incnt = static_cast<uint16_t>(len - 2);
            // Only the dictionary changes of the encoder's parse matter here.
            parse<false>(p, p->inbuf, len - 2, nullptr);
        }
    } else {
        const int n = 8 * len / 12;
        if (n == 0) {
            result = cmp_no_code;
        } else if (n > cmp_outbuf_size / 2) {
            result = cmp_overflow;  // more codes than words in outbuf: more than 2000 bytes anyway
        } else {
            unpack_codes(p, n);
            result = expand_codes(p, n);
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
            const uint64_t head = depth < 8 ? p->node_head[parent] | uint64_t{static_cast<uint8_t>(byte)} << (8 * depth)
                                            : p->node_head[parent];
            if (p->node_head[child] != head) return false;
            if ((p->node_left[child] >> 1) != prev || (p->node_left[child] & 1) != 0) return false;
            // also: bytes unique per parent, since the index holds one child per byte
            if (index_find(p, parent, byte) != child) return false;
            queue[tail++] = child;
            prev = child;
        }
        if (p->last_child[parent] != prev) return false;
    }
    if (attached != cmp_last_pool - cmp_first_pool) return false;  // all of the pool but the free node
    for (int n = cmp_first_pool; n < cmp_node_count; ++n) {
        const bool leaf = (p->leaf_mask[n >> 6] >> (n & 63) & 1) != 0;
        if (leaf != (n != cmp_node_count - 1 && p->node_next[n] == 0)) return false;
    }
    // no chain holds anything else (a cycle would run past attached)
    int indexed = 0;
    for (int h = 0; h < cmp_index_size; ++h) {
        for (int c = p->index_head[h]; c != 0 && indexed <= attached; c = p->index_next[c]) ++indexed;
    }
    return indexed == attached;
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
