// Block level: the pre-seeded dictionary, the shared parse, the encoder's
// body forms and the decoder, against hand-worked examples.
#include <gtest/gtest.h>

#include "tests/codec/reference.h"
#include "tests/support/codec_util.h"

namespace {

int node(uint16_t link) { return link >> 1; }

// Bytes of the children of node x, in sibling order.
std::vector<int> child_bytes(const cmp_stru& s, int x) {
    std::vector<int> out;
    for (uint16_t l = s.node_next[x]; l != 0; l = s.node_right[node(l)]) out.push_back(s.node_ch[node(l)] & 0xFF);
    return out;
}

TEST(CmpInit, PreSeedsFifteenPairsPerRootAndFreesNode4094) {
    auto s = fresh_state();
    for (int x = 0; x < 256; ++x) {
        std::vector<int> want;
        for (int r = 1; r <= (x >= 254 ? 14 : 15); ++r) want.push_back((x + r - 1) & 0xFF);
        EXPECT_EQ(child_bytes(*s, x), want) << "root " << x;
        EXPECT_EQ(s->node_ch[x], x);
    }
    EXPECT_EQ(s->node_ch[256 + 256 * 1 + 0x41], 0x142);  // node 577: the pair 41h 42h
    EXPECT_EQ(node(s->free_node), 4094);
    for (int n : {4094, 4095}) {
        EXPECT_EQ(s->node_next[n] | s->node_parent[n] | s->node_right[n] | s->node_left[n], 0);
    }
    EXPECT_TRUE(cmp_check_state(s.get()));
}

TEST(CmpInit, InitRebuildsTheInstallersStateAndIgnoresMissingEntries) {
    auto s = fresh_state();
    S_cmp_init(1);
    bytes junk = text_data(3000, 5);
    junk.resize(2000);
    encode_block(*G_cmp_ptr[0], junk);
    ASSERT_FALSE(same_dictionary(*G_cmp_ptr[0], *s));
    EXPECT_EQ(S_cmp_init(3), 0);  // only entry 0 exists; the others are not touched
    EXPECT_TRUE(same_dictionary(*G_cmp_ptr[0], *s));
}

struct example {
    const char* name;
    bytes input;
    std::vector<int> codes;  // empty for a stored body
    bytes body;
};

// The worked examples, plus the (n x 11) / 8 boundary: 22 bytes that parse
// into 16 codes are packed (estimate 22 = incnt) though the body (25 bytes) is
// longer than the stored one; with 17 codes (estimate 23) they are stored.
std::vector<example> examples() {
    const bytes sixteen = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0, 0x10, 0x50, 0x30,
                           0x31, 0x70, 0x71, 0xB0, 0xB1, 0xF0, 0xF1, 0x08, 0x09, 0x48, 0x49};
    const bytes seventeen = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0, 0x10, 0x50, 0x90,
                             0xD0, 0x30, 0x31, 0x70, 0x71, 0xB0, 0xB1, 0xF0, 0xF1, 0x08, 0x09};
    std::vector<int> sixteen_codes = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0, 0x10, 0x50};
    for (int x : {0x30, 0x70, 0xB0, 0xF0, 0x08, 0x48}) sixteen_codes.push_back(x + 512);
    bytes stored17 = {0xE0, 0xFF};
    stored17.insert(stored17.end(), seventeen.begin(), seventeen.end());
    return {
        {"abc", to_bytes("abc"), {609, 99}, {0x26, 0x10, 0x63, 0x00}},
        {"eight_a", bytes(8, 0x61), {353, 4094, 4094}, {0x16, 0x1F, 0xFE, 0xFF, 0xE0}},
        {"single_byte", {0x61}, {97}, {0x06, 0x10}},
        {"preseeded_pair", {0x41, 0x42}, {577}, {0x24, 0x10}},
        {"stored_00_80_00", {0x00, 0x80, 0x00}, {}, {0xE0, 0xFF, 0x00, 0x80, 0x00}},
        {"estimate_equal_packs", sixteen, sixteen_codes, body_of(sixteen_codes)},
        {"estimate_above_stores", seventeen, {}, stored17},
        // first code E0Fh and second F00h would pack to E0h FFh 00h 00h,
        // which reads as stored: the writer stores the block instead
        {"packed_would_read_as_stored", {0x0F, 0x1C, 0x00, 0x0E}, {}, {0xE0, 0xFF, 0x0F, 0x1C, 0x00, 0x0E}},
    };
}

