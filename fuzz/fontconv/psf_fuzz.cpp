// Font files from outside: parsing and converting must never crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/fontconv/convert.h"
#include "tools/fontconv/psf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fontconv::PsfFont font;
    std::string error;
    if (!fontconv::psf_parse(std::vector<uint8_t>(data, data + size), font, error)) return 0;
    fontconv::convert({&font}, 16, 18, false);
    fontconv::convert({&font}, 8, 16, true);
    return 0;
}
