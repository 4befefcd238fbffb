// Forms: a pop-up window of rows, each a description and up to ten strings
// that are typed in place or chosen from a list. The editor returns every key
// the application must act on, with the record telling which field was active.
#include <algorithm>
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

// Rows added under the form rows in the window height; nonzero only inside edit20_init.
int16_t edit2_extra_rows = 0;

namespace {

constexpr int16_t kRow = 17;  // pixel height of a form row

// Rows the cursor skips: no flags, or GI_MENU_COLOR alone.
bool display_only(const GItem2& it) { return it.flag == 0 || it.flag == GI_MENU_COLOR; }

// Fields shown inverse that wait for a single key instead of going through the line editor.
bool highlight_field(const GItem2& it) {
    return (it.flag & (GI_SELECT | GI_MARK)) || it.flag == GI_RETURN || it.flag == (GI_RETURN | GI_FIXED);
}

// Index into the row's ten strings, whatever the record says.
int16_t slot(int v) { return s16(std::clamp(v, 0, GI_STRINGS - 1)); }

// k is clamped, so an out-of-range index tests the nearest valid string.
bool has_entry(const GItem2& it, int k) { return it.item_no[slot(k)] != GI_NO_ENTRY; }

// The nearest string before (dir -1) or after (dir 1) the active one that
// shows an entry, wrapping; -1 for a shared-choice row, -2 when none does.
int16_t step_choice(const GItem2* it, int16_t n, int dir) {
    // Visits each of the n strings once, the active one last. E.g. n = 3, act_item 0, dir -1: k
    // goes 2, 1, 0; the double modulo keeps k from going negative.
    if (it->flag & GI_SHARED) return -1;
    if (n <= 0) return -2;
    int k = it->act_item;
    for (int i = 0; i < n; ++i) {
        k = ((k + dir) % n + n) % n;
        if (has_entry(*it, k)) return s16(k);
    }
    return -2;
}
// Backwards over all of the row's strings; forwards over the n the caller gives.
int16_t prev_choice(const GItem2* it) { return step_choice(it, it->total, -1); }
int16_t next_choice(const GItem2* it, int16_t n) { return step_choice(it, n, 1); }

// Prints the field, then paints 3 pixels before and 4 after it in the character colour when
// inverse, else in the background, so a highlight gets margins; settings come back at the end.
void show_field(GWIN* win, int16_t col, int16_t line, const char* text, uint16_t mode) {
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    cgw_printxyc(win, col, line, text, mode);
    setcolor(mode == FONT_INVERSE ? win->color.win_char : win->color.background);
    setfillstyle(1);
    const auto py = s16(line * kRow + win->y0);
    fill_graph(s16((win->x0 + col) * 8 - 3), py, 3, 16);
    fill_graph(s16((win->x0 + col + text_length(text)) * 8), py, 4, 16);
    gsetting_restore(keep);
}

// Moves cur to the previous (dir -1) or next (dir 1) row that can take the
// cursor, as Up and Down do.
void move_row(GEdit2* form, int16_t& cur, int16_t& col, int dir) {
    // Taken before cur moves; going down, its active string picks the column tried.
    const GItem2& leaving = form->item[cur];
    // After total tries with no match, cur is back on the starting row.
    for (int tries = 0; tries < form->total; ++tries) {
        cur = s16(((cur + dir) % form->total + form->total) % form->total);
        GItem2& it = form->item[cur];
        if (display_only(it)) continue;
        int k;
        // Column tried: 0 on a shared row, going up col clamped to the row's last string, going
        // down the leaving row's active string.
        if (it.flag & GI_SHARED)
            k = 0;
        else if (dir < 0)
            k = std::min<int>(it.total - 1, col);
        else
            k = leaving.act_item;
        if (has_entry(it, k)) break;
        // Otherwise the row's next entry before (up) or after (down) its own active string is
        // taken; a row with none is passed over.
        const int16_t r = dir < 0 ? prev_choice(&it) : next_choice(&it, it.total);
        if (r >= 0) {
            col = r;
            break;
        }
    }
    GItem2& it = form->item[cur];
    // col changes only when such a neighbouring entry is taken; the new row's active string is col
    // clamped into 0..total - 1, or 0 on a shared row.
    it.act_item = (it.flag & GI_SHARED) ? int16_t{0} : std::max<int16_t>(std::min<int16_t>(col, s16(it.total - 1)), 0);
}

// Enter on the active field. true: the editor returns Enter.
bool enter_key(GEdit2* form, GItem2* it, int16_t s) {
    // lc is the byte column just past the field text and lr the field's pixel row: where a list
    // opens.
    GWIN* win = form->wid;
    const auto lc = s16(win->x0 + it->x[s] + text_length(it->str[s]));
    const auto lr = s16(kRow * it->y + win->y0);
    if (it->flag & GI_SELECT) {
        if (!it->sel_str || it->sel_total <= 0) return false;
        const int16_t current = it->item_no[s];
        int16_t r;
        // A vertical list for GI_COLUMN or at most two entries, else item_select2 with at least
        // three rows.
        if ((it->flag & GI_COLUMN) || it->sel_total <= 2)
            r = item_select(lc, lr, it->sel_total, current, it->sel_str, 0);
        else
            r = item_select2(lc, lr, it->sel_total, std::max<int16_t>(form->total, 3), current, it->sel_str, 0);
        // A cancelled list leaves the field as it was.
        if (r < 0) return false;
        center_copy(it->str[s], it->sel_str[r]);
        it->item_no[s] = static_cast<uint8_t>(r);
        it->sel_item = r;
        // A new choice ends editing only on a GI_RETURN field.
        return (it->flag & GI_RETURN) != 0;
    }
    if (it->flag & GI_MARK) {
        // The list opens at sel_item; its result is not used, and Enter always goes back.
        if (it->sel_str && it->sel_total > 0) item_select(lc, lr, it->sel_total, it->sel_item, it->sel_str, 0x0100);
        return true;
    }
    // Any other field: Enter ends editing on a one-row form or a GI_RETURN field.
    return form->total == 1 || (it->flag & GI_RETURN);
}

}  // namespace

