/*
 * Backs the real-mode MiB with one static byte array, and every access goes through linear(), so
 * addresses wrap at 1 MiB. The word, dword and far-pointer accessors are built on the byte ones,
 * low byte first.
 */
#include "platform/memory.h"

#include <array>

namespace platform {
namespace {
std::array<uint8_t, kRealMemorySize> g_mem{};
}

uint8_t peekb(uint16_t seg, uint16_t off) { return g_mem[linear(seg, off)]; }

uint16_t peekw(uint16_t seg, uint16_t off) {
    // off + 1 wraps inside the segment, so a word at offset FFFFh takes its high byte from offset
    // 0.
    return static_cast<uint16_t>(peekb(seg, off) | (peekb(seg, static_cast<uint16_t>(off + 1)) << 8));
}

uint32_t peekd(uint16_t seg, uint16_t off) {
    return peekw(seg, off) | (static_cast<uint32_t>(peekw(seg, static_cast<uint16_t>(off + 2))) << 16);
}

void pokeb(uint16_t seg, uint16_t off, uint8_t v) { g_mem[linear(seg, off)] = v; }

void pokew(uint16_t seg, uint16_t off, uint16_t v) {
    pokeb(seg, off, static_cast<uint8_t>(v));
    pokeb(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
}

void poked(uint16_t seg, uint16_t off, uint32_t v) {
    pokew(seg, off, static_cast<uint16_t>(v));
    pokew(seg, static_cast<uint16_t>(off + 2), static_cast<uint16_t>(v >> 16));
}

// Built as {segment, offset}, with the segment read from off + 2.
FarPtr peekfar(uint16_t seg, uint16_t off) { return {peekw(seg, static_cast<uint16_t>(off + 2)), peekw(seg, off)}; }

void pokefar(uint16_t seg, uint16_t off, FarPtr p) {
    pokew(seg, off, p.off);
    pokew(seg, static_cast<uint16_t>(off + 2), p.seg);
}

uint8_t* real_ptr(uint16_t seg, uint16_t off) { return g_mem.data() + linear(seg, off); }
// Bytes left to the end of the array: FFFF:0010 wraps to linear 0, so its span is the whole MiB.
size_t real_span(uint16_t seg, uint16_t off) { return kRealMemorySize - linear(seg, off); }

void memory_clear() { g_mem.fill(0); }

}  // namespace platform
