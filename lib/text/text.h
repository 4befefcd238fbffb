// Fonts and text output: the bitmap font files, strings drawn with a drop
// shadow, single glyphs with effects.
#pragma once

#include <cstdint>

// Font images as loaded; null while not loaded. Glyph ch of the 8x16 font is
// at ch * 16, of the 16x18 font at ch * 36 (18 rows of 2 bytes).
extern uint8_t* font_8x16;
extern uint8_t* font_16x18;
extern uint8_t* font_8x8;

// Glyph effects of putfont, above the drawing mode in bits 0-7.
constexpr uint16_t FONT_INVERSE = 0x100;
constexpr uint16_t FONT_UNDERLINE = 0x200;
constexpr uint16_t FONT_BOLD = 0x400;
constexpr uint16_t FONT_HALFTONE = 0x1000;

// Text attributes of the string routines: colour in bits 0-3, background in
// 8-11, opaque when any of bits 12-15 is set.
constexpr uint16_t TEXT_OPAQUE = 0xF000;

// dir ends in a backslash. Loads 8X16.FNT, 16X18.FNT and 8X8.FNT, each only
// when not loaded yet. 0, or the first failure: -1/-3/-5 a file cannot be
// opened or read (8X16.FNT and 16X18.FNT also when shorter than their 256
// glyphs; 8X8.FNT may have any length), -2/-4/-6 no memory for it.
int16_t font_init(const char* dir);
void font_end();
// Program-load state: no font loaded. The blocks are not given back: they
// belong to the far heap, which machine_start empties (font_end frees them on
// a machine that goes on running).
void text_reset();

// x byte column, y pixel row. 0 drawn, -1 no work memory, -2 string too long
// (over 79 characters for 8x16, over 29 for 16x18).
int16_t cput_8x16(int16_t x, int16_t y, const char* str, uint16_t attr);
int16_t cput_16x18(int16_t x, int16_t y, const char* str, uint16_t attr);
// Puts a one-bit bitmap of h rows of wbytes bytes on the screen at (x, y) in
// colour, with its shadow one row down and one to three pixels right, in a
// rectangle wbytes columns by h + 1 rows. 0, or -1 without work memory.
int16_t shadow_process(int16_t x, int16_t y, int16_t wbytes, int16_t h, const uint8_t* bitmap, uint16_t attr);
// One glyph cell at pixel (x, y) with the effects of attr.
void putfont(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* glyph, uint16_t attr);
