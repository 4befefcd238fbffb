// Help files from outside: the line scanner stays inside the text and the
// line table, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "install/install.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the size of the installer's buffer, so any overrun is seen.
    std::vector<uint8_t> buf(HELP_BUFFER_SIZE);
    const size_t n = size < HELP_TEXT_SIZE ? size : HELP_TEXT_SIZE;
    std::memcpy(buf.data(), data, n);
    auto* tab = reinterpret_cast<uint16_t*>(buf.data() + HELP_TEXT_SIZE);
    int16_t width = 0;
    const int16_t lines = help_lines(buf.data(), static_cast<uint16_t>(n), tab, 69, &width);
    if (lines < 0 || lines >= HELP_MAX_LINES) std::abort();
    for (int k = 0; k < lines; ++k)
        if (tab[k] > tab[k + 1] || tab[k + 1] > n) std::abort();
    return 0;
}
