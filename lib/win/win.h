// The window library: window records and their table, saving and restoring
// the screen under a window, the library-wide style, the graphics text
// cursor, scroll bars, window text output, the pop-up boxes, selection
// menus, the help window and text viewer, forms and the line editor.
//
// Windows are measured in byte columns (8 pixels) across and pixel rows down.
#pragma once

#include <cstdint>

// ---- Window core ----

struct FONT {
    uint8_t* font_ptr;  // 256 glyphs
    int16_t font_len;   // bytes per glyph
    uint8_t gchar_h;    // line pitch in pixels
    uint8_t gchar_w;    // cell width in pixels
    bool operator==(const FONT&) const = default;
};

struct WINCOLOR {
    int16_t flag;  // 0: monochrome scheme
    int16_t win_fillstyle;
    int16_t background;
    int16_t win_char;
    int16_t header_char;
    bool operator==(const WINCOLOR&) const = default;
};

struct GWIN {
    int16_t flag;  // GW_USED, GW_SAVED, and the message box's key-help bits
    int16_t x0, y0;
    int16_t x1, y1;  // inclusive
    int16_t w, h;
    int16_t csr_x, csr_y;  // text position after the last output
    WINCOLOR color;
    FONT font;
    uint8_t* buf;  // saved screen while it is held in far memory
    bool operator==(const GWIN&) const = default;
};
using GWINDOW = GWIN;

constexpr int16_t GW_USED = 0x80;
constexpr int16_t GW_SAVED = 0x01;
constexpr int16_t GW_KEYHELP = 0x02;   // message box: key help drawn
constexpr int16_t GW_KEYLINES = 0x70;  // message box: key-help line feeds x 16
constexpr int GW_SLOTS = 12;

extern GWIN gwindow[GW_SLOTS];
extern GWIN* gwstd;
extern WINCOLOR win_color;
extern FONT win_font;
extern int16_t gw_store_flag;  // non-zero: gw_store always goes through the save file

void win_init(const WINCOLOR* colors);
void win_end();
// Lowest free slot, or nullptr when all are in use. Every window operation
// below accepts nullptr and then does nothing.
GWIN* gw_open(int16_t x0, int16_t y0, int16_t w, int16_t h);
void gw_close(GWIN* win);
void gw_store(GWIN* win);
void gw_restore(GWIN* win);
void gw_scrollup(GWIN* win);
void gw_scrolldown(GWIN* win);
void board(GWIN* win, int16_t col, int16_t y, int16_t ncols, int16_t rows);

// Slot number of a window record (its distance from the table's start).
int16_t gw_slot(const GWIN* win);
// Every module of the library back to its program-load values: the window
// table and save files, style, cursor, scroll bars, menus, help, forms and
// the library's texts. Saved screens are not freed: their blocks belong to
// the far heap, which machine_start empties.
void win_reset();

// ---- Styles ----

extern int16_t win_header_char_type;  // pop-up titles: 0 the 8x16 font, else 16x18
extern int16_t help_char_color;       // -1: the help window's own text colour
extern int16_t menu_char_color;       // negative: the form window's own text colour

int16_t style_init(int16_t graph_type, const char* font_dir);
void style_end();
void setscalecolor(int16_t style, int16_t fcolor, int16_t bcolor);
void setwindowheadertype(int16_t type);
void setwindowcharcolor(int16_t color);
void sethelpcharcolor(int16_t color);
void setmenucharcolor(int16_t color);

// ---- Graphics text cursor ----

struct G_Csr {
    int16_t flag;  // GCSR_ON, GCSR_SHOWN
    int16_t x;     // pixel column of the text cell
    int16_t y;     // top pixel row of the text cell
    int16_t ch;    // bar height
    int16_t cw;    // bar width in pixels
    int16_t flash_cnt;
    uint8_t* ptr;  // the bar's one-bit pattern
    bool operator==(const G_Csr&) const = default;
};
constexpr int16_t GCSR_ON = 0x01;
constexpr int16_t GCSR_SHOWN = 0x02;

extern G_Csr gcsr_buf;

