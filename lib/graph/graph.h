// The graphics kernel: adapter detection and graphics modes, pixel-level
// primitives, drawing state and shapes, screen blocks and scrolling.
//
// Coordinates are 16-bit signed. Pixel primitives take x in pixels; blocks,
// moves and scrolls take x in byte columns of 8 pixels. A screen block is
// g_layer planes one after another, each h rows of w bytes, bit 7 leftmost.
#pragma once

#include <cstdint>

// Adapter codes.
constexpr int16_t GMODE_MONO = 0;
constexpr int16_t GMODE_EGA = 16;
constexpr int16_t GMODE_VGA = 32;

// Raster operations (the EGA/VGA function-select values).
constexpr int16_t G_REPLACE = 0;
constexpr int16_t G_AND = 8;
constexpr int16_t G_OR = 16;
constexpr int16_t G_XOR = 24;
constexpr int16_t G_TRANSPARENT = 32;  // glyphs only

// Geometry.
extern int16_t gx_max, gy_max, gx_maxb, gchar_w, gchar_h, gcolor_max, g_layer;
extern int16_t clip_x0, clip_y0, clip_x1, clip_y1, clip_x0b, clip_x1b;

// Row start offsets in video memory, by pixel row.
constexpr int GLINE_ROWS = 783;
extern uint16_t gline_tab[GLINE_ROWS];

// Drawing state.
extern uint8_t draw_color, back_color;
extern uint16_t line_pattern;
extern uint8_t fill_pattern[32];  // plane p, row r at p * 8 + r
extern int16_t line_x, line_y;

// Adapter in use and the resident display system's answers.
extern int16_t cg_mode;
extern uint16_t et_version;
extern uint8_t et_param[128];

// Drawing segments and the monochrome mode-control value.
extern uint16_t g_vga_seg;   // A000h, or AE98h under an older resident system
extern uint16_t g_mono_seg;  // B000h, B800h after mono_page
extern uint8_t g_mono_ctl;   // 0Ah, 8Ah after mono_page
extern uint8_t g_bios_mode;  // 10h or 12h for the 16-colour mode switch

// The adapter's raster operations; the primitives clip and then call these.
// x arguments of block operations are byte columns; pixel and span take pixels.
struct GraphCommand {
    void (*block_read)(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t* buf);
    void (*pixel)(int16_t x, int16_t y, uint8_t color, int16_t mode);
    void (*move)(int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx, int16_t dy);
    // Pixel rectangle already inside the screen; pattern in fill_pattern layout.
    void (*fill)(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* pattern);
    // Plane p of the visible part starts at src + p * plane_size, rows stride
    // bytes apart; only planes whose bit is set in planes are written.
    void (*block_write)(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* src, int32_t stride,
                        int32_t plane_size, uint8_t planes, int16_t mode);
    void (*span)(int16_t x0, int16_t x1, int16_t y, uint8_t color, uint16_t pattern, int16_t mode);
    // Glyph of row_bytes per row whose left pixel is at x; draws rows y..y+h-1
    // (src is the first of them) and only the pixels vx0..vx1.
    void (*glyph)(int16_t x, int16_t y, int16_t h, const uint8_t* src, int16_t row_bytes, int16_t vx0, int16_t vx1,
                  int16_t mode);
    void (*mode_switch)();
};
extern GraphCommand graph_command;

extern const uint8_t bit0_data[8];  // leftmost n bits
extern const uint8_t bit1_data[8];  // FFh >> n
extern const uint8_t bit2_data[8];  // FFh << n

// Adapters and modes.
int16_t check_gmode();
void mono_init();
void ega_init();
void vga_init();
void screen_init();
void gline_init(uint16_t start);
void mode_switch();
int16_t et_CRT_mode();
void mono_page();
void mono_scrn_on();
void mono_scrn_off();
void VGA_16bit_seg(uint16_t segment);
void setpalette(int16_t index, int16_t value);
void setallpalette(const uint8_t* table);
int16_t gmode_end();
uint16_t g_posn_di(int16_t x, int16_t y);
uint16_t g_posn_si(int16_t x, int16_t y);

// Raster primitives.
void clip(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void putpixel(int16_t x, int16_t y, int16_t mode);
int16_t getpixel(int16_t x, int16_t y);
void fill_graph(int16_t x, int16_t y, int16_t w, int16_t h);
void line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t mode);
void lineto(int16_t x, int16_t y, int16_t mode);
void moveCP(int16_t x, int16_t y);
void put_font(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* glyph, int16_t mode);

// Drawing state and shapes.
void setcolor(int16_t colour);
int16_t getcolor();
void setbackgroundcolor(int16_t colour);
int16_t getbackgroundcolor();
void setlinepattern(uint16_t pattern);
uint16_t getlinepattern();
void setfillpattern(const uint8_t* buffer);
void getfillpattern(uint8_t* buffer);
void setfillstyle(int16_t style);
extern const uint8_t fill_style_tab[12][8];
void clearscreen();
void rectangle(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void box(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t mode);
void colorblackbox(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void blackcolorbox(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void ring(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t dx, int16_t dy);
void pop_mark(int16_t x, int16_t y, int16_t w, int16_t h);
constexpr int GSETTING_SIZE = 36;
void gsetting_store(uint8_t* record);
void gsetting_restore(const uint8_t* record);

// Screen blocks and scrolling.
void get_graph(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t* buffer);
void put_graph(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* buffer, int16_t mode);
void put_v_graph(int16_t x, int16_t y, int16_t w, int16_t h, const uint8_t* buffer, int16_t mode, int16_t planes,
                 int16_t stride);
// move copies only what lies on the screen at both ends. A scroll works on
// the part of its region on the screen and takes n as 0..that part's height
// (up, down) or width (left, right); the uncovered strip gets back_color.
void move(int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t dx, int16_t dy);
void gscroll_up(int16_t x, int16_t y, int16_t w, int16_t h, int16_t n);
void gscroll_down(int16_t x, int16_t y, int16_t w, int16_t h, int16_t n);
void gscroll_left(int16_t x, int16_t y, int16_t w, int16_t h, int16_t n);
void gscroll_right(int16_t x, int16_t y, int16_t w, int16_t h, int16_t n);
void clr_mem(uint8_t* p, uint16_t n);
void fill_mem(uint8_t* p, uint16_t n, int16_t value);
int16_t farread(int16_t handle, uint8_t* buffer, uint16_t n);
void beep(int16_t n);

// Graphics start and end.
int16_t cgmode_init(int16_t mode);
int16_t cgmode_end();
extern int16_t g_timer_redirected;

// Puts every global of the kernel back to its value at program load.
void graph_reset();