TEST(CmpExamples, EncodeGivesTheWorkedBodiesAndDecodeGivesTheBytesBack) {
    for (const example& ex : examples()) {
        SCOPED_TRACE(ex.name);
        auto enc = fresh_state();
        const bytes body = encode_block(*enc, ex.input);
        EXPECT_EQ(body, ex.body);
        if (!ex.codes.empty()) {
            EXPECT_EQ(codes_of(body), ex.codes);
            EXPECT_EQ(body.size(), ex.codes.size() * 3 / 2 + 1);
        }
        auto dec = fresh_state();
        bytes out;
        ASSERT_EQ(decode_block(*dec, body, &out), cmp_ok);
        EXPECT_EQ(out, ex.input);
        EXPECT_TRUE(same_dictionary(*enc, *dec));
        EXPECT_TRUE(cmp_check_state(enc.get()));
        EXPECT_TRUE(cmp_check_state(dec.get()));
    }
}

TEST(CmpExamples, TheGuardedBodyReallyWouldHaveReadAsStored) {
    EXPECT_EQ(body_of({3599, 3840}), (bytes{0xE0, 0xFF, 0x00, 0x00}));
}

TEST(CmpDictionary, FirstInsertionFillsNode4094AndTheCursorWrapsTo256) {
    auto s = fresh_state();
    encode_block(*s, to_bytes("abc"));
    // 63h below "ab" (node 609), which had no children: node 4094 is its first child
    EXPECT_EQ(s->node_ch[4094], 0x263);
    EXPECT_EQ(node(s->node_parent[4094]), 609);
    EXPECT_EQ(node(s->node_next[609]), 4094);
    EXPECT_EQ(s->node_left[4094], 0);
    // node 256 (00h 00h, first child of root 0) is a leaf: detached at once
    EXPECT_EQ(node(s->free_node), 256);
    EXPECT_EQ(node(s->node_next[0]), 512);
    EXPECT_EQ(s->node_left[512], 0);
    EXPECT_EQ(s->node_ch[256], 0x100);  // left as it was until the next insertion
    EXPECT_EQ(child_bytes(*s, 0).size(), 14u);
}

TEST(CmpDictionary, StoredBlockKeepsTheNodesOfItsParse) {
    auto s = fresh_state();
    encode_block(*s, {0x00, 0x80, 0x00});
    EXPECT_EQ(s->node_ch[4094], 0x180);  // 00h 80h
    EXPECT_EQ(node(s->node_parent[4094]), 0);
    EXPECT_EQ(s->node_ch[256], 0x100);  // 80h 00h, in the recycled node 256
    EXPECT_EQ(node(s->node_parent[256]), 0x80);
    EXPECT_EQ(node(s->free_node), 257);
}

TEST(CmpDictionary, RunOfOneByteGrowsByOneUpToFiftyBytes) {
    auto enc = fresh_state();
    const bytes run(2000, 0x61);
    const bytes body = encode_block(*enc, run);
    std::vector<int> lengths;
    for (int code : codes_of(body)) lengths.push_back((enc->node_ch[code] >> 8) + 1);
    std::vector<int> want;
    for (int len = 2; len <= 50; ++len) want.push_back(len);  // 1274 bytes
    for (int i = 0; i < 14; ++i) want.push_back(50);          // 700 more
    want.push_back(26);                                       // the rest
    EXPECT_EQ(lengths, want);
    auto dec = fresh_state();
    bytes out;
    ASSERT_EQ(decode_block(*dec, body, &out), cmp_ok);
    EXPECT_EQ(out, run);
    EXPECT_TRUE(same_dictionary(*enc, *dec));
    EXPECT_TRUE(cmp_check_state(dec.get()));  // also: no node of depth 50
}

TEST(CmpEncoder, SameBlockAgainGivesAnotherBody) {
    auto s = fresh_state();
    const bytes block = to_bytes("install the driver, install the board, install");
    const bytes first = encode_block(*s, block);
    const bytes second = encode_block(*s, block);
    EXPECT_NE(first, second);
    EXPECT_LT(second.size(), first.size());  // the dictionary has learnt the words
    EXPECT_EQ(S_cmp_proc(s.get()), cmp_ok);
    s->incnt = 0;
    EXPECT_EQ(S_cmp_proc(s.get()), cmp_bad_arg);
    s->incnt = 2001;
    EXPECT_EQ(S_cmp_proc(s.get()), cmp_bad_arg);
}

// Encoder and decoder, block after block, must hold equal dictionaries; the
// data mixes packed and stored blocks and is long enough for the free cursor
// to go round the pool many times.
TEST(CmpRoundTrip, EncoderAndDecoderStayInStepBlockByBlock) {
    const bytes data = mixed_data(400000, 11);
    for (size_t block : {2000u, 333u}) {
        SCOPED_TRACE(block);
        auto enc = fresh_state();
        auto dec = fresh_state();
        int stored = 0;
        int packed = 0;
        int wraps = 0;
        for (size_t pos = 0; pos < data.size(); pos += block) {
            const bytes in(data.begin() + pos, data.begin() + std::min(data.size(), pos + block));
            const uint16_t free_before = enc->free_node;
            const bytes body = encode_block(*enc, in);
            (body[0] == 0xE0 && body[1] == 0xFF ? stored : packed)++;
            wraps += enc->free_node < free_before;
            bytes out;
            ASSERT_EQ(decode_block(*dec, body, &out), cmp_ok) << "at " << pos;
            ASSERT_EQ(out, in) << "at " << pos;
            ASSERT_TRUE(same_dictionary(*enc, *dec)) << "at " << pos;
        }
        EXPECT_TRUE(cmp_check_state(enc.get()));
        EXPECT_GT(stored, 10);
        EXPECT_GT(packed, 10);
        EXPECT_GE(wraps, 5);
    }
}

