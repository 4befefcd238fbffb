// Stand-in for a resident Chinese display system: a resident program that
// hooks int 10h with services of its own and runs the screen in its own
// graphics mode. Off unless the machine setting asks for it.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace platform {

struct ResidentConfig {
    uint16_t version = 0x3007;  // its answer in AX: major version in bits 12-15, display type in 0-3
    uint16_t segment = 0x9000;  // its answer in BX; far pointer of its timer routine at offset 60h
    uint16_t first_word = 640;  // a block whose first word is not 640 is refused by the kernel
    uint16_t width = 640;
    uint16_t height = 480;
    uint16_t char_w = 8;
    uint16_t char_h = 16;
    uint8_t color_max = 15;  // 1: monochrome screen (Hercules page 1)
    uint16_t crt_start = 0;  // CRT start address it runs with from major version 3
};

// Hooks vector 10h, publishes the timer routine and puts its screen up.
// Call after the BIOS is installed (machine_start does).
void resident_install(const ResidentConfig& cfg);
bool resident_present();
// Forgets the resident system (machine_start does this first).
void resident_reset();
uint32_t resident_804e_calls();
uint32_t resident_timer_calls();
FarPtr resident_timer_entry();

// Offsets of the parameter block's fields that it fills in.
namespace resident_param {
constexpr int kSize = 128;
constexpr int kFirst = 0, kWidth = 8, kHeight = 10, kCharW = 12, kCharH = 14, kColorMax = 29;
}  // namespace resident_param

}  // namespace platform