void gcsr_init();
void gcsr_end();
void gcsr_on();
void gcsr_off();
void gcsr(int16_t x, int16_t y);
void gcsr_high(int16_t h);
void gcsr_width(int16_t w);
void gcsr_set();
void gcsr_clr();
void gcsr_ctl();
int16_t get_csr_x();
int16_t get_csr_y();
int16_t get_csr_h();
void get_csr_setting(G_Csr* save);
void set_csr_setting(const G_Csr* save);

// ---- Scroll bars ----

struct SCALE {
    uint8_t in_use;
    int16_t x, y;
    int16_t width, height;
    int16_t thumb;  // top row (vertical) or left column (horizontal) of the thumb
    int16_t style, fore, back;
    bool operator==(const SCALE&) const = default;
};
constexpr int SCALE_SLOTS = 12;

extern SCALE vscale_tab[SCALE_SLOTS];
extern SCALE hscale_tab[SCALE_SLOTS];
extern int16_t win_scale_style, win_scale_fcolor, win_scale_bcolor;

// Bar number, or -1 when all 12 of the direction are in use (nothing drawn).
int16_t vscale_init(int16_t x, int16_t y, int16_t len);
void vscale(int16_t n, int16_t pos, int16_t total);
void vscale_end(int16_t n);
int16_t hscale_init(int16_t x, int16_t y, int16_t len);
void hscale(int16_t n, int16_t pos, int16_t total);
void hscale_end(int16_t n);

// ---- Window text ----

// col and row are a text position in the window (columns, text lines); attr
// a glyph attribute. The window's csr_x and csr_y end after the text.
void cgw_printxyc(GWIN* win, int16_t col, int16_t row, const char* str, uint16_t attr);
void cgw_putsxyc(GWIN* win, int16_t col, int16_t row, const char* str, uint16_t attr);

// ---- Pop-up boxes ----

// Tabs in help are turned into spaces in place.
GWIN* gw_open2(int16_t x, int16_t y, int16_t w, int16_t h, const char* title, char* help);
void gw_close2(GWIN* win);
GWIN* gw_open3(int16_t col, int16_t row, int16_t ncols, int16_t nrows, int16_t save);
void gw_close3(GWIN* win);

// ---- Selection menus ----

// The key that leaves selections, the help window and the text viewer.
extern int16_t window_escape;

constexpr int16_t GSEL_CHOOSABLE = 0x0001;
// A selection record normally holds up to 15 entries; the help window needs
// one more for its escape line beside 15 help keys.
constexpr int GSEL_ITEMS = 16;

struct GSelItem {
    int16_t flag;     // GSEL_CHOOSABLE: reachable by the movement keys
    const char* str;  // as written in the window
    int16_t x, y;     // column and text line in the window
    uint16_t key;     // extended key that chooses the entry at once; 0 none
};

struct GSelect {
    int16_t total;
    int16_t act_item;  // highlighted entry, read at the start and kept up to date
    GWIN* wid;
    GSelItem item[GSEL_ITEMS];
};

// Highlights entries already written in sel->wid. 13 when one was chosen
// (act_item), window_escape, or an extended key no entry claims.
int16_t _select(GSelect* sel);
// Grid menu at column x, pixel row y. Index, -1 on Esc, -2 no grid of fewer
// than 20 rows, -3 wider than 74 columns. mode non-zero: marking mode
// ('*' in the first character), and the key equal to mode ends the menu.
int16_t item_select(int16_t x, int16_t y, int16_t n, int16_t cur, char** list, int16_t mode);
// Single-column scrolling list of rows lines; index or -1 on Esc.
int16_t item_select2(int16_t x, int16_t y, int16_t n, int16_t rows, int16_t cur, char** list, int16_t mode);

// ---- Help windows and text viewer ----

struct GItem1 {
    const char* str;  // line shown for the key
    uint16_t key;     // returned when the line is chosen
    bool operator==(const GItem1&) const = default;
};

constexpr int GHELP_ITEMS = 15;

struct GHelp {
    char* helpmsg;  // may be null; may hold line feeds
    int16_t total;
    GItem1 item[GHELP_ITEMS];
    bool operator==(const GHelp&) const = default;
};

