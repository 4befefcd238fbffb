// Internals shared between the window library's modules.
#pragma once

#include <cstdint>

// Program-load values of the cursor's private drawing and blink state.
void gcsr_draw_reset();
void gcsr_blink_reset();

// The bright colour of frames and bevels: back | 8, or the mode's top colour
// for a black background.
int16_t light_color(int16_t back);

// Thumb offset along a track of span pixels for position pos of total.
int16_t scale_offset(int16_t pos, int16_t total, int16_t span);

struct GWIN;
// Deletes the save file of a window's slot, if there is one.
void gw_drop_save_file(GWIN* win);

// Window text; with controls false every byte is a glyph.
void cgw_write(GWIN* win, int16_t col, int16_t row, const char* str, uint16_t attr, bool controls);
