// Compress then expand must give the input back, for any bytes and block
// size; encoder and decoder must end with equal dictionaries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/cmp.h"
#include "codec/cmpfile.h"

namespace {

// A read cursor over fixed bytes; pos grows only by what read_source hands out, so it never passes
// size.
struct source {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Returns min(remaining, n) bytes, so 0 comes only at the end, as cmp_reader requires.
int32_t read_source(void* ctx, uint8_t* buf, int32_t n) {
    auto* s = static_cast<source*>(ctx);
    const size_t take = std::min(s->size - s->pos, static_cast<size_t>(n));
    if (take > 0) std::memcpy(buf, s->data + s->pos, take);
    s->pos += take;
    return static_cast<int32_t>(take);
}

// Never reports an error, so any failure code comes from the codec.
int16_t write_vector(void* ctx, const uint8_t* buf, int32_t n) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), buf, buf + n);
    return 0;
}

// Compares every byte of cmp_stru laid out before outbuf, padding included, plus free_node.
bool same_tables(const cmp_stru& a, const cmp_stru& b) {
    return std::memcmp(&a, &b, offsetof(cmp_stru, outbuf)) == 0 && a.free_node == b.free_node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // first two bytes choose the block size; small sizes matter as much as 2000
    const int16_t block = static_cast<int16_t>(1 + (data[0] | data[1] << 8) % cmp_block_max);
    // The two block-size bytes are not part of the input that must come back.
    data += 2;
    size -= 2;
    // Reused across runs; both file calls initialise the state first.
    static auto enc = std::make_unique<cmp_stru>();
    static auto dec = std::make_unique<cmp_stru>();
    std::vector<uint8_t> packed;
    source src{data, size, 0};
    if (cmp_compress_file(enc.get(), cmp_reader{&src, read_source}, cmp_writer{&packed, write_vector}, block) != cmp_ok)
        std::abort();
    std::vector<uint8_t> back;
    source psrc{packed.data(), packed.size(), 0};
    if (cmp_expand_file(dec.get(), cmp_reader{&psrc, read_source}, cmp_writer{&back, write_vector}) != cmp_ok)
        std::abort();
    // An empty input gives an empty output; the size test keeps memcmp off an empty vector.
    if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) std::abort();
    if (!same_tables(*enc, *dec) || !cmp_check_state(dec.get())) std::abort();
    return 0;
}
