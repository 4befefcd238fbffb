// Any bytes as a compressed file: the reader must return a result code, stay
// inside its buffers and keep the dictionary a sound tree, even after damage.
// Input byte 0 selects the form: even, the rest is the file itself; odd, the
// rest is [n][n x (3-byte position, xor byte)][data]: data is compressed and
// the n edits damage the result, which reaches states deep inside long files
// that raw mutation rarely builds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/cmp.h"
#include "codec/cmpfile.h"
#include "tests/support/codec_util.h"

namespace {

struct sink {
    size_t total;
};

int16_t write_sink(void* ctx, const uint8_t*, int32_t n) {
    if (n < 1 || n > cmp_block_max) std::abort();  // the reader hands out whole blocks only
    static_cast<sink*>(ctx)->total += static_cast<size_t>(n);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto state = std::make_unique<cmp_stru>();
    if (size == 0) return 0;
    std::vector<uint8_t> damaged;
    if (data[0] & 1) {
        if (size < 2) return 0;
        const size_t edits = data[1] % 8;
        const size_t head = 2 + 4 * edits;
        if (size < head) return 0;
        mem_source raw(data + head, size - head);
        cmp_compress_file(state.get(), cmp_reader{&raw, mem_read}, cmp_writer{&damaged, mem_write}, cmp_block_max);
        for (size_t i = 0; i < edits && !damaged.empty(); ++i) {
            const uint8_t* e = data + 2 + 4 * i;
            damaged[static_cast<size_t>(e[0] | e[1] << 8 | e[2] << 16) % damaged.size()] ^= e[3];
        }
        data = damaged.data();
        size = damaged.size();
    } else {
        ++data;
        --size;
    }
    mem_source src(data, size);
    sink out{0};
    const int16_t r = cmp_expand_file(state.get(), cmp_reader{&src, mem_read}, cmp_writer{&out, write_sink});
    if (r > 0 || r < cmp_too_long) std::abort();  // only ok or a damage code
    if (!cmp_check_state(state.get())) std::abort();
    return 0;
}
