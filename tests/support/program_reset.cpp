#include "tests/support/program_reset.h"

#include "install/install.h"
#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/text/text.h"
#include "lib/win/win.h"

// The libraries above the graphics kernel are the ones the program links
// (RESET_* from tests/support/CMakeLists.txt).
void program_reset() {
    graph_reset();
#ifdef RESET_TEXT
    text_reset();
#endif
#ifdef RESET_SYS
    sys_reset();
#endif
#ifdef RESET_WIN
    win_reset();
#endif
#ifdef RESET_INSTALL_LIB
    install_reset();
#endif
}