// The codec writes node_next, node_right and node_left only when asked; they
// must then be the plain writer's sibling lists, on both sides, after every
// block. Text and noise take turns within a few blocks, so the decoder's map
// is caught up after packed blocks that moved the cursor only part of a round.
TEST(CmpRoundTrip, NodeTablesAreThePlainWritersAfterEveryBlock) {
    const auto link = [](int n) { return n < 0 ? 0 : 2 * n; };
    for (size_t block : {500u, 1999u}) {
        SCOPED_TRACE(block);
        // blocks of text (packed) and noise (stored) in random turns; the
        // seeds are spread so that no two pieces of noise share bytes
        bytes data;
        lcg r{static_cast<uint32_t>(block)};
        while (data.size() < 150000) {
            const uint32_t seed = r.next() * 2654435761u;
            const bytes piece = r.below(2) ? text_data(block, seed) : random_data(block, seed);
            data.insert(data.end(), piece.begin(), piece.end());
        }
        auto plain = std::make_unique<reference::dictionary>();
        plain->init();
        auto enc = fresh_state();
        auto dec = fresh_state();
        int stored = 0;
        for (size_t pos = 0; pos < data.size(); pos += block) {
            const bytes in(data.begin() + pos, data.begin() + std::min(data.size(), pos + block));
            const bytes body = encode_block(*enc, in);
            stored += body[0] == 0xE0 && body[1] == 0xFF;
            plain->parse(in.data(), static_cast<int>(in.size()));
            ASSERT_EQ(decode_block(*dec, body, nullptr), cmp_ok) << "at " << pos;
            ASSERT_EQ(node(enc->free_node), plain->free_node) << "at " << pos;
            for (int n = 0; n < cmp_node_count; ++n) {
                // the detached free node's sibling links are left over from before
                const bool free = n == plain->free_node;
                for (const cmp_stru* s : {enc.get(), dec.get()}) {
                    ASSERT_EQ(s->node_ch[n], plain->ch[n]) << "node " << n << " at " << pos;
                    ASSERT_EQ(s->node_parent[n], link(plain->parent[n])) << "node " << n << " at " << pos;
                    ASSERT_EQ(s->node_next[n], link(plain->next[n])) << "node " << n << " at " << pos;
                    if (free) continue;
                    ASSERT_EQ(s->node_right[n], link(plain->right[n])) << "node " << n << " at " << pos;
                    ASSERT_EQ(s->node_left[n], link(plain->left[n])) << "node " << n << " at " << pos;
                }
            }
        }
        EXPECT_GT(stored, 20);
        EXPECT_TRUE(cmp_check_state(enc.get()));
        EXPECT_TRUE(cmp_check_state(dec.get()));
    }
}

// ---- damaged bodies -------------------------------------------------------

// Codes of a run of 61h: 2..50 bytes, then 50-byte codes; the last of the
// first 63 codes is the depth-49 node, which may repeat without insertions.
std::vector<int> run_codes() {
    auto enc = fresh_state();
    std::vector<int> codes = codes_of(encode_block(*enc, bytes(2000, 0x61)));
    codes.resize(63);
    return codes;
}

struct damaged {
    const char* name;
    bytes body;
    int16_t result;
};

std::vector<damaged> damaged_bodies() {
    std::vector<int> run = run_codes();
    std::vector<int> too_big = run;  // 1974 + 41 x 50 = 4024 bytes: not in inbuf
    too_big.insert(too_big.end(), 41, run.back());
    auto probe = fresh_state();
    decode_block(*probe, body_of(run), nullptr);
    std::vector<int> free_after_49 = run;  // the depth-49 node gets no child
    free_after_49.push_back(node(probe->free_node));
    return {
        {"one_byte", {0x06}, cmp_no_code},
        {"stored_without_bytes", {0xE0, 0xFF}, cmp_bad_length},
        {"first_code_4095", body_of({4095}), cmp_bad_code},
        {"first_code_is_free_node", body_of({4094}), cmp_bad_code},
        {"later_code_4095", body_of({97, 4095}), cmp_bad_code},
        {"code_of_node_recycled_by_its_insertion", body_of({97, 256}), cmp_bad_code},
        {"free_node_below_depth_49", body_of(free_after_49), cmp_bad_code},
        {"expansion_beyond_inbuf", body_of(too_big), cmp_overflow},
        {"more_codes_than_outbuf_words", bytes(3075, 0x10), cmp_overflow},
        {"longer_than_inbuf", bytes(4001, 0x10), cmp_bad_length},
    };
}

