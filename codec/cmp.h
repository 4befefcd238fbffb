// Dictionary codec of the compressed distribution files.
//
// A compressed file is a sequence of records: a 16-bit little-endian signed
// length followed by that many body bytes. A body is either stored (E0h FFh
// and the bytes unchanged) or packed (12-bit node numbers, MSB first). The
// dictionary is a tree of 4096 nodes that encoder and decoder grow in step,
// block by block, from the same pre-seeded start.
//
// The codec does no I/O and allocates nothing: the caller puts one block into
// inbuf/incnt and calls S_cmp_proc (encode) or S_decmp_proc (decode).
#pragma once

#include <cstdint>

inline constexpr int cmp_node_count = 4096;
inline constexpr int cmp_outbuf_size = 4096;
inline constexpr int cmp_inbuf_size = 4000;
inline constexpr int cmp_block_max = 2000;  // largest block written and accepted by the reader
inline constexpr int cmp_depth_limit = 50;  // no node has depth 50 or more (strings <= 50 bytes)
inline constexpr int cmp_first_pool = 256;  // nodes 256..4094 are filled and recycled
inline constexpr int cmp_last_pool = 4094;  // node 4095 is never used
inline constexpr int cmp_index_size = 32768;      // slots of the child index (power of two)
inline constexpr int cmp_history_size = 1 << 17;  // expanded bytes kept for copying strings

// Result codes. Everything below cmp_ok comes from a damaged (or foreign) file
// except cmp_io_error and cmp_bad_arg.
inline constexpr int16_t cmp_end = 1;            // no further record in the file
inline constexpr int16_t cmp_ok = 0;
inline constexpr int16_t cmp_bad_length = -1;    // body length not 1..4000, or stored body without bytes
inline constexpr int16_t cmp_no_code = -2;       // packed body too short to hold one code
inline constexpr int16_t cmp_bad_code = -3;      // code names a node that stands for no string
inline constexpr int16_t cmp_overflow = -4;      // codes or expansion would not fit the buffers
inline constexpr int16_t cmp_short_body = -5;    // file ends inside a record
inline constexpr int16_t cmp_too_long = -6;      // block expands to more than 2000 bytes
inline constexpr int16_t cmp_io_error = -7;      // the byte stream reported an error
inline constexpr int16_t cmp_bad_arg = -8;       // caller error (block size out of range)

// Working state of one file. Links are node number x 2 (the byte offset of a
// node's entry in any of the five tables); 0 means none in node_next,
// node_right and node_left, because node 0 is never a child or sibling.
struct cmp_stru {
    // high byte: depth (string length - 1, 0..49); low byte: last byte of the string
    uint16_t node_ch[cmp_node_count];
    // first child, or 0; a node with node_next != 0 is never recycled
    uint16_t node_next[cmp_node_count];
    // parent of a node of depth >= 1 (0 is a real link to root 0 here)
    uint16_t node_parent[cmp_node_count];
    // next sibling, or 0; siblings are kept in insertion order. node_right[0]
    // (a root's, never read) takes the link writes that have no sibling to go to
    uint16_t node_right[cmp_node_count];
    // previous sibling, or 0 for a first child; node_left[0] (a root's, never
    // read) takes the back-link write of a detached last child
    uint16_t node_left[cmp_node_count];
    // encoder: code words, then the body; decoder: not used
    uint8_t outbuf[cmp_outbuf_size];
    // encoder input; decoder input, then a copy of its output
    uint8_t inbuf[cmp_inbuf_size];
    uint16_t outcnt;
    uint16_t incnt;
    // link to the node the next insertion fills; that node is always detached,
    // so no lookup reaches it
    uint16_t free_node;

    // ---- Beside the tables: they change speed, never bytes. ----

    // Child index (parent, byte) -> child. Nodes are named here by a scrambled
    // number, mix(node), so that the walk along a match gets the next slot
    // from the entry it just read with a shift and an exclusive or. A slot
    // holds the newest child whose key hashes to it: mix(child) in the top
    // 12 bits, a flag for older children following through index_next, a
    // flag for a used slot and the child's byte; 0 is a free slot. Each key
    // is in the index once. The decoder leaves the index alone while it
    // expands packed blocks and rebuilds it before it parses a stored one.
    uint32_t index_slot[cmp_index_size];
    // by mix(child): the next older child in the same slot's chain, or 0
    uint16_t index_next[cmp_node_count];
    // by mix(child): its key, mix(parent) << 8 | byte (0 for entry 0)
    uint32_t index_key[cmp_node_count];
    // the index agrees with the tree
    uint8_t index_valid;
    // The tree holds children that the index leaves out: a later sibling with
    // the byte of an earlier one, which only damaged packed blocks add. When
    // the indexed one of them is recycled, the next takes its place, as a
    // walk along the siblings would then find it. Set by the rebuild.
    uint8_t index_twins;
    // last child of each node (node number, 0 = no children), so an append
    // does not walk the sibling list
    uint16_t last_child[cmp_node_count];
    // FFh for a node of the pool (256..4094) without children, else 0; the
    // free cursor finds the next leaf by scanning 16 of these at a time. The
    // entries from 4095 on stay 0; those of the roots are never read.
    uint8_t leaf[cmp_node_count + 16];
    // Decoder: where in history the node's string was last written, or -1.
    // The string is copied from there instead of being followed up the tree.
    int32_t node_pos[cmp_node_count];
    // the latest expanded bytes
    uint8_t history[cmp_history_size];
    int32_t history_len;
};

using cmp_t = cmp_stru*;

// The installer's one state. Only entry 0 exists.
extern cmp_t G_cmp_ptr[1];

// Builds the initial dictionary in the states G_cmp_ptr[0..count-1] (only the
// entries that exist). Returns 0.
int16_t S_cmp_init(int16_t count);

// Builds the initial dictionary in one state (what S_cmp_init does per entry).
void cmp_init_state(cmp_t p);

// Encodes inbuf[0..incnt) (1..2000 bytes) into outbuf/outcnt and advances the
// dictionary. A packed body that would begin with E0h FFh is stored instead.
// Returns cmp_ok, or cmp_bad_arg when incnt is out of range (state untouched).
int16_t S_cmp_proc(cmp_t p);

// Decodes the body in inbuf[0..incnt); afterwards inbuf holds the expansion
// and incnt its length. Returns cmp_ok or a negative code for a damaged body;
// after an error the state is still consistent but no longer in step with the
// writer, so the rest of the file cannot be decoded.
int16_t S_decmp_proc(cmp_t p);

// Short text for a result code, for messages.
const char* cmp_message(int16_t code);

// Checks the structure of a state: every node but the free one and 4095 in
// the tree exactly once, sibling and parent links agreeing, depths below 50,
// bytes unique per parent, and the index equal to the tree. Returns true when
// all hold. For tests and fuzzers; it walks all 4096 nodes.
bool cmp_check_state(const cmp_stru* p);
