// The window library's globals hold their load values twice: as initialisers
// and in win_reset. A test that resets must start where a program starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "lib/win/win.h"

namespace {

// Copies every global that win_reset is expected to restore into one value with a defaulted ==, so
// a single compare shows whether the reset matches load. The arrays are held as std::array so they
// can be copied and compared as members. The three messages are compared as text.
struct WinGlobals {
    std::array<GWIN, GW_SLOTS> gwindow;
    GWIN* gwstd;
    WINCOLOR win_color;
    FONT win_font;
    int16_t gw_store_flag;
    int16_t win_header_char_type, help_char_color, menu_char_color;
    G_Csr gcsr_buf;
    std::array<SCALE, SCALE_SLOTS> vscale_tab, hscale_tab;
    int16_t win_scale_style, win_scale_fcolor, win_scale_bcolor;
    int16_t window_escape;
    int16_t window_help_type, window_help;
    std::string msg_help_header, msg_help_escape, msg_window_help;
    GHelp* help_wid_now;
    std::array<GHelp*, GW_SLOTS> help_wid_old;
    int16_t window_help_ptr;
    int16_t edit2_extra_rows, getstr_tab_mode;
    int16_t (*format_check)(int16_t);
    bool operator==(const WinGlobals&) const = default;
};

// Copies a built-in array element by element into a std::array of the same length.
template <typename T, std::size_t N>
std::array<T, N> array_of(const T (&a)[N]) {
    std::array<T, N> r;
    std::copy(std::begin(a), std::end(a), r.begin());
    return r;
}

WinGlobals win_globals() {
    return {array_of(gwindow),
            gwstd,
            win_color,
            win_font,
            gw_store_flag,
            win_header_char_type,
            help_char_color,
            menu_char_color,
            gcsr_buf,
            array_of(vscale_tab),
            array_of(hscale_tab),
            win_scale_style,
            win_scale_fcolor,
            win_scale_bcolor,
            window_escape,
            window_help_type,
            window_help,
            msg_help_header,
            msg_help_escape,
            msg_window_help,
            help_wid_now,
            array_of(help_wid_old),
            window_help_ptr,
            edit2_extra_rows,
            getstr_tab_mode,
            format_check};
}

// Taken before main, as a program finds them.
const WinGlobals g_at_load = win_globals();

// A format checker that differs from the one present at load, so a reset that leaves format_check
// alone fails the compare.
int16_t refuse_all(int16_t) { return -1; }
GHelp g_some_help{};
char g_other_help_line[] = "other";

TEST(WinLoad, ResetGivesBackTheInitialisedValues) {
    // Every slot and every field gets a value chosen to differ from load.
    for (GWIN& w : gwindow) w = GWIN{GW_USED, 1, 2, 3, 4, 5, 6, 7, 8, {1, 2, 3, 4, 5}, {nullptr, 9, 10, 11}, nullptr};
    gwstd = &gwindow[0];
    win_color = {1, 2, 3, 4, 5};
    win_font = {nullptr, 16, 16, 8};
    gw_store_flag = 1;
    win_header_char_type = 0;
    help_char_color = 4;
    menu_char_color = 5;
    gcsr_buf = {GCSR_ON | GCSR_SHOWN, 8, 19, 16, 8, 3, nullptr};
    for (SCALE& s : vscale_tab) s = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (SCALE& s : hscale_tab) s = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    win_scale_style = 1;
    win_scale_fcolor = 14;
    win_scale_bcolor = 1;
    window_escape = 13;
    window_help_type = 2;
    window_help = 315;
    msg_help_header = "another header";
    msg_help_escape = "another escape";
    // The load-time help text is changed in its own storage first, so the compare by text also
    // catches a reset that restores the pointer but not the characters.
    msg_window_help[0] = ' ';  // the box turned a tab into a blank in place
    msg_window_help = g_other_help_line;
    help_wid_now = &g_some_help;
    for (GHelp*& h : help_wid_old) h = &g_some_help;
    window_help_ptr = 4;
    edit2_extra_rows = 2;
    getstr_tab_mode = 1;
    format_check = refuse_all;
    // Makes sure the changes really differ from load, so the check after win_reset cannot pass by
    // default.
    ASSERT_FALSE(win_globals() == g_at_load);
    win_reset();
    EXPECT_TRUE(win_globals() == g_at_load);
}

}  // namespace
