// Upkeep of the codec's speed structures that is not on the per-byte path:
// rebuilding and catching up the child map, twins, moving the history, checks.
#include "codec/cmp_speed.h"

#include <algorithm>
#include <cstring>

namespace cmp_speed {

namespace {

// Adds node n under its parent and byte unless the key is there already;
// returns false then (n has a twin).
bool map_add(cmp_stru* p, int n) {
    const uint32_t parent = parent_of(p, n);
    const auto byte = static_cast<uint32_t>(byte_of(p, n));
    const uint32_t h = map_probe(p, parent, byte);
    if (p->map_slot[h] != 0) return false;
    map_put(p, h, n, parent, byte);
    return true;
}

}  // namespace

CMP_NO_COVERAGE int fill_order(const cmp_stru* p, uint16_t* order) {
    // Radix sort of stamp << 12 | node, 11 bits a pass, as many passes as
    // the largest stamp needs: few passes and no comparisons, which keeps
    // it quick under the fuzzers' instrumentation too.
    static_assert(cmp_node_count <= 1 << 12);
    constexpr int digit_bits = 11;
    uint64_t keys[2][cmp_node_count];
    int count = 0;
    const int free_node = node_of(p->free_node);
    for (int n = cmp_first_pool; n <= cmp_last_pool; ++n) {
        if (n != free_node) keys[0][count++] = p->node_stamp[n] << 12 | static_cast<uint64_t>(n);
    }
    const int bits = 12 + (64 - __builtin_clzll(p->next_stamp | 1));
    int from = 0;
    for (int shift = 0; shift < bits; shift += digit_bits) {
        int start[(1 << digit_bits) + 1] = {};
        for (int i = 0; i < count; ++i) ++start[(keys[from][i] >> shift & ((1 << digit_bits) - 1)) + 1];
        for (int d = 0; d < 1 << digit_bits; ++d) start[d + 1] += start[d];
        for (int i = 0; i < count; ++i) {
            const uint64_t k = keys[from][i];
            keys[1 - from][start[k >> shift & ((1 << digit_bits) - 1)]++] = k;
        }
        from = 1 - from;
    }
    for (int i = 0; i < count; ++i) order[i] = static_cast<uint16_t>(keys[from][i] & (cmp_node_count - 1));
    return count;
}

void map_rebuild(cmp_stru* p) {
    std::memset(p->map_slot, 0, sizeof p->map_slot);
    std::memset(p->map_used, 0, sizeof p->map_used);
    std::fill(std::begin(p->map_at), std::end(p->map_at), int32_t{-1});
    std::memset(p->twin_waiting, 0, sizeof p->twin_waiting);
    p->twin_count = 0;
    const int free_node = node_of(p->free_node);
    for (int n = cmp_first_pool; n <= cmp_last_pool; ++n) {
        if (n == free_node) continue;
        const uint32_t parent = parent_of(p, n);
        const auto byte = static_cast<uint32_t>(byte_of(p, n));
        const uint32_t h = map_probe(p, parent, byte);
        const int there = static_cast<int>(child_of(p->map_slot[h]));
        if (there == 0) {
            map_put(p, h, n, parent, byte);
            continue;
        }
        // like siblings: the one filled first is mapped, the other waits
        int later = n;
        if (p->node_stamp[n] < p->node_stamp[there]) {
            p->map_at[there] = -1;
            map_put(p, h, n, parent, byte);
            later = there;
        }
        p->twin_list[p->twin_count++] = static_cast<uint16_t>(later);
        p->twin_waiting[child_of(p->map_slot[h])] = 1;
    }
    p->map_exact = 1;
}

CMP_NO_COVERAGE void map_build_initial(cmp_stru* p) {
    std::memset(p->map_slot, 0, sizeof p->map_slot);
    std::memset(p->map_used, 0, sizeof p->map_used);
    std::fill(std::begin(p->map_at), std::end(p->map_at), int32_t{-1});
    std::memset(p->twin_waiting, 0, sizeof p->twin_waiting);
    p->twin_count = 0;
    for (int n = cmp_first_pool; n <= cmp_last_pool; ++n) {
        if (n == node_of(p->free_node)) continue;
        // no twins here: every key is new
        const uint32_t parent = parent_of(p, n);
        const auto byte = static_cast<uint32_t>(byte_of(p, n));
        map_put(p, map_probe(p, parent, byte), n, parent, byte);
    }
    p->map_exact = 1;
}

void map_catch_up(cmp_stru* p) {
    if (p->map_exact) return;
    if (p->next_stamp == 16) {  // nothing filled since the initial state
        map_build_initial(p);
        return;
    }
    const int from = node_of(p->map_from);
    const int to = node_of(p->free_node);
    // After a full round every node may have changed; with twins the fill
    // order decides which one is mapped.
    if (p->twin_count != 0 || p->map_wraps >= 2 || (p->map_wraps == 1 && to >= from)) {
        map_rebuild(p);
        return;
    }
    // the nodes from..to in cyclic order: recycled, refilled or skipped
    const auto each_passed = [&](auto&& f) {
        if (p->map_wraps == 0) {
            for (int n = from; n <= to; ++n) f(n);
        } else {
            for (int n = from; n <= cmp_last_pool; ++n) f(n);
            for (int n = cmp_first_pool; n <= to; ++n) f(n);
        }
    };
    each_passed([&](int n) { map_remove(p, n); });
    bool twins = false;
    each_passed([&](int n) {
        if (n != to && !twins && !map_add(p, n)) twins = true;
    });
    if (twins) {
        map_rebuild(p);  // puts the first of the like siblings in
        return;
    }
    p->map_exact = 1;
}

void twin_detached(cmp_stru* p, int k, bool was_mapped) {
    uint16_t* const list = p->twin_list;
    const int count = p->twin_count;
    if (!was_mapped) {  // a later one: the mapped one stays
        for (int i = 0; i < count; ++i) {
            if (list[i] == k) {
                list[i] = list[count - 1];
                --p->twin_count;
                return;
            }
        }
        return;
    }
    p->twin_waiting[k] = 0;
    // the like sibling filled first is next; any others wait for it
    const uint32_t parent = parent_of(p, k);
    const auto byte = static_cast<uint32_t>(byte_of(p, k));
    int best = -1;
    int like = 0;
    for (int i = 0; i < count; ++i) {
        const int t = list[i];
        if (parent_of(p, t) != parent || static_cast<uint32_t>(byte_of(p, t)) != byte) continue;
        ++like;
        if (best < 0 || p->node_stamp[t] < p->node_stamp[list[best]]) best = i;
    }
    if (best < 0) return;
    const int next = list[best];
    list[best] = list[count - 1];
    --p->twin_count;
    map_put(p, map_probe(p, parent, byte), next, parent, byte);
    p->twin_waiting[next] = static_cast<uint8_t>(like > 1);
}

void history_make_room(cmp_stru* p) {
    if (p->history_len + cmp_inbuf_size + copy_slack <= cmp_seed_size + cmp_history_size) return;
    const int drop = p->history_len - cmp_seed_size - history_keep;
    std::memmove(p->history + cmp_seed_size, p->history + cmp_seed_size + drop, static_cast<size_t>(history_keep));
    p->history_len = cmp_seed_size + history_keep;
    for (int32_t& at : p->node_pos) {
        if (at >= cmp_seed_size) at = at >= cmp_seed_size + drop ? at - drop : no_pos;
    }
}

CMP_NO_COVERAGE bool check_speed(const cmp_stru* p) {
    const int free_node = node_of(p->free_node);
    if (p->map_exact) {
        // every attached child is mapped, or a twin of one filled before it
        bool twin[cmp_node_count] = {};
        if (p->twin_count > cmp_node_count) return false;
        for (int i = 0; i < p->twin_count; ++i) {
            const int t = p->twin_list[i];
            if (t < cmp_first_pool || t > cmp_last_pool || twin[t]) return false;
            twin[t] = true;
        }
        // every used slot names an attached child under its own key, reached
        // from its home slot
        int used = 0;
        for (uint32_t h = 0; h < cmp_map_size; ++h) {
            const uint32_t e = p->map_slot[h];
            if (slot_used(p, h) != (e != 0)) return false;
            if (e == 0) continue;
            ++used;
            const int child = static_cast<int>(child_of(e));
            if (child < cmp_first_pool || child > cmp_last_pool || child == free_node) return false;
            if (p->map_at[child] != static_cast<int32_t>(h)) return false;
            const uint32_t parent = parent_of(p, child);
            const auto byte = static_cast<uint32_t>(byte_of(p, child));
            if (((e ^ key_of(parent, byte)) & key_bits) != 0 || map_probe(p, parent, byte) != h) return false;
        }
        int mapped = 0;
        for (int n = cmp_first_pool; n <= cmp_last_pool; ++n) {
            if (n == free_node) {
                if (p->map_at[n] != -1 || twin[n]) return false;
                continue;
            }
            const int found = map_find(p, static_cast<int>(parent_of(p, n)), byte_of(p, n));
            if (found == n) {
                if (twin[n]) return false;
                ++mapped;
            } else if (!twin[n] || found == 0 || p->node_stamp[found] >= p->node_stamp[n] || p->map_at[n] != -1 ||
                       !p->twin_waiting[found]) {
                return false;
            }
        }
        for (int n = 0; n < cmp_first_pool; ++n) {
            if (p->map_at[n] != -1) return false;
        }
        if (mapped != used) return false;
    }
    // A string recorded in the history is the node's string: its last byte,
    // after the parent's string as recorded (checked on its own turn), or
    // followed up the tree when the parent's is not recorded.
    if (p->history_len < cmp_seed_size || p->history_len > cmp_seed_size + cmp_history_size) return false;
    for (int n = 0; n < cmp_node_count - 1; ++n) {
        const int32_t at = p->node_pos[n];
        if (n == free_node || at == no_pos) continue;
        const int depth = p->node_ch[n] >> 8;
        if (at < 0 || at + depth >= p->history_len || (at < cmp_seed_size && at + depth >= cmp_seed_size)) return false;
        if (p->history[at + depth] != byte_of(p, n)) return false;
        if (depth == 0) continue;
        const int parent = node_of(p->node_parent[n]);
        const int32_t parent_at = p->node_pos[parent];
        if (parent_at != no_pos && parent != free_node) {
            if (std::memcmp(p->history + at, p->history + parent_at, static_cast<size_t>(depth)) != 0) return false;
            continue;
        }
        int node = parent;
        for (int d = depth - 1;; --d) {
            if (p->history[at + d] != byte_of(p, node)) return false;
            if (d == 0) break;
            node = node_of(p->node_parent[node]);
        }
    }
    return true;
}

}  // namespace cmp_speed
