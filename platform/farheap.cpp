/*
 * Emulates the far heap with host allocations kept in a map keyed by the address handed out. A
 * running total charges each block as DOS would, so farmalloc fails once the budget is spent.
 * farfree finds the pointer in the map to give its charge back, and farheap_reset drops every
 * block and starts the count again.
 */
#include "platform/farheap.h"

#include <cstdio>
#include <map>
#include <memory>

#include "platform/run/program.h"

namespace platform {
namespace {

struct Block {
    std::unique_ptr<uint8_t[]> mem;
    uint32_t charge;
};

std::map<uint8_t*, Block> g_blocks;
uint32_t g_budget = kDefaultFarHeap;
uint32_t g_used = 0;

// DOS hands out whole paragraphs plus one paragraph of header.
uint32_t charge_of(uint32_t n) { return ((n + 15u) & ~15u) + 16u; }

}  // namespace

void farheap_reset(uint32_t budget) {
    g_blocks.clear();
    g_budget = budget;
    g_used = 0;
}

uint8_t* farmalloc(uint32_t n) {
    // Refusing any n above the budget here also keeps n + 15 in charge_of from wrapping.
    if (n == 0 || n > g_budget) return nullptr;
    const uint32_t charge = charge_of(n);
    // For example, a 100-byte block is charged 112 + 16 = 128 bytes against the budget.
    if (charge > g_budget - g_used) return nullptr;
    auto mem = std::make_unique<uint8_t[]>(n);
    uint8_t* p = mem.get();
    g_blocks.emplace(p, Block{std::move(mem), charge});
    g_used += charge;
    return p;
}

void farfree(uint8_t* p) {
    if (!p) return;
    auto it = g_blocks.find(p);
    if (it == g_blocks.end()) {
        char text[96];
        std::snprintf(text, sizeof text, "farfree: %p is not a block of the far heap; ignored", static_cast<void*>(p));
        program_message(text);
        return;
    }
    g_used -= it->second.charge;
    g_blocks.erase(it);
}

uint32_t farcoreleft() { return g_budget - g_used; }
uint32_t farheap_blocks() { return static_cast<uint32_t>(g_blocks.size()); }

}  // namespace platform
