// The installer's list reader and distpack's, fed the same bytes, must take
// the same file lines (see tests/support/inst_list_diff.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/inst_list_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    const std::string difference = inst_list_difference(list);
    if (!difference.empty()) {
        std::fprintf(stderr, "the readers differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
