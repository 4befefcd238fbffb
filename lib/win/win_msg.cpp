// The library's own texts.
#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {
// Writable: a form hands its help line to the box, which turns tabs into
// blanks in place.
char window_help_text[] = "F10  : Help     ESC  : Exit";
}  // namespace

const char* msg_help_header = "HELP SCREEN";
const char* msg_help_escape = "ESC  : Leave help screen ";
char* msg_window_help = window_help_text;

void win_msg_reset() { msg_window_help = window_help_text; }
