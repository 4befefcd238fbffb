// For any bytes and block size, the codec must write exactly what the plain
// sibling-list writer of the tests writes, and expand it back to the input;
// encoder and decoder must end with equal dictionaries and sound states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/cmp.h"
#include "codec/cmpfile.h"
#include "tests/codec/reference.h"
#include "tests/support/codec_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // first two bytes choose the block size; small sizes matter as much as 2000
    const int16_t block = static_cast<int16_t>(1 + (data[0] | data[1] << 8) % cmp_block_max);
    const std::vector<uint8_t> input(data + 2, data + size);
    static auto enc = std::make_unique<cmp_stru>();
    static auto dec = std::make_unique<cmp_stru>();
    std::vector<uint8_t> packed;
    mem_source src(&input);
    if (cmp_compress_file(enc.get(), cmp_reader{&src, mem_read}, cmp_writer{&packed, mem_write}, block) != cmp_ok)
        std::abort();
    if (packed != reference::encode_file(input, block)) std::abort();
    std::vector<uint8_t> back;
    mem_source psrc(&packed);
    if (cmp_expand_file(dec.get(), cmp_reader{&psrc, mem_read}, cmp_writer{&back, mem_write}) != cmp_ok) std::abort();
    if (back != input) std::abort();
    // checked before same_dictionary writes the node tables, which the
    // check would then have to rebuild and compare as well
    if (!cmp_check_state(enc.get()) || !cmp_check_state(dec.get()) || !same_dictionary(*enc, *dec)) std::abort();
    return 0;
}