// field keeps its length L. The entry is trimmed of blanks and centred, e.g. L = 6 and " ab " give
// "  ab  ". An all-blank entry blanks the field; one longer than L after trimming fills it with
// its first L characters, untrimmed.
void center_copy(char* field, const char* entry) {
    const int L = text_length(field);
    const int n_entry = text_length(entry);
    int a = 0, e = n_entry - 1;
    while (a < n_entry && entry[a] == ' ') ++a;
    while (e >= 0 && entry[e] == ' ') --e;
    const int n = e - a + 1;
    if (n <= 0) {
        std::memset(field, ' ', static_cast<size_t>(L));
    } else if (n > L) {
        std::memcpy(field, entry, static_cast<size_t>(L));
    } else {
        std::memset(field, ' ', static_cast<size_t>(L));
        std::memcpy(field + (L - n) / 2, entry + a, static_cast<size_t>(n));
    }
}

void edit2_data_flush(GEdit2* form) {
    GWIN* win = form->wid;
    if (!win) return;
    const int16_t normal = win->color.win_char;
    // A negative menu_char_color means the window's own character colour.
    const int16_t menu = menu_char_color >= 0 ? menu_char_color : normal;
    // Pixel frame: half a byte column outside window columns x0 to x1, one pixel above the top,
    // kRow pixels per row.
    const auto left = s16((win->x0 - 1) * 8 + 4), right = s16((win->x1 + 2) * 8 - 4);
    const auto top = s16(win->y0 - 1), bottom = s16(top + kRow * form->total);

    const int16_t keep_color = getcolor();
    const uint16_t keep_pattern = getlinepattern();
    setlinepattern(0xFFFF);
    setcolor(menu);
    line(left, top, left, bottom, G_REPLACE);
    line(right, top, right, bottom, G_REPLACE);
    line(left, bottom, right, bottom, G_REPLACE);
    for (int16_t i = 0; i < form->total; ++i) {
        GItem2& it = form->item[i];
        const auto t = s16(top + kRow * i);
        line(left, t, right, t, G_REPLACE);
        // win_char is switched for each print and put back after the last row.
        win->color.win_char = menu;
        if (it.des) cgw_printxyc(win, 0, i, it.des, 0);
        for (int16_t j = 0; j < std::min<int16_t>(it.total, GI_STRINGS); ++j) {
            const auto sx = s16(left + 8 * it.x[j]);
            // A vertical rule before each string.
            line(sx, t, sx, s16(t + kRow), G_REPLACE);
            char* str = it.str[j];
            if (!str) continue;
            int16_t colour;
            // Focus, fixed and mark fields print their text as it stands in the normal colour;
            // strings after the first of a shared row, and rows without a list, print in the menu
            // colour.
            if (it.flag & (GI_FOCUS | GI_FIXED | GI_MARK)) {
                colour = normal;
            } else if (((it.flag & GI_SHARED) && j > 0) || !it.sel_str) {
                colour = menu;
            } else {
                const int16_t L = text_length(str);
                // List fields are rebuilt from item_no: no entry gives blanks with a dash in the
                // middle, e.g. L = 5 gives "  -  "; an item_no past the list leaves the text.
                if (it.item_no[j] == GI_NO_ENTRY) {
                    std::memset(str, ' ', static_cast<size_t>(L));
                    if (L > 0) str[L / 2] = '-';
                } else if (it.item_no[j] < it.sel_total) {
                    center_copy(str, it.sel_str[it.item_no[j]]);
                }
                colour = (it.flag & GI_MENU_COLOR) ? menu : normal;
            }
            win->color.win_char = colour;
            cgw_printxyc(win, it.x[j], i, str, 0);
        }
    }
    win->color.win_char = normal;
    setlinepattern(keep_pattern);
    setcolor(keep_color);
}

