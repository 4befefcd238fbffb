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
inline constexpr int cmp_block_max = 2000;                // largest block written and accepted by the reader
inline constexpr int cmp_depth_limit = 50;                // no node has depth 50 or more (strings <= 50 bytes)
inline constexpr int cmp_first_pool = 256;                // nodes 256..4094 are filled and recycled
inline constexpr int cmp_last_pool = 4094;                // node 4095 is never used
inline constexpr int cmp_map_size = 1 << 16;              // slots of the encoder's child map (power of two)
inline constexpr int cmp_history_size = 1 << 17;          // expanded bytes kept for copying strings
inline constexpr int cmp_seed_size = 2 * cmp_node_count;  // the strings of the pre-seeded nodes
inline constexpr int cmp_copy_size = 64;                  // the decoder copies every string as 64 bytes

// Result codes. Everything below cmp_ok comes from a damaged (or foreign) file
// except cmp_io_error and cmp_bad_arg.
inline constexpr int16_t cmp_end = 1;  // no further record in the file
inline constexpr int16_t cmp_ok = 0;
inline constexpr int16_t cmp_bad_length = -1;  // body length not 1..4000, or stored body without bytes
inline constexpr int16_t cmp_no_code = -2;     // packed body too short to hold one code
inline constexpr int16_t cmp_bad_code = -3;    // code names a node that stands for no string
inline constexpr int16_t cmp_overflow = -4;    // codes or expansion would not fit the buffers
inline constexpr int16_t cmp_short_body = -5;  // file ends inside a record
inline constexpr int16_t cmp_too_long = -6;    // block expands to more than 2000 bytes
inline constexpr int16_t cmp_io_error = -7;    // the byte stream reported an error
inline constexpr int16_t cmp_bad_arg = -8;     // caller error (block size out of range)

// Working state of one file. Links are node number x 2 (the byte offset of a
// node's entry in any of the five tables); 0 means none in node_next,
// node_right and node_left, because node 0 is never a child or sibling.
//
// The codec keeps node_ch, node_parent and free_node exact at all times.
// It never reads node_next, node_right and node_left: they follow from the
// parents and the order in which nodes were filled, and cmp_sync_tables
// writes them when someone wants to read them.
struct cmp_stru {
    // high byte: depth (string length - 1, 0..49); low byte: last byte of the string
    uint16_t node_ch[cmp_node_count];
    // first child, or 0 (see cmp_sync_tables)
    uint16_t node_next[cmp_node_count];
    // parent of a node of depth >= 1 (0 is a real link to root 0 here)
    uint16_t node_parent[cmp_node_count];
    // next sibling, or 0; siblings are in the order they were filled (see
    // cmp_sync_tables)
    uint16_t node_right[cmp_node_count];
    // previous sibling, or 0 for a first child (see cmp_sync_tables)
    uint16_t node_left[cmp_node_count];
    // encoder: the body; decoder: not used
    uint8_t outbuf[cmp_outbuf_size];
    // encoder input; decoder input, then a copy of its output
    uint8_t inbuf[cmp_inbuf_size];
    uint16_t outcnt;
    uint16_t incnt;
    // link to the node the next insertion fills; that node is always detached,
    // so no lookup reaches it
    uint16_t free_node;

    // ---- Beside the tables: they change speed, never bytes (codec/cmp_speed.h). ----

    // Child map (parent, byte) -> child of the encoder's parse, open
    // addressing with linear probing. A used slot holds child << 20 and the
    // key parent << 8 | byte with its bits flipped; 0 is a free slot.
    // It holds the first child in sibling order of each (parent, byte).
    uint32_t map_slot[cmp_map_size];
    // One bit per slot, set when the slot is used. A walk learns from it
    // that a key is absent without reading the slot: the match ends on a
    // mispredicted branch, which is settled sooner from these 8 KiB than
    // from the map.
    uint64_t map_used[cmp_map_size / 64];
    // slot of each node's entry, or -1
    int32_t map_at[cmp_node_count];
    // number of children of each node
    uint16_t child_count[cmp_node_count];
    // when each node was filled: the pre-seeded children of a root 1..15,
    // then counting on from 16. Children of one node are siblings in this order.
    uint64_t node_stamp[cmp_node_count];
    uint64_t next_stamp;
    // FFh for a node without children, else 0. The free cursor finds the
    // next leaf of the pool by looking at 16 of these at a time. The entries
    // from 4095 on stay 0.
    uint8_t leaf[cmp_node_count + 16];
    // node_next, node_right and node_left agree with the tree
    uint8_t tables_fresh;
    // The decoder expands packed blocks without the map. When its cursor has
    // moved on, the map is brought up to date for the nodes it passed since
    // map_from (the free node when the map was last exact); map_wraps counts
    // its passes from 4094 to 256 since, to tell a full round. A new state
    // has no map until its first parse.
    uint16_t map_from;
    uint8_t map_wraps;
    uint8_t map_exact;
    // Children that the map leaves out: a later sibling with the byte of an
    // earlier one, which only damaged packed blocks add (a writer looks a
    // child up before it adds one). When the mapped one of them is recycled,
    // the next in sibling order takes its place, as a walk along the siblings
    // would then find it. Made by the rebuild.
    uint16_t twin_list[cmp_node_count];
    uint16_t twin_count;
    // set for a mapped child with like siblings in the twin list (and left
    // set when they have gone), so that recycling one without looks no further
    uint8_t twin_waiting[cmp_node_count];
    // Decoder: where the node's string was last written, as an offset into
    // history: the pre-seeded strings first (cmp_seed_size bytes), then the
    // latest expanded bytes; -1 when it is no longer there.
    int32_t node_pos[cmp_node_count];
    uint8_t history[cmp_seed_size + cmp_history_size];
    int32_t history_len;  // end of the expanded bytes in history (from cmp_seed_size on)
};

using cmp_t = cmp_stru*;

// The installer's one state. Only entry 0 exists.
extern cmp_t G_cmp_ptr[1];

// Builds the initial dictionary in the states G_cmp_ptr[0..count-1] (only the
// entries that exist). Returns 0.
int16_t S_cmp_init(int16_t count);

// Builds the initial dictionary in one state (what S_cmp_init does per entry).
// p may be fresh, uninitialised memory: the codec sets what it reads.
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

// Writes node_next, node_right and node_left from the tree, as the sibling
// lists of the format have them. Nothing else changes, and none of it
// decides a byte: the codec itself does not read these three tables. The
// detached free node and node 4095 get 0 in all three, as do node_right and
// node_left of the roots.
void cmp_sync_tables(cmp_t p);

// Short text for a result code, for messages.
const char* cmp_message(int16_t code);

// Checks the structure of a state: every node of the pool but the free one
// in the tree under a parent one level less deep, depths below 50, child
// counts, fill order and leaf marks agreeing, the child map holding the first
// child of each (parent, byte) and the later ones known, the recorded string
// positions holding the strings, and node_next, node_right and node_left
// right when they are marked fresh. Returns true when all hold. For tests
// and fuzzers; it walks all 4096 nodes and the map.
bool cmp_check_state(const cmp_stru* p);
