// Internals shared between the window library's modules.
#pragma once

#include <cstdint>
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/win/win.h"

// Coordinates and sizes are 16-bit in the library's interface; sums of them
// are narrowed back with this.
inline int16_t s16(int v) { return static_cast<int16_t>(v); }
// Length of a text, 0 for none.
inline int16_t text_length(const char* s) { return s ? s16(static_cast<int>(std::strlen(s))) : int16_t{0}; }

// Program-load values of each module's state; win_reset runs them all.
void style_reset();
void gcsr_reset();
void scale_reset();
void select_reset();
void help_reset();
void edit2_reset();
void gstore_reset();
void win_msg_reset();
// The cursor's private drawing and blink state (part of gcsr_reset).
void gcsr_draw_reset();
void gcsr_blink_reset();

// The bright colour of frames and bevels: back | 8, or the mode's top colour
// for a black background.
int16_t light_color(int16_t back);

struct SCALE;
// Colours and fill pattern of a scroll bar's face.
void scale_face(const SCALE& s);

// Thumb offset along a track of span pixels for position pos of total.
int16_t scale_offset(int16_t pos, int16_t total, int16_t span);

struct GWIN;
// Deletes the save file of a window's slot, if there is one.
void gw_drop_save_file(GWIN* win);

// Window text; with controls false every byte is a glyph.
void cgw_write(GWIN* win, int16_t col, int16_t row, const char* str, uint16_t attr, bool controls);

// Menus: writes text at (col, line) of a menu window, highlighted (mode
// 0x100) or plain (0), widening the inverse band by a bar on either side.
void show_entry(GWIN* win, int16_t col, int16_t line, const char* text, uint16_t mode);
// Grid of item_select for n entries: 0 with rows and cols, or -2.
int16_t item_grid(int16_t n, int16_t* rows, int16_t* cols);
// The cursor record and the drawing settings around a menu call, put back
// when the call ends.
struct menu_keep {
    G_Csr csr;
    uint8_t drawing[GSETTING_SIZE];
    menu_keep() {
        get_csr_setting(&csr);
        gsetting_store(drawing);
    }
    ~menu_keep() {
        gsetting_restore(drawing);
        set_csr_setting(&csr);
    }
    menu_keep(const menu_keep&) = delete;
    menu_keep& operator=(const menu_keep&) = delete;
};

// Opens, frames and fills a pop-up menu window for a list area of W columns
// by rows lines at (x, y), which it may move to fit the screen.
GWIN* menu_open(int16_t& x, int16_t& y, int16_t W, int16_t rows);
// Puts the screen back under a menu window and frees it.
void menu_close(GWIN* win, int16_t x, int16_t y);

// A key from the application's getkey, after the special-key handlers have
// had their pick.
int edit_getkey();
