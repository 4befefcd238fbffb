// png_same GOLDEN.png ACTUAL.png: exit 0 when both hold the same pixels.
// With UPDATE_GOLDEN=1 the actual picture replaces the golden one (look at
// it before committing). On a mismatch a diff picture is written next to
// ACTUAL.
#include <cstdio>
#include <string>

#include "tests/support/golden_compare.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_same GOLDEN.png ACTUAL.png\n");
        return 2;
    }
    std::string err;
    platform::Image got;
    if (!platform::png_read(argv[2], &got, &err)) {
        std::fprintf(stderr, "png_same: %s\n", err.c_str());
        return 2;
    }
    const std::string why = test_support::compare_with_golden(argv[1], got, argv[2], false);
    if (why.empty()) return 0;
    std::fprintf(stderr, "png_same: %s\n", why.c_str());
    return 1;
}
