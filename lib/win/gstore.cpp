// Saving the screen under a window and putting it back: one block in far
// memory, or row by row through the save file "WTMP<slot>.$$$" in the current
// directory when memory is short (or gw_store_flag asks for it).
//
// The file path never reports an error. If the file cannot be made or a row
// cannot be written, the partial file is deleted at once and the restore puts
// nothing back (a file of that name left from elsewhere is deleted too); a
// file that cannot be read back in full gives back the rows
// that were read. Either way the restore touches only the window's own
// rectangle, and the file is gone afterwards.
#include <cstdio>
#include <string>

#include "lib/graph/graph.h"
#include "lib/win/win.h"
#include "lib/win/winpriv.h"
#include "platform/dos/dos.h"
#include "platform/farheap.h"

namespace {

constexpr int kRowBuffer = 400;  // one row of every plane: 80 x 4 bytes at most

// Where each slot's file was written: the current directory may change while
// the window is open, and the file must be read back and deleted from there.
std::string g_save_path[GW_SLOTS];

std::string save_name(const GWIN* win) {
    const std::string& at = g_save_path[gw_slot(win)];
    if (!at.empty()) return at;
    char name[16];
    std::snprintf(name, sizeof name, "WTMP%d.$$$", gw_slot(win));
    std::string path = platform::dos_current_path();
    if (path.back() != '\\') path += '\\';
    return path + name;
}

void forget_save_name(const GWIN* win) { g_save_path[gw_slot(win)].clear(); }

// An existing file is written over from its start and not shortened.
int32_t open_for_writing(const std::string& name) {
    const int32_t fd = platform::dos_open(name, platform::kDosReadWrite);
    return fd >= 0 ? fd : platform::dos_create(name);
}

bool store_to_file(GWIN* win) {
    const int32_t row_len = static_cast<int32_t>(win->w) * g_layer;
    forget_save_name(win);
    const std::string name = save_name(win);
    g_save_path[gw_slot(win)] = name;
    // A file left from elsewhere must not be taken for this window's rows.
    if (row_len > kRowBuffer) {
        platform::dos_delete(name);
        return false;
    }
    const int32_t fd = open_for_writing(name);
    if (fd < 0) return false;
    const auto handle = static_cast<uint16_t>(fd);
    uint8_t row[kRowBuffer];
    bool ok = true;
    for (int16_t i = 0; ok && i < win->h; ++i) {
        get_graph(win->x0, static_cast<int16_t>(win->y0 + i), win->w, 1, row);
        ok = platform::dos_write(handle, row, static_cast<uint16_t>(row_len)) == row_len;
    }
    ok = platform::dos_close(handle) == 0 && ok;
    if (!ok) {
        platform::dos_delete(name);
        forget_save_name(win);
    }
    return ok;
}

void restore_from_file(GWIN* win) {
    const std::string name = save_name(win);
    const int32_t fd = platform::dos_open(name, platform::kDosRead);
    if (fd < 0) {
        forget_save_name(win);
        return;
    }
    const auto handle = static_cast<uint16_t>(fd);
    const int32_t row_len = static_cast<int32_t>(win->w) * g_layer;
    uint8_t row[kRowBuffer];
    for (int16_t i = 0; i < win->h && row_len <= kRowBuffer; ++i) {
        if (platform::dos_read(handle, row, static_cast<uint16_t>(row_len)) != row_len) break;
        put_graph(win->x0, static_cast<int16_t>(win->y0 + i), win->w, 1, row, G_REPLACE);
    }
    platform::dos_close(handle);
    platform::dos_delete(name);
    forget_save_name(win);
}

}  // namespace

void gw_drop_save_file(GWIN* win) {
    platform::dos_delete(save_name(win));
    forget_save_name(win);
}

void gw_store(GWIN* win) {
    if (!win) return;
    if (gw_store_flag == 0) {
        const int32_t size = static_cast<int32_t>(win->w) * win->h * g_layer;
        uint8_t* block = size > 0 ? platform::farmalloc(static_cast<uint32_t>(size)) : nullptr;
        if (block) {
            win->buf = block;
            get_graph(win->x0, win->y0, win->w, win->h, block);
            win->flag |= GW_SAVED;
            return;
        }
    }
    win->buf = nullptr;
    store_to_file(win);
    win->flag |= GW_SAVED;
}

void gw_restore(GWIN* win) {
    if (!win || !(win->flag & GW_SAVED)) return;
    if (win->buf) {
        put_graph(win->x0, win->y0, win->w, win->h, win->buf, G_REPLACE);
        platform::farfree(win->buf);
        win->buf = nullptr;
    } else {
        restore_from_file(win);
    }
    win->flag &= static_cast<int16_t>(~GW_SAVED);
}

void gstore_reset() {
    for (std::string& path : g_save_path) path.clear();
}
