// The installation help: DOS\DOSINST.HLP in the text viewer.
#include <cstdio>

#include "install/install.h"
#include "install/instmsg.h"
#include "lib/graph/graph.h"
#include "platform/dos/dos.h"
#include "platform/farheap.h"

int16_t help_lines(uint8_t* text, uint16_t n, uint16_t* line_tab, int16_t min_width, int16_t* width) {
    line_tab[0] = 0;
    int line = 1, col = 0, widest = min_width;
    int end = n;
    if (n > 0) {
        if (n < HELP_TEXT_SIZE) text[n] = 0;
        for (int j = 0; j < n; ++j) {
            const uint8_t b = text[j];
            if (b == '\n') {
                line_tab[line++] = static_cast<uint16_t>(j + 1);
                if (col > widest) widest = col;
                col = 0;
                // When the entry just written is the table's last one, it can
                // only be the end of the text: the 4095 lines before it are
                // all that is shown.
                if (line == HELP_MAX_LINES) {
                    end = j + 1;
                    break;
                }
            } else if (b == '\t') {
                col = col + 8 - col % 8;
            } else if (b != '\r') {
                ++col;
            }
        }
    }
    if (col > widest) widest = col;
    if (col == 0) --line;
    line_tab[line] = static_cast<uint16_t>(end);
    *width = static_cast<int16_t>(widest);
    return static_cast<int16_t>(line);
}

void f_help() {
    uint8_t* buf = platform::farmalloc(HELP_BUFFER_SIZE);
    if (!buf) {
        confirm(msg_h_error_03, 13);
        return;
    }
    char path[160];
    std::snprintf(path, sizeof path, "%s%s", system_path, msg_h_fname);
    // Read only: the help must also come up from a write-protected disk.
    const int32_t h = platform::dos_open(path, platform::kDosRead);
    if (h < 0) {
        platform::farfree(buf);
        confirm(msg_h_error_01, 13);
        return;
    }
    auto* line_tab = reinterpret_cast<uint16_t*>(buf + HELP_TEXT_SIZE);
    help_menu.buf_ptr = buf;
    help_menu.line_tab = line_tab;
    const int16_t got = farread(static_cast<int16_t>(h), buf, HELP_TEXT_SIZE);
    platform::dos_close(static_cast<uint16_t>(h));
    int16_t widest = 0;
    const int16_t line = help_lines(buf, got > 0 ? static_cast<uint16_t>(got) : 0, line_tab,
                                    static_cast<int16_t>(help_menu.w - 1), &widest);
    help_menu.total_line = static_cast<int16_t>(line);
    help_menu.width = widest;
    help_menu.view_begin = 0;
    help_menu.view_line = static_cast<int16_t>(line);

    viewfile_init(&help_menu);
    while (viewfile(&help_menu) != 27) {}
    viewfile_end(&help_menu);
    platform::farfree(buf);
}
