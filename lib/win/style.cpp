// Bringing the whole library up and down, and the library-wide style.
#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

int16_t win_header_char_type = 1;
int16_t help_char_color = -1;
int16_t menu_char_color = -1;

namespace {
bool monochrome_scheme() { return win_color.flag == 0; }
}  // namespace

int16_t style_init(int16_t graph_type, const char* font_dir) {
    if (cgmode_init(-1) == GMODE_MONO) graph_type = 0;
    // A font failure is the caller's to judge; the library comes up anyway.
    const int16_t result = font_init(font_dir);
    WINCOLOR scheme;
    scheme.flag = graph_type;
    if (graph_type != 0) {
        scheme.win_fillstyle = 0;
        scheme.background = 3;
        scheme.win_char = 12;
        scheme.header_char = 14;
        setscalecolor(0, 0, 7);
    } else {
        scheme.win_fillstyle = 2;
        scheme.background = 15;
        scheme.win_char = 0;
        scheme.header_char = 15;
        setscalecolor(2, 0, 15);
    }
    win_init(&scheme);
    gcsr_init();
    return result;
}

void style_end() {
    gcsr_end();
    win_end();
    font_end();
    cgmode_end();
}

void setscalecolor(int16_t style, int16_t fcolor, int16_t bcolor) {
    win_scale_style = style;
    win_scale_fcolor = fcolor;
    win_scale_bcolor = bcolor;
}

void setwindowheadertype(int16_t type) { win_header_char_type = type; }

// The three colour setters leave the monochrome scheme's fixed look alone.
void setwindowcharcolor(int16_t color) {
    if (!monochrome_scheme()) win_color.win_char = color;
}
void sethelpcharcolor(int16_t color) {
    if (!monochrome_scheme()) help_char_color = color;
}
void setmenucharcolor(int16_t color) {
    if (!monochrome_scheme()) menu_char_color = color;
}

void style_reset() {
    win_header_char_type = 1;
    help_char_color = -1;
    menu_char_color = -1;
}
