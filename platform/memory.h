// Real-mode memory of the virtual PC: one flat MiB addressed as segment:offset.
// It holds the interrupt vector table, the BIOS data area, the Hercules pages
// (B000h/B800h) and the resident display system's segment. EGA/VGA planes are
// not in here: they sit behind the graphics controller (video.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct FarPtr {
    uint16_t seg = 0;
    uint16_t off = 0;
    bool operator==(const FarPtr&) const = default;
};

constexpr uint32_t kRealMemorySize = 0x100000;

// Addresses wrap at 1 MiB, as on a machine with the A20 line off.
constexpr uint32_t linear(uint16_t seg, uint16_t off) {
    return ((static_cast<uint32_t>(seg) << 4) + off) & (kRealMemorySize - 1);
}

uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peekw(uint16_t seg, uint16_t off);  // little-endian
uint32_t peekd(uint16_t seg, uint16_t off);
void pokeb(uint16_t seg, uint16_t off, uint8_t v);
void pokew(uint16_t seg, uint16_t off, uint16_t v);
void poked(uint16_t seg, uint16_t off, uint32_t v);
FarPtr peekfar(uint16_t seg, uint16_t off);  // offset word first, then segment
void pokefar(uint16_t seg, uint16_t off, FarPtr p);

// Direct view of real memory at seg:off; valid for real_span(seg, off) bytes.
uint8_t* real_ptr(uint16_t seg, uint16_t off);
size_t real_span(uint16_t seg, uint16_t off);

// Zeroes the whole MiB (power-on state; the BIOS set-up is machine.h's job).
void memory_clear();

// BIOS data area locations used by the system.
namespace bda {
constexpr uint16_t kSeg = 0x0040;
constexpr uint16_t kEquipment = 0x0010;  // bits 4-5 = 11b: initial mode is monochrome
constexpr uint16_t kShiftFlags = 0x0017;
constexpr uint16_t kVideoMode = 0x0049;
constexpr uint16_t kColumns = 0x004A;
constexpr uint16_t kCursorShape = 0x0060;
constexpr uint16_t kTickCount = 0x006C;  // 32-bit
constexpr uint16_t kMidnight = 0x0070;
constexpr uint16_t kWarmBoot = 0x0072;  // 16-bit
}  // namespace bda

}  // namespace platform
