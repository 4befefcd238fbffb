// File level: whole files through the byte-stream writer and reader, record
// guards, and damaged files reported without losing what came before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/codec/reference.h"
#include "tests/support/codec_util.h"

namespace {

// Runs whole files through compress_bytes and expand_bytes, and through cmp_compress_file,
// cmp_expand_file and cmp_read_record with in-memory readers and writers. A file here is a run of
// records, each a 2-byte low-byte-first length followed by a body; record() builds one and cat()
// joins pieces, so damaged files are assembled by hand from a good record and a bad tail. The
// tests check round trips, byte equality with the plain writer in reference.h, states that are
// never zeroed, streams that hand out one byte at a time, and which result each kind of damage
// gives while the output keeps only what came before it.
bytes record(const bytes& body) {
    bytes r(body.size() + 2);
    r[0] = static_cast<uint8_t>(body.size());
    r[1] = static_cast<uint8_t>(body.size() >> 8);
    std::copy(body.begin(), body.end(), r.begin() + 2);
    return r;
}

// a is taken by value, so the caller's vector is left as it was and the joined copy is returned.
bytes cat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CmpFile, RoundTripsOfLargeVariedInputs) {
    struct row {
        const char* name;
        bytes data;
        int16_t block;
    };
    const row rows[] = {
        {"text_2000", text_data(600000, 1), 2000},     {"mixed_2000", mixed_data(500000, 2), 2000},
        {"random_2000", random_data(200000, 3), 2000}, {"runs_2000", bytes(100000, 0x20), 2000},
        {"mixed_777", mixed_data(300000, 4), 777},     {"text_1", text_data(60000, 5), 1},
        {"text_1999", text_data(300000, 6), 1999},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bytes packed;
        ASSERT_EQ(compress_bytes(r.data, &packed, r.block), cmp_ok);
        bytes back;
        ASSERT_EQ(expand_bytes(packed, &back), cmp_ok);
        EXPECT_TRUE(back == r.data);
        // Ceiling division: 60000 bytes in blocks of 1 give 60000 blocks, and 600000 bytes in
        // blocks of 2000 give 300.
        const size_t blocks = (r.data.size() + r.block - 1) / r.block;
        if (r.block == 1) {
            EXPECT_EQ(packed.size(), 4 * blocks);  // each byte: length 2, one code in 2 bytes
        } else {
            // The 4 per block is the E0h FFh stored marker plus the 2-byte length field, so a
            // block of 2000 costs at most 2004 bytes.
            EXPECT_LE(packed.size(), r.data.size() + 4 * blocks);  // never worse than stored + length
        }
        // rfind at position 0 is a prefix test; text_1 is left out because at one byte per block
        // every byte costs 4.
        if (std::string(r.name).rfind("text", 0) == 0 && r.block > 1) {
            EXPECT_LT(packed.size(), r.data.size() / 2);
        }
    }
}

