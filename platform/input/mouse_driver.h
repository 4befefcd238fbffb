// Stand-in for the DOS mouse driver on int 33h: reset and presence (function
// 0), hide pointer (2), press counts per button (5) and motion counters in
// mickeys (0Bh). A frontend reports the host mouse with mouse_host_*.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace platform {

constexpr FarPtr kMouseDriverEntry{0xC800, 0x0033};

// present: the driver is loaded and hooks int 33h. Without it the vector keeps
// leading to an IRET, so a reset answers AX = 0 as with no driver loaded.
// Call after machine_start.
void mouse_driver_install(bool present = true, uint8_t buttons = 3);

// Host side. Buttons: 0 left, 1 right, 2 middle. dx to the right, dy downwards.
void mouse_host_move(int dx, int dy);
void mouse_host_button(int button, bool down);

// Pointer visibility as the driver counts it (0 shown, below 0 hidden).
int mouse_pointer_level();
uint32_t mouse_driver_calls();

}  // namespace platform