struct GViewfile {
    int16_t x;  // left column of the box's text area
    int16_t y;  // in text lines
    int16_t w;  // text area columns; the text uses w - 1 from one column in
    int16_t h;  // text lines shown
    const char* title;
    int16_t width;       // longest line after tab expansion
    uint8_t* buf_ptr;    // the text
    uint16_t* line_tab;  // line k begins at buf_ptr + line_tab[k]
    int16_t view_begin;  // first line held in memory
    int16_t view_line;   // lines held from view_begin on
    int16_t total_line;
    int16_t wid_x, wid_y;  // scroll position, kept between calls
    GWIN* wid;
    bool operator==(const GViewfile&) const = default;
};

extern int16_t window_help_type;  // 0 help window, 1 key menu, 2 none
extern int16_t window_help;       // the help key of forms
extern const char* msg_help_header;
extern const char* msg_help_escape;
extern char* msg_window_help;  // the form's key-help line; gw_open2 may rewrite tabs in it
extern GHelp* help_wid_now;
extern GHelp* help_wid_old[GW_SLOTS];
extern int16_t window_help_ptr;

void set_help_window_type(int16_t type);
int16_t set_help_window_key(int16_t key);
int16_t sele_help(int16_t x, int16_t y, GHelp* help);

void viewfile_init(GViewfile* view);
int16_t viewfile(GViewfile* view);
void viewfile_end(GViewfile* view);
void view_draw(GViewfile* view, int16_t xoff, int16_t top, int16_t col0, int16_t row0, int16_t ncols, int16_t nrows);

// ---- Forms and the line editor ----

// Field kind bits of a form row.
constexpr int16_t GI_FOCUS = 0x0001;       // focusable, own text colour, never refilled
constexpr int16_t GI_MENU_COLOR = 0x0002;  // refilled strings keep the menu colour
constexpr int16_t GI_SELECT = 0x0004;      // Enter opens the list, Space steps through it
constexpr int16_t GI_RETURN = 0x0008;      // return after a choice (and on Enter)
constexpr int16_t GI_SHARED = 0x0010;      // only string 0 takes a choice and is active
constexpr int16_t GI_FIXED = 0x0020;       // focusable, own text colour, never refilled
constexpr int16_t GI_MARK = 0x0040;        // Enter opens the list in marking mode
constexpr int16_t GI_COLUMN = 0x0080;      // the list is always a single column
constexpr int16_t GI_TAB = 0x0100;         // Tab ends the text field and moves right
constexpr int16_t GI_EXIT = 0x0200;        // the key that ends the text field is returned

constexpr int GI_STRINGS = 10;
constexpr int GE_ITEMS = 17;
constexpr uint8_t GI_NO_ENTRY = 0xFF;

struct GItem2 {
    int16_t flag;
    const char* des;  // description at the row's left; may be empty, not null
    int16_t total;    // strings in the row, 0 to 10
    int16_t act_item;
    char* str[GI_STRINGS];        // blank-padded buffers; their length is the field width
    uint8_t item_no[GI_STRINGS];  // list entry shown; GI_NO_ENTRY: none
    int16_t x[GI_STRINGS];        // set by edit2_init
    int16_t y;                    // set by edit2_init
    int16_t sel_total;
    int16_t sel_item;  // entry chosen last
    char** sel_str;    // the row's selection list; may be null
    bool operator==(const GItem2&) const = default;
};

struct GEdit2 {
    int16_t x;  // column of the window
    int16_t y;  // text line of the window (times gchar_h)
    int16_t total;
    const char* title;
    int16_t act_item;
    GWIN* wid;
    GHelp* help;  // may be null
    GItem2 item[GE_ITEMS];
    bool operator==(const GEdit2&) const = default;
};

extern int16_t edit2_extra_rows;
extern int16_t getstr_tab_mode;
// Printable keys for which this returns -1 are refused by the line editor.
extern int16_t (*format_check)(int16_t key);

void edit2_init(GEdit2* form);
void edit20_init(GEdit2* form, int16_t n);
void edit2_data_flush(GEdit2* form);
int16_t _edit2(GEdit2* form);
int16_t edit2(GEdit2* form);
void edit2_end(GEdit2* form);
// Centres the non-blank part of entry into field, keeping the field's length.
void center_copy(char* field, const char* entry);
int16_t _getstr(GWIN* win, uint8_t x, uint8_t y, char* text, uint8_t len);
int16_t _getstrtab(GWIN* win, uint8_t x, uint8_t y, char* text, uint8_t len);