// Long inputs, so that recycling runs through the pool many times, against
// the plain writer in reference.h.
TEST(CmpFile, BytesMatchThePlainSiblingListWriter) {
    struct row {
        const char* name;
        bytes data;
        int16_t block;
    };
    const row rows[] = {
        {"text_2000", text_data(300000, 21), 2000}, {"mixed_2000", mixed_data(300000, 22), 2000},
        {"mixed_333", mixed_data(200000, 23), 333}, {"random_1999", random_data(60000, 24), 1999},
        {"runs_2000", bytes(20000, 0x61), 2000},    {"zero_heavy_2000", zero_heavy_data(200000, 26), 2000},
        {"text_1", text_data(5000, 25), 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bytes packed;
        ASSERT_EQ(compress_bytes(r.data, &packed, r.block), cmp_ok);
        // Equality on every row means the block split, the packed or stored choice and the
        // dictionary must match the plain writer through every round of recycling.
        EXPECT_TRUE(packed == reference::encode_file(r.data, r.block));
    }
}

TEST(CmpFile, EmptyInputGivesEmptyFileAndBack) {
    // The outputs start non-empty, so the check also shows that each call replaces its output
    // instead of appending to it.
    bytes packed = {1};
    ASSERT_EQ(compress_bytes({}, &packed), cmp_ok);
    EXPECT_TRUE(packed.empty());
    bytes back = {1};
    ASSERT_EQ(expand_bytes({}, &back), cmp_ok);
    EXPECT_TRUE(back.empty());
}

TEST(CmpFile, StreamsHandingOutOneByteAtATimeGiveTheSameFile) {
    const bytes data = mixed_data(50000, 8);
    bytes whole;
    ASSERT_EQ(compress_bytes(data, &whole, 1500), cmp_ok);
    auto s = fresh_state();
    // With the third field 1 the source gives one byte per read, so a block of 1500 must be
    // gathered over many reads and still give the file compress_bytes made.
    mem_source src{&data, 0, 1};
    bytes trickled;
    ASSERT_EQ(cmp_compress_file(s.get(), cmp_reader{&src, mem_read}, cmp_writer{&trickled, mem_write}, 1500), cmp_ok);
    EXPECT_EQ(trickled, whole);
    mem_source back_src{&whole, 0, 1};
    bytes back;
    // The same state s is reused after compressing, so expansion must set up its own dictionary
    // rather than build on the encoder's.
    ASSERT_EQ(cmp_expand_file(s.get(), cmp_reader{&back_src, mem_read}, cmp_writer{&back, mem_write}), cmp_ok);
    EXPECT_TRUE(back == data);
}

// A state may be fresh memory with anything in it (the tools do not zero
// theirs): the same file comes out, and the same bytes back, also through
// a damaged record.
TEST(CmpFile, StatesOnUnclearedMemoryGiveTheSameBytes) {
    const bytes data = mixed_data(120000, 31);
    bytes want;
    ASSERT_EQ(compress_bytes(data, &want, 1999), cmp_ok);
    bytes damaged = want;
    // One byte in the middle is flipped; the result and the partial output of a normal expansion
    // become what every filled state must reproduce.
    damaged[want.size() / 2] ^= 0x5A;
    bytes want_damaged;
    const int16_t damaged_result = expand_bytes(damaged, &want_damaged);
    for (const int fill : {0xA5, 0xFF, 0x5A}) {
        SCOPED_TRACE(fill);
        // The object is left uninitialised and then filled with the pattern, so any field read
        // before the codec sets it would change the bytes out.
        auto s = std::make_unique_for_overwrite<cmp_stru>();
        std::memset(static_cast<void*>(s.get()), fill, sizeof(cmp_stru));
        mem_source src{&data};
        bytes packed;
        ASSERT_EQ(cmp_compress_file(s.get(), cmp_reader{&src, mem_read}, cmp_writer{&packed, mem_write}, 1999), cmp_ok);
        EXPECT_TRUE(packed == want);
        // Refilled before each call, so expansion cannot lean on what compression left in the
        // state.
        std::memset(static_cast<void*>(s.get()), fill, sizeof(cmp_stru));
        mem_source back_src{&want};
        bytes back;
        ASSERT_EQ(cmp_expand_file(s.get(), cmp_reader{&back_src, mem_read}, cmp_writer{&back, mem_write}), cmp_ok);
        EXPECT_TRUE(back == data);
        std::memset(static_cast<void*>(s.get()), fill, sizeof(cmp_stru));
        mem_source damaged_src{&damaged};
        back.clear();
        EXPECT_EQ(cmp_expand_file(s.get(), cmp_reader{&damaged_src, mem_read}, cmp_writer{&back, mem_write}),
                  damaged_result);
        EXPECT_TRUE(back == want_damaged);
    }
}

TEST(CmpFile, BlockSizeOutsideOneTo2000IsRefused) {
    bytes out;
    // 0 and 2001 fall outside 1 to 2000; out staying empty shows nothing is written before the
    // refusal.
    EXPECT_EQ(compress_bytes(to_bytes("x"), &out, 0), cmp_bad_arg);
    EXPECT_EQ(compress_bytes(to_bytes("x"), &out, 2001), cmp_bad_arg);
    EXPECT_TRUE(out.empty());
}

// Records of length 0 or negative carry nothing and leave the dictionary alone.
TEST(CmpFile, EmptyAndNegativeLengthRecordsChangeNothing) {
    const bytes data = text_data(4000, 9);
    bytes packed;
    ASSERT_EQ(compress_bytes(data, &packed), cmp_ok);
    // The length is read low byte first, plus 2 for the field itself, to find where the second
    // record starts.
    const size_t first_len = static_cast<size_t>(packed[0] | packed[1] << 8) + 2;
    bytes with_empty(packed.begin(), packed.begin() + static_cast<long>(first_len));
    // Read as signed 16-bit values, FFh FFh is -1 and 00h 80h is -32768.
    with_empty = cat(with_empty, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x80});  // 0, -1, -32768
    with_empty.insert(with_empty.end(), packed.begin() + static_cast<long>(first_len), packed.end());

    auto plain = fresh_state();
    auto padded = fresh_state();
    mem_source a{&packed};
    mem_source b{&with_empty};
    bytes out_a;
    bytes out_b;
    ASSERT_EQ(cmp_expand_file(plain.get(), cmp_reader{&a, mem_read}, cmp_writer{&out_a, mem_write}), cmp_ok);
    ASSERT_EQ(cmp_expand_file(padded.get(), cmp_reader{&b, mem_read}, cmp_writer{&out_b, mem_write}), cmp_ok);
    EXPECT_TRUE(out_b == data);
    // Equal dictionaries show the three empty records were skipped without touching the tree.
    EXPECT_TRUE(same_dictionary(*plain, *padded));

    // record by record: each empty one reads as ok with nothing, using 2 bytes
    auto s = fresh_state();
    mem_source c{&with_empty};
    int32_t used = 0;
    ASSERT_EQ(cmp_read_record(s.get(), cmp_reader{&c, mem_read}, &used), cmp_ok);
    EXPECT_EQ(s->incnt, 2000);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(cmp_read_record(s.get(), cmp_reader{&c, mem_read}, &used), cmp_ok);
        EXPECT_EQ(s->incnt, 0);
        EXPECT_EQ(used, 2);
    }
}

