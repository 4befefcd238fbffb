// The library's own texts.
#include <cstring>

#include "lib/win/win.h"
#include "lib/win/winpriv.h"

namespace {
constexpr char kHelpHeader[] = "HELP SCREEN";
constexpr char kHelpEscape[] = "ESC  : Leave help screen ";
constexpr char kWindowHelp[] = "F10  : Help     ESC  : Exit";
// Writable: a form hands its help line to the box, which turns tabs into
// blanks in place.
char window_help_text[] = "F10  : Help     ESC  : Exit";
static_assert(sizeof window_help_text == sizeof kWindowHelp);
}  // namespace

const char* msg_help_header = kHelpHeader;
const char* msg_help_escape = kHelpEscape;
char* msg_window_help = window_help_text;

// The application may point the texts elsewhere, and the box may have
// changed the help line in place.
void win_msg_reset() {
    msg_help_header = kHelpHeader;
    msg_help_escape = kHelpEscape;
    std::memcpy(window_help_text, kWindowHelp, sizeof window_help_text);
    msg_window_help = window_help_text;
}
