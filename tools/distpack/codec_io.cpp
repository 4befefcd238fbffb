#include "tools/distpack/codec_io.h"

#include <algorithm>
#include <cstring>

namespace distpack {
namespace {

int32_t file_read(void* ctx, uint8_t* buf, int32_t n) {
    auto* in = static_cast<FileSource*>(ctx);
    const size_t got = std::fread(buf, 1, static_cast<size_t>(n), in->f);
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

}  // namespace

cmp_reader FileSource::reader() { return cmp_reader{this, file_read}; }
cmp_reader MemorySource::reader() { return cmp_reader{this, memory_read}; }

}  // namespace distpack
