// The line editor: a fixed-width, blank-padded text edited in place, with
// the graphics cursor under the character being typed.
#include <cstring>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/text/text.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {

// Default check: never -1, so every printable key is taken.
int16_t accept_all(int16_t) { return 0; }

// The text keeps its length: what follows pos moves left, a blank comes in
// at the end.
void delete_at(char* text, int len, int pos) {
    // Needs 0 <= pos < len. E.g. "ABCD" with pos 1 becomes "ACD ".
    std::memmove(text + pos, text + pos + 1, static_cast<size_t>(len - pos - 1));
    text[len - 1] = ' ';
}

}  // namespace

// Nonzero only during _getstrtab; then Tab ends editing instead of being ignored.
int16_t getstr_tab_mode = 0;
// Asked about each printable key before it is stored; -1 refuses the key.
int16_t (*format_check)(int16_t key) = accept_all;

int edit_getkey() {
    for (;;) {
        const int key = getkey();
        bool handled = false;
        // A key matching a registered special key that has a handler goes to that handler and is
        // swallowed, and the loop waits again, so only unregistered keys come back.
        for (int i = 0; i < win_spec_keynum && i < WIN_SPEC_KEYS && !handled; ++i)
            if (win_spec_keyval[i] == key && win_spec_keyfunc[i]) {
                win_spec_keyfunc[i](key);
                handled = true;
            }
        if (!handled) return key;
    }
}

// Returns the key that ended editing: Enter, Esc, Tab in tab mode, Left at the first column, Right
// at the last, or any key with bit 0x100; text is edited in place over exactly len characters. A
// null window or text returns Esc at once.
int16_t _getstr(GWIN* win, uint8_t x, uint8_t y, char* text, uint8_t len) {
    if (!win || !text) return KEY_ESC;
    const int16_t p = win->font.gchar_h;
    const auto column = s16(win->x0 + x);
    const auto r = s16(y * p + win->y0);
    // csr_draw puts the bar at y + gchar_h - height, so the bar's bottom lands on pixel r + p - 3
    // for any cursor height; with p = 17 that is r + 14.
    const auto d = s16(p - gchar_h - 2);
    const auto attr =
        static_cast<uint16_t>(TEXT_OPAQUE | (win->color.background & 0x0F) << 8 | (win->color.win_char & 0x0F));
    int pos = 0;
    bool insert = false;
    // Overwrite mode starts with a 2-pixel bar; each return sets it back so a tall insert bar is
    // not left behind.
    gcsr_high(2);
    for (;;) {
        // With keys already waiting the field is drawn once they are taken.
        if (!_chkkey()) {
            if (win->color.flag == 0)
                cgw_printxyc(win, x, y, text, 0);
            else
                cput_8x16(column, r, text, attr);
        }
        // Byte column to pixel: 8 pixels per column.
        gcsr(s16(8 * (column + pos)), s16(r + d));
        gcsr_on();
        const int key = edit_getkey();
        // The bar is drawn by exclusive-or, so it comes off before the field is changed and
        // redrawn.
        gcsr_off();

        switch (key) {
        case KEY_BACKSPACE:
            // At the first column Backspace deletes the character under the cursor.
            if (pos > 0) --pos;
            if (len > 0) delete_at(text, len, pos);
            break;
        case KEY_DEL:
            if (len > 0) delete_at(text, len, pos);
            break;
        case KEY_TAB:
            if (getstr_tab_mode) {
                gcsr_high(2);
                return KEY_TAB;
            }
            break;
        case KEY_ENTER:
        case KEY_ESC: gcsr_high(2); return s16(key);
        case KEY_HOME: pos = 0; break;
        case KEY_END: {
            int last = len - 1;
            while (last >= 0 && text[last] == ' ') --last;
            // One past the last non-blank, or the last column when the text is full; all blanks
            // give 0. E.g. "AB  " gives 2.
            pos = (last == len - 1) ? len - 1 : last + 1;
            if (pos < 0) pos = 0;
            break;
        }
        case KEY_LEFT:
            if (pos == 0) {
                gcsr_high(2);
                return KEY_LEFT;
            }
            --pos;
            break;
        case KEY_RIGHT:
            if (pos >= len - 1) {
                gcsr_high(2);
                return KEY_RIGHT;
            }
            ++pos;
            break;
        case KEY_INS:
            insert = !insert;
            // Insert mode shows a bar p - 2 pixels high.
            gcsr_high(insert ? s16(p - 2) : int16_t{2});
            break;
        case KEY_CTRL_END:
            for (int i = pos; i < len; ++i) text[i] = ' ';
            break;
        default:
            if (key & 0x100) {
                gcsr_high(2);
                return s16(key);
            }
            // Control keys, a zero-length field and refused keys change nothing.
            if (key < 32 || len == 0 || format_check(s16(key)) == -1) break;
            // Insert pushes the last character out: the length never changes.
            if (insert) std::memmove(text + pos + 1, text + pos, static_cast<size_t>(len - pos - 1));
            text[pos] = static_cast<char>(key & 0xFF);
            // On the last column the cursor stays put, so further typing overwrites that
            // character.
            if (pos < len - 1) ++pos;
            break;
        }
    }
}

// Tab mode holds for this one call only.
int16_t _getstrtab(GWIN* win, uint8_t x, uint8_t y, char* text, uint8_t len) {
    getstr_tab_mode = 1;
    const int16_t key = _getstr(win, x, y, text, len);
    getstr_tab_mode = 0;
    return key;
}

// Program-load state: no extra rows, no tab mode, every key accepted.
void edit2_reset() {
    edit2_extra_rows = 0;
    getstr_tab_mode = 0;
    format_check = accept_all;
}