// Each row's y is its index; its first string starts one blank after the description and each next
// one after the previous plus a blank. E.g. "Name" with strings of 3 and 5 gives x 5 and 9 and
// width 14. The width is also at least twice the title length.
void edit2_init(GEdit2* form) {
    // Special keys are dropped, so edit_getkey hands every key to the form.
    win_spec_keynum = 0;
    int16_t width = 0;
    for (int16_t i = 0; i < form->total; ++i) {
        GItem2& it = form->item[i];
        it.y = i;
        const int16_t d = text_length(it.des);
        int16_t g = d > 0 ? 1 : 0;
        for (int16_t j = 0; j < std::min<int16_t>(it.total, GI_STRINGS); ++j) {
            it.x[j] = s16(d + g);
            g = s16(g + text_length(it.str[j]) + 1);
        }
        width = std::max(width, s16(d + g - 1));
    }
    width = std::max(width, s16(2 * text_length(form->title)));
    char* help_line = nullptr;
    // The general help line when help type is 0 or the help has no message of its own.
    if (form->help) help_line = (window_help_type == 0 || !form->help->helpmsg) ? msg_window_help : form->help->helpmsg;

    // form->y is multiplied by gchar_h; the height is kRow pixels per row, extra rows included.
    GWIN* win = gw_open2(form->x, s16(form->y * gchar_h), width, s16((form->total + edit2_extra_rows) * kRow),
                         form->title, help_line);
    form->wid = win;
    if (!win) return;
    // The row pitch that _getstr and edit2's help position read.
    win->font.gchar_h = kRow;
    edit2_data_flush(form);
    // Help type 2 pushes the current help, bounded by GW_SLOTS; edit2_end pops it.
    if (window_help_type == 2 && window_help_ptr < GW_SLOTS) {
        help_wid_old[window_help_ptr++] = help_wid_now;
        help_wid_now = form->help;
    }
}

void edit20_init(GEdit2* form, int16_t n) {
    // Extra rows for this one window only.
    edit2_extra_rows = n;
    edit2_init(form);
    edit2_extra_rows = 0;
}

