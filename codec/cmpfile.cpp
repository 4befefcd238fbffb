// Record-level reader and writer of compressed files.
#include "codec/cmpfile.h"

namespace {

// Fills buf with up to n bytes; returns the count (short only at the end) or
// a negative value on error.
int32_t read_full(const cmp_reader& in, uint8_t* buf, int32_t n) {
    int32_t got = 0;
    while (got < n) {
        const int32_t r = in.read(in.ctx, buf + got, n - got);
        if (r < 0) return r;
        if (r == 0) break;
        got += r;
    }
    return got;
}

}  // namespace

int16_t cmp_read_record(cmp_t p, const cmp_reader& in, int32_t* used) {
    *used = 0;
    p->incnt = 0;
    uint8_t head[2];
    const int32_t got = read_full(in, head, 2);
    if (got < 0) return cmp_io_error;
    // The sequence ends where fewer than 2 bytes remain for a length field,
    // so a lone byte after the last record is the normal end.
    *used = got;
    if (got < 2) return cmp_end;
    const int16_t length = static_cast<int16_t>(head[0] | head[1] << 8);
    if (length <= 0) return cmp_ok;  // no body, contributes nothing
    if (length > cmp_inbuf_size) return cmp_bad_length;
    const int32_t body = read_full(in, p->inbuf, length);
    if (body < 0) return cmp_io_error;
    *used += body;
    if (body < length) return cmp_short_body;
    p->incnt = static_cast<uint16_t>(length);
    const int16_t result = S_decmp_proc(p);
    if (result != cmp_ok) return result;
    if (p->incnt > cmp_block_max) {
        p->incnt = 0;
        return cmp_too_long;
    }
    return cmp_ok;
}

int16_t cmp_expand_file(cmp_t p, const cmp_reader& in, const cmp_writer& out) {
    cmp_init_state(p);
    for (;;) {
        int32_t used = 0;
        const int16_t result = cmp_read_record(p, in, &used);
        if (result == cmp_end) return cmp_ok;
        if (result != cmp_ok) return result;
        if (p->incnt > 0 && out.write(out.ctx, p->inbuf, p->incnt) < 0) return cmp_io_error;
    }
}

int16_t cmp_compress_file(cmp_t p, const cmp_reader& in, const cmp_writer& out, int16_t block_size) {
    if (block_size < 1 || block_size > cmp_block_max) return cmp_bad_arg;
    cmp_init_state(p);
    for (;;) {
        const int32_t got = read_full(in, p->inbuf, block_size);
        if (got < 0) return cmp_io_error;
        if (got == 0) return cmp_ok;
        p->incnt = static_cast<uint16_t>(got);
        S_cmp_proc(p);
        const uint8_t head[2] = {static_cast<uint8_t>(p->outcnt), static_cast<uint8_t>(p->outcnt >> 8)};
        if (out.write(out.ctx, head, 2) < 0) return cmp_io_error;
        if (out.write(out.ctx, p->outbuf, p->outcnt) < 0) return cmp_io_error;
        if (got < block_size) return cmp_ok;
    }
}
