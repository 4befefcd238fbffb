// The demonstration picture: every primitive of the graphics kernel on one
// screen. Shared by the gfxdemo tool and the golden-image tests.
#pragma once

#include <cstdint>

// Brings graphics up on the adapter (0, 16 or 32) of the running virtual PC
// and draws the picture. The kernel is expected at its program-load state, as
// a program finds it at start.
void draw_demo_scene(int16_t adapter);
