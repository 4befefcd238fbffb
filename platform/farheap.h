// The far heap: memory blocks beyond the program's data segment, with a budget
// like the few hundred KiB a DOS program has left, so that running out can be
// tested for real. Blocks may be larger than 64 KiB.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kDefaultFarHeap = 400 * 1024;

// Frees everything and sets the budget.
void farheap_reset(uint32_t budget = kDefaultFarHeap);
// nullptr when the budget cannot hold the block (or n is 0).
uint8_t* farmalloc(uint32_t n);
// Ignores nullptr; a pointer that is not a live block is reported on stderr
// and otherwise ignored.
void farfree(uint8_t* p);
uint32_t farcoreleft();
uint32_t farheap_blocks();

}  // namespace platform