TEST(CmpDamaged, EveryDamagedBodyIsReportedAndLeavesASoundTree) {
    for (const damaged& d : damaged_bodies()) {
        SCOPED_TRACE(d.name);
        auto s = fresh_state();
        if (d.body.size() > cmp_inbuf_size) {
            s->incnt = static_cast<uint16_t>(d.body.size());
            EXPECT_EQ(S_decmp_proc(s.get()), d.result);
        } else {
            EXPECT_EQ(decode_block(*s, d.body, nullptr), d.result);
        }
        EXPECT_EQ(s->incnt, 0);
        EXPECT_TRUE(cmp_check_state(s.get()));
    }
}

// No writer emits "a" before "b" while "ab" is in the dictionary, so the node
// added for them is a second child "b" of "a". The reader keeps it, as a
// sibling-list reader would; the first one stays the one a parse finds.
TEST(CmpDamaged, SecondChildWithTheSameByteKeepsTheTreeSound) {
    auto s = fresh_state();
    bytes out;
    ASSERT_EQ(decode_block(*s, body_of({97, 98}), &out), cmp_ok);
    EXPECT_EQ(out, (bytes{0x61, 0x62}));
    EXPECT_EQ(node(s->node_right[3937]), 4094);  // after the 15th child of root 61h
    EXPECT_TRUE(cmp_check_state(s.get()));
    // "ab" followed by "c" in a stored block: the match runs through the
    // pre-seeded "ab" (node 609), so "abc" becomes its child
    ASSERT_EQ(decode_block(*s, {0xE0, 0xFF, 0x61, 0x62, 0x63}, &out), cmp_ok);
    EXPECT_EQ(node(s->node_next[609]), 256);
    EXPECT_TRUE(cmp_check_state(s.get()));
}

// First child of x with byte b in sibling order (what a sibling-list walk
// finds), or -1.
int first_child_with(const cmp_stru& s, int x, int b) {
    for (uint16_t l = s.node_next[x]; l != 0; l = s.node_right[node(l)]) {
        if ((s.node_ch[node(l)] & 0xFF) == b) return node(l);
    }
    return -1;
}

// Of two children "b" of "a", recycling takes the first (the one a parse
// finds) while the second stays. From then on a parse must find the second,
// as a sibling-list reader does: "abc" in a stored block runs through it and
// adds "abc", not a third "ab".
TEST(CmpDamaged, RecyclingTheFirstOfTwoLikeChildrenLeavesTheSecondFound) {
    auto s = fresh_state();
    bytes out;
    ASSERT_EQ(decode_block(*s, body_of({97, 98}), &out), cmp_ok);  // second "ab": node 4094
    ASSERT_EQ(first_child_with(*s, 97, 0x62), 609);
    // Stored noise without 61h: enough insertions to move the cursor past
    // node 609 (the pre-seeded "ab", a leaf), which is recycled on the way.
    bytes noise = random_data(600, 7);
    std::replace(noise.begin(), noise.end(), uint8_t{0x61}, uint8_t{0x62});
    noise.insert(noise.begin(), {0xE0, 0xFF});
    ASSERT_EQ(decode_block(*s, noise, nullptr), cmp_ok);
    ASSERT_GT(node(s->free_node), 609);
    ASSERT_EQ(first_child_with(*s, 97, 0x62), 4094);
    EXPECT_TRUE(cmp_check_state(s.get()));

    const int added = node(s->free_node);
    ASSERT_EQ(decode_block(*s, {0xE0, 0xFF, 0x61, 0x62, 0x63}, &out), cmp_ok);
    EXPECT_EQ(node(s->node_next[4094]), added);
    EXPECT_TRUE(cmp_check_state(s.get()));
    // the node added stands for "abc"
    ASSERT_EQ(decode_block(*s, body_of({added}), &out), cmp_ok);
    EXPECT_EQ(out, (bytes{0x61, 0x62, 0x63}));
    EXPECT_TRUE(cmp_check_state(s.get()));
}

TEST(CmpDamaged, RepeatedDepth49CodeIsValidUpToTheBuffer) {
    std::vector<int> codes = run_codes();
    codes.insert(codes.end(), 40, codes.back());  // 1974 + 2000 = 3974 bytes
    auto s = fresh_state();
    bytes out;
    ASSERT_EQ(decode_block(*s, body_of(codes), &out), cmp_ok);
    EXPECT_EQ(out, bytes(3974, 0x61));
}

}  // namespace
