// Reading and writing whole compressed files over byte streams. The streams
// are callbacks, so the host tool and the installer's DOS file services can
// both sit behind them.
#pragma once

#include <cstdint>

#include "codec/cmp.h"

// read: up to n bytes into buf; returns the count (0 only at the end of the
// stream; fewer than n is allowed) or a negative value on error.
struct cmp_reader {
    void* ctx;
    int32_t (*read)(void* ctx, uint8_t* buf, int32_t n);
};

// write: all n bytes; returns 0, or a negative value on error.
struct cmp_writer {
    void* ctx;
    int16_t (*write)(void* ctx, const uint8_t* buf, int32_t n);
};

// Reads and decodes the next record of a file whose state p was initialised
// for this file. Returns cmp_ok with the expansion in p->inbuf[0..p->incnt)
// (incnt 0 for a record of length 0 or less), cmp_end when fewer than 2
// bytes are left for a length field (no record), or a negative code: the file is damaged (or unreadable) and nothing of this
// record may be used. *used receives the bytes of the file taken (length
// field included), for progress.
int16_t cmp_read_record(cmp_t p, const cmp_reader& in, int32_t* used);

// Expands a whole compressed file: initialises p, then reads, decodes and
// writes record after record. Returns cmp_ok or the first error.
int16_t cmp_expand_file(cmp_t p, const cmp_reader& in, const cmp_writer& out);

// Compresses a whole stream: initialises p, cuts the input into blocks of
// block_size bytes (1..2000; the last may be shorter) and writes one record
// per block. An empty input gives an empty file. Returns cmp_ok, cmp_bad_arg
// or cmp_io_error.
int16_t cmp_compress_file(cmp_t p, const cmp_reader& in, const cmp_writer& out, int16_t block_size);