// Returns the key the caller must act on, with form->act_item and that row's act_item naming the
// field. The cursor record and drawing settings are restored on every return through done.
int16_t _edit2(GEdit2* form) {
    GWIN* win = form->wid;
    // Without a window or rows it only reads a key.
    if (!win || form->total <= 0) return s16(edit_getkey());
    G_Csr csr;
    get_csr_setting(&csr);
    uint8_t keep[GSETTING_SIZE];
    gsetting_store(keep);
    auto done = [&](int key) {
        gsetting_restore(keep);
        set_csr_setting(&csr);
        return s16(key);
    };

    int16_t cur = (form->act_item >= 0 && form->act_item < form->total) ? form->act_item : int16_t{0};
    int16_t col = form->item[cur].act_item;
    bool found = false;
    // From the active row forwards, the first row that takes the cursor and whose active string (0
    // on a shared row) shows an entry; with none, one key is read and returned.
    for (int tries = 0; tries <= form->total && !found; ++tries) {
        const GItem2& it = form->item[cur];
        if (!display_only(it) && has_entry(it, (it.flag & GI_SHARED) ? 0 : col))
            found = true;
        else
            cur = s16((cur + 1) % form->total);
    }
    if (!found) return done(edit_getkey());

    for (;;) {
        form->act_item = cur;
        GItem2* it = &form->item[cur];
        // Active string clamped into range; 0 on a row without strings.
        it->act_item = std::clamp<int16_t>(it->act_item, 0, s16(std::max<int16_t>(it->total, 1) - 1));
        const int16_t s = it->act_item;
        const int16_t column = it->x[s], line = it->y;
        char* str = it->str[s];
        bool last_key = false;
        int key;
        if (it->total <= 0 || !str) {
            key = edit_getkey();  // nothing to show in a row without strings
        } else if (highlight_field(*it)) {
            show_field(win, column, line, str, FONT_INVERSE);
            key = edit_getkey();
            show_field(win, column, line, str, 0);
        } else {
            // The line editor writes through the window text routine here.
            const int16_t scheme = win->color.flag;
            // Colour flag off for the call only, restored right after.
            win->color.flag = 0;
            const auto len = static_cast<uint8_t>(text_length(str));
            const auto x = static_cast<uint8_t>(column), y = static_cast<uint8_t>(line);
            key = (it->flag & GI_TAB) ? _getstrtab(win, x, y, str, len) : _getstr(win, x, y, str, len);
            win->color.flag = scheme;
            // GI_EXIT: after a line-edited field the key is handled first, then returned.
            last_key = (it->flag & GI_EXIT) != 0;
        }

        switch (key) {
        case KEY_TAB:
            // Tab reaches the caller unless the row has GI_TAB; then it steps on like Right.
            if (!(it->flag & GI_TAB)) return done(key);
            [[fallthrough]];
        case KEY_RIGHT: {
            const int16_t k = next_choice(it, it->total);
            // A shared row, or one with no other entry, keeps its place.
            if (k >= 0) it->act_item = col = k;
            break;
        }
        case KEY_LEFT: {
            const int16_t k = prev_choice(it);
            if (k >= 0) it->act_item = col = k;
            break;
        }
        case KEY_ENTER:
            if (it->total > 0 && str && enter_key(form, it, s)) return done(key);
            // A row without strings: Enter returns on a one-row form or a GI_RETURN row.
            if (it->total <= 0 && (form->total == 1 || (it->flag & GI_RETURN))) return done(key);
            break;
        case ' ':
            if ((it->flag & GI_SELECT) && it->sel_str && it->sel_total > 0 && str) {
                // Space steps through the list, wrapping: with 3 entries item_no 2 becomes 0.
                int n = it->item_no[s] + 1;
                if (n >= it->sel_total) n = 0;
                center_copy(str, it->sel_str[n]);
                it->item_no[s] = static_cast<uint8_t>(n);
                it->sel_item = s16(n);
                // Only a choice made here goes back: a 0x0008 field without
                // a list has made none, and Space leaves it where it is.
                if (it->flag & GI_RETURN) return done(key);
            }
            break;
        case KEY_UP: move_row(form, cur, col, -1); break;
        case KEY_DOWN: move_row(form, cur, col, 1); break;
        // Any other key goes to the caller.
        default: return done(key);
        }
        // The field moved to is recorded before returning.
        if (last_key) {
            form->act_item = cur;
            return done(key);
        }
    }
}

// The help key opens help, and editing resumes unless help yields a key; other keys are returned.
// Without help or window the help key is returned too; help type 2 goes straight back to editing.
int16_t edit2(GEdit2* form) {
    for (;;) {
        const int16_t key = _edit2(form);
        if (key != window_help || !form->help || !form->wid) return key;
        GHelp* help = form->help;
        const auto column = s16(form->wid->x0 + 5);
        // Three of the form's own 17-pixel rows down, in every mode.
        const auto row = s16(form->wid->y0 + 3 * form->wid->font.gchar_h);
        if (window_help_type == 0) {
            const int16_t r = sele_help(column, row, help);
            // Escape from the help means back to editing.
            if (r != window_escape) return r;
        } else if (window_help_type == 1 && help->total > 0) {
            // The menu takes writable texts; the help table's stay untouched.
            char text[GHELP_ITEMS][80];
            char* list[GHELP_ITEMS];
            const int16_t n = std::min<int16_t>(help->total, GHELP_ITEMS);
            for (int16_t i = 0; i < n; ++i) {
                // Each text is cut to 79 characters and terminated.
                std::strncpy(text[i], help->item[i].str ? help->item[i].str : "", sizeof text[i] - 1);
                text[i][sizeof text[i] - 1] = '\0';
                list[i] = text[i];
            }
            const int16_t r = item_select(column, row, n, 0, list, 0);
            // A cancel, or an item whose key is 27, goes back to editing.
            if (r >= 0 && help->item[r].key != 27) return s16(help->item[r].key);
        }
    }
}

void edit2_end(GEdit2* form) {
    // The window is closed and the record marked closed.
    gw_close2(form->wid);
    form->wid = nullptr;
    if (window_help_type == 2) {
        // Help type 2 pops the help pushed by edit2_init; at depth 0 slot 0 is restored.
        if (window_help_ptr > 0) --window_help_ptr;
        help_wid_now = help_wid_old[window_help_ptr];
        help_wid_old[window_help_ptr] = nullptr;
    }
}
