/*
 * Adapts the codec's reader and writer callbacks to a stdio file and to bytes in memory, and uses
 * them to test whether a compressed file expands whole. Each reader() pairs its source struct, as
 * callback context, with the matching read function, which advances that source's count or
 * position. expands_whole only counts the output and, on failure, reports how far the memory
 * source was read.
 */
#include "tools/distpack/codec_io.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/cmp.h"

namespace distpack {
namespace {

int32_t file_read(void* ctx, uint8_t* buf, int32_t n) {
    auto* in = static_cast<FileSource*>(ctx);
    const size_t got = std::fread(buf, 1, static_cast<size_t>(n), in->f);
    // fread returns 0 both at end of file and on error; ferror separates them, so end of file
    // gives 0 and an error gives -1.
    if (got == 0 && std::ferror(in->f)) {
        in->failed = true;
        return -1;
    }
    in->taken += got;
    if (in->keep) in->keep->insert(in->keep->end(), buf, buf + got);
    return static_cast<int32_t>(got);
}

int32_t memory_read(void* ctx, uint8_t* buf, int32_t n) {
    auto* in = static_cast<MemorySource*>(ctx);
    const size_t got = std::min(static_cast<size_t>(n), in->data->size() - in->pos);
    std::memcpy(buf, in->data->data() + in->pos, got);
    in->pos += got;
    return static_cast<int32_t>(got);
}

// The codec's output counted, not kept.
int16_t count_write(void* ctx, const uint8_t*, int32_t n) {
    *static_cast<uint64_t*>(ctx) += static_cast<uint64_t>(n);
    return 0;
}

}  // namespace

bool expands_whole(const std::vector<uint8_t>& packed, uint64_t* size, std::string* why) {
    MemorySource in{&packed};
    *size = 0;
    auto state = std::make_unique_for_overwrite<cmp_stru>();  // the codec sets what it reads
    const int16_t r = cmp_expand_file(state.get(), in.reader(), cmp_writer{size, count_write});
    if (r == cmp_ok) return true;
    *why = std::string(cmp_message(r)) + " (near byte " + std::to_string(in.pos) + ")";
    return false;
}

cmp_reader FileSource::reader() { return cmp_reader{this, file_read}; }
cmp_reader MemorySource::reader() { return cmp_reader{this, memory_read}; }

}  // namespace distpack
