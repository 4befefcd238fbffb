// The application's key source and idle hook, and the one-line message box
// through which the installer asks and tells.
#include <cstring>

#include "install/install.h"
#include "install/instmsg.h"
#include "lib/graph/graph.h"
#include "lib/sys/sys.h"

int getkey() { return _getkey(); }

void wait_key() {
    if (ckbd_flag & CKBD_RESET) reset_handle();
    if (ckbd_flag & CKBD_SYSRQ) print_scr_HP();
}

void reset_handle() {
    // While a box of confirm is open the request waits for it to close.
    if (enable_reset == 0) return;
    if (confirm(msg_e_reset, 12) == KEY_ENTER) reset_system();
    ckbd_flag &= 0x00FE;
}

void print_scr_HP() { ckbd_flag &= 0x00F7; }

int16_t confirm(const char* str, int16_t a) {
    enable_reset = 0;
    G_Csr saved;
    get_csr_setting(&saved);
    gcsr_off();
    const auto w = static_cast<int16_t>(std::strlen(str) + 4);
    GWIN* box = gw_open2(static_cast<int16_t>(40 - w / 2), static_cast<int16_t>(a * gchar_h), w, 0, str, nullptr);
    // Nobody would answer: the run ends with the box on the screen (for a
    // final screenshot) and its text, less the plea for a key, on stderr.
    if (unattended()) end_unattended(kExitStopped, message_text(str));
    // Keys typed before the box opened must not answer it.
    while (_chkkey()) getkey();
    while (!_chkkey()) {}
    const auto key = static_cast<int16_t>(getkey());
    gw_close2(box);
    set_csr_setting(&saved);
    enable_reset = 1;
    return key;
}