TEST(CmpFile, ExpansionOf2000IsWrittenOneMoreIsDamage) {
    const bytes prefix = record({0x26, 0x10, 0x63, 0x00});  // "abc"
    bytes stored = {0xE0, 0xFF};
    // The body is the 2-byte marker plus 2000 bytes, so its expansion is exactly 2000, which is
    // still written.
    stored.insert(stored.end(), 2000, 0x5A);
    bytes out;
    ASSERT_EQ(expand_bytes(cat(prefix, record(stored)), &out), cmp_ok);
    EXPECT_TRUE(out == cat(to_bytes("abc"), bytes(2000, 0x5A)));
    // At 2001 expanded bytes the record is refused, and only the "abc" of the first record reaches
    // out.
    stored.push_back(0x5A);
    EXPECT_EQ(expand_bytes(cat(prefix, record(stored)), &out), cmp_too_long);
    EXPECT_TRUE(out == to_bytes("abc"));
}

// The sequence ends where fewer than 2 bytes remain for a length field: a
// lone byte after the last record (or as the whole file) is no record at all.
TEST(CmpFile, FewerThanTwoBytesLeftEndTheFileNormally) {
    const bytes good = record({0x26, 0x10, 0x63, 0x00});  // "abc"
    struct row {
        const char* name;
        bytes file;
        bytes expansion;
    };
    // In the third row 00h 00h is an empty record, so the FFh after it is again a lone byte and
    // ends the file.
    const row rows[] = {
        {"stray_byte_after_record", cat(good, {0x30}), to_bytes("abc")},
        {"stray_00_after_record", cat(good, {0x00}), to_bytes("abc")},
        {"stray_FF_after_empty_record", cat(cat(good, {0x00, 0x00}), {0xFF}), to_bytes("abc")},
        {"file_of_one_byte", {0x04}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bytes out;
        EXPECT_EQ(expand_bytes(r.file, &out), cmp_ok);
        EXPECT_TRUE(out == r.expansion);
    }

    // record by record, as the installer reads: the record, then the end
    const bytes file = cat(good, {0x30});
    auto s = fresh_state();
    // One-byte reads, so the length field and the body each arrive over several reads.
    mem_source src{&file, 0, 1};
    int32_t used = 0;
    ASSERT_EQ(cmp_read_record(s.get(), cmp_reader{&src, mem_read}, &used), cmp_ok);
    // 6 is the 2-byte length field plus the 4-byte body.
    EXPECT_EQ(used, 6);
    // The lone 30h cannot form a length field, so the read reports the end and leaves incnt at 0.
    EXPECT_EQ(cmp_read_record(s.get(), cmp_reader{&src, mem_read}, &used), cmp_end);
    EXPECT_EQ(s->incnt, 0);
}

// Each damaged record follows a good one: the reader reports it and nothing
// of the damaged record reaches the output.
TEST(CmpFile, DamagedRecordsAreReportedNotSkipped) {
    const bytes good = record({0x26, 0x10, 0x63, 0x00});  // "abc"
    auto enc = fresh_state();
    // The encoder first takes "abc" so that its dictionary equals the reader's after the good
    // record; otherwise the run's codes would name other nodes.
    encode_block(*enc, to_bytes("abc"));  // in step with the reader after the good record
    std::vector<int> run = codes_of(encode_block(*enc, bytes(2000, 0x61)));
    run.resize(63);
    // The 63 codes expand to 1274 + 14 x 50 = 1974 bytes; repeating the depth-49 code adds 50,
    // giving 2024.
    run.push_back(run.back());         // 1974 + 50 bytes: decodes, but more than 2000
    bytes long_length = {0xA1, 0x0F};  // 4001
    long_length.insert(long_length.end(), 4001, 0x10);
    struct row {
        const char* name;
        bytes tail;
        int16_t result;
    };
    const row rows[] = {
        {"body_longer_than_4000", long_length, cmp_bad_length},
        {"body_shorter_than_length", {0x0A, 0x00, 1, 2, 3, 4, 5}, cmp_short_body},
        {"length_field_without_body", {0x04, 0x00}, cmp_short_body},
        {"one_byte_body", {0x01, 0x00, 0x06}, cmp_no_code},
        {"code_names_no_string", record({0xFF, 0xF0}), cmp_bad_code},
        {"expands_beyond_2000", record(body_of(run)), cmp_too_long},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        bytes out;
        EXPECT_EQ(expand_bytes(cat(good, r.tail), &out), r.result);
        // In every row only the good record's "abc" is written, so no byte of the damaged record
        // leaks out.
        EXPECT_TRUE(out == to_bytes("abc"));
    }
}

TEST(CmpFile, StreamErrorsAreReported) {
    const bytes data = text_data(10000, 10);
    auto s = fresh_state();
    // Each of the four calls pairs one failing callback with a working one, and the same state is
    // reused after each error.
    auto failing_read = [](void*, uint8_t*, int32_t) -> int32_t { return -1; };
    auto failing_write = [](void*, const uint8_t*, int32_t) -> int16_t { return -1; };
    bytes out;
    EXPECT_EQ(cmp_compress_file(s.get(), cmp_reader{nullptr, failing_read}, cmp_writer{&out, mem_write}, 2000),
              cmp_io_error);
    mem_source src{&data};
    EXPECT_EQ(cmp_compress_file(s.get(), cmp_reader{&src, mem_read}, cmp_writer{nullptr, failing_write}, 2000),
              cmp_io_error);
    bytes packed;
    ASSERT_EQ(compress_bytes(data, &packed), cmp_ok);
    mem_source psrc{&packed};
    // Expansion of a good file with a writer that fails must report the write error, and a reader
    // that fails on the next call must report it too.
    EXPECT_EQ(cmp_expand_file(s.get(), cmp_reader{&psrc, mem_read}, cmp_writer{nullptr, failing_write}), cmp_io_error);
    EXPECT_EQ(cmp_expand_file(s.get(), cmp_reader{nullptr, failing_read}, cmp_writer{&out, mem_write}), cmp_io_error);
}

}  // namespace
