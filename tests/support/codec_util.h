// Helpers shared by the codec tests, benches and fuzzers: states, bit-level
// code lists written independently of the codec, memory streams and test data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/cmp.h"
#include "codec/cmpfile.h"

using bytes = std::vector<uint8_t>;

inline std::unique_ptr<cmp_stru> fresh_state() {
    auto s = std::make_unique<cmp_stru>();
    cmp_init_state(s.get());
    return s;
}

inline bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// Encodes one block with s and returns the body. The node tables are
// written afterwards, for tests that read them.
inline bytes encode_block(cmp_stru& s, const bytes& block) {
    s.incnt = static_cast<uint16_t>(block.size());
    std::memcpy(s.inbuf, block.data(), block.size());
    S_cmp_proc(&s);
    cmp_sync_tables(&s);
    return bytes(s.outbuf, s.outbuf + s.outcnt);
}

// Decodes one body with s; returns the result code and the expansion. The
// node tables are written afterwards, for tests that read them.
inline int16_t decode_block(cmp_stru& s, const bytes& body, bytes* out) {
    s.incnt = static_cast<uint16_t>(body.size());
    std::memcpy(s.inbuf, body.data(), body.size());
    const int16_t r = S_decmp_proc(&s);
    cmp_sync_tables(&s);
    if (out) out->assign(s.inbuf, s.inbuf + s.incnt);
    return r;
}

// 12-bit codes of a packed body, floor(8 len / 12) of them, MSB first.
inline std::vector<int> codes_of(const bytes& body) {
    std::vector<int> codes;
    const size_t n = body.size() * 8 / 12;
    for (size_t i = 0; i < n; ++i) {
        int code = 0;
        for (size_t bit = i * 12; bit < i * 12 + 12; ++bit) {
            code = code << 1 | (body[bit / 8] >> (7 - bit % 8) & 1);
        }
        codes.push_back(code);
    }
    return codes;
}

// Packed body of the given codes: 12 bits each, then zero fill to the next
// byte, plus a whole 00h when the codes end on a byte boundary.
inline bytes body_of(const std::vector<int>& codes) {
    bytes body((codes.size() * 3) / 2 + 1, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
        for (int k = 0; k < 12; ++k) {
            if (codes[i] >> (11 - k) & 1) {
                const size_t bit = i * 12 + static_cast<size_t>(k);
                body[bit / 8] = static_cast<uint8_t>(body[bit / 8] | 0x80 >> (bit % 8));
            }
        }
    }
    return body;
}

// The five node tables and the free cursor: what decides every future byte.
inline bool same_dictionary(cmp_stru& a, cmp_stru& b) {
    cmp_sync_tables(&a);
    cmp_sync_tables(&b);
    return std::memcmp(a.node_ch, b.node_ch, sizeof a.node_ch) == 0 &&
           std::memcmp(a.node_next, b.node_next, sizeof a.node_next) == 0 &&
           std::memcmp(a.node_parent, b.node_parent, sizeof a.node_parent) == 0 &&
           std::memcmp(a.node_right, b.node_right, sizeof a.node_right) == 0 &&
           std::memcmp(a.node_left, b.node_left, sizeof a.node_left) == 0 && a.free_node == b.free_node;
}

// Bytes in memory as a cmp_reader stream (with mem_read).
struct mem_source {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    int32_t chunk = 1 << 30;  // largest piece handed out per call

    mem_source(const uint8_t* d, size_t n) : data(d), size(n) {}
    explicit mem_source(const bytes* b, size_t at = 0, int32_t most = 1 << 30)
        : data(b->data()), size(b->size()), pos(at), chunk(most) {}
};

inline int32_t mem_read(void* ctx, uint8_t* buf, int32_t n) {
    auto* m = static_cast<mem_source*>(ctx);
    const size_t left = m->size - m->pos;
    size_t take = std::min<size_t>({left, static_cast<size_t>(n), static_cast<size_t>(m->chunk)});
    if (take > 0) std::memcpy(buf, m->data + m->pos, take);
    m->pos += take;
    return static_cast<int32_t>(take);
}

// Appends to the bytes given as ctx: a cmp_writer stream.
inline int16_t mem_write(void* ctx, const uint8_t* buf, int32_t n) {
    static_cast<bytes*>(ctx)->insert(static_cast<bytes*>(ctx)->end(), buf, buf + n);
    return 0;
}

inline int16_t compress_bytes(const bytes& in, bytes* out, int16_t block = cmp_block_max) {
    auto s = fresh_state();
    mem_source src{&in};
    out->clear();
    return cmp_compress_file(s.get(), cmp_reader{&src, mem_read}, cmp_writer{out, mem_write}, block);
}

inline int16_t expand_bytes(const bytes& in, bytes* out) {
    auto s = fresh_state();
    mem_source src{&in};
    out->clear();
    return cmp_expand_file(s.get(), cmp_reader{&src, mem_read}, cmp_writer{out, mem_write});
}

// Deterministic test data.
struct lcg {
    uint32_t x;
    uint32_t next() { return x = x * 1664525u + 1013904223u; }
    uint32_t below(uint32_t n) { return (next() >> 8) % n; }
};

// Words from a small vocabulary with skewed frequencies, lines and numbers.
inline bytes text_data(size_t size, uint32_t seed) {
    static const char* words[] = {"the",        "driver", "board",      "memory", "window",    "install",
                                  "file",       "of",     "and",        "a",      "to",        "setup",
                                  "directory",  "config", "EEPROM",     "PCI",    "interrupt", "copy",
                                  "compressed", "block",  "dictionary", "in",     "is"};
    lcg r{seed};
    bytes out;
    while (out.size() < size) {
        const uint32_t k = r.below(23) * r.below(23) / 22;
        const std::string w = words[k];
        out.insert(out.end(), w.begin(), w.end());
        const uint32_t c = r.below(20);
        out.push_back(c == 0 ? '\n' : c == 1 ? ',' : ' ');
        if (c == 2) {
            const std::string num = std::to_string(r.below(100000));
            out.insert(out.end(), num.begin(), num.end());
        }
    }
    out.resize(size);
    return out;
}

inline bytes random_data(size_t size, uint32_t seed) {
    lcg r{seed};
    bytes out(size);
    for (auto& b : out) b = static_cast<uint8_t>(r.next() >> 24);
    return out;
}

// Mostly 00h with short runs and scattered other bytes, like zero-padded
// binaries: many lookups of byte 00h below root 00h.
inline bytes zero_heavy_data(size_t size, uint32_t seed) {
    lcg r{seed};
    bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        const uint32_t k = r.below(16);
        out[i] = k < 10 ? 0 : k < 13 ? static_cast<uint8_t>(r.below(4)) : static_cast<uint8_t>(r.next() >> 24);
    }
    return out;
}

// Text, noise, long runs and structured binary records in turn.
inline bytes mixed_data(size_t size, uint32_t seed) {
    lcg r{seed};
    bytes out;
    while (out.size() < size) {
        const size_t piece = 500 + r.below(9000);
        bytes part;
        switch (r.below(4)) {
        case 0: part = text_data(piece, r.next()); break;
        case 1: part = random_data(piece, r.next()); break;
        case 2: part.assign(piece, static_cast<uint8_t>(r.next() >> 24)); break;
        default:
            for (size_t i = 0; i < piece; ++i)
                part.push_back(static_cast<uint8_t>(i % 16 == 0 ? r.next() >> 24 : i % 7));
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(size);
    return out;
}
