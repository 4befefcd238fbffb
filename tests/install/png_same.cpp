// png_same GOLDEN.png ACTUAL.png: exit 0 when both hold the same pixels.
// With UPDATE_GOLDEN=1 the actual picture replaces the golden one (look at
// it before committing). On a mismatch a diff picture (differing pixels in
// red) is written next to ACTUAL.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/video.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_same GOLDEN.png ACTUAL.png\n");
        return 2;
    }
    std::string err;
    platform::Image want, got;
    if (!platform::png_read(argv[2], &got, &err)) {
        std::fprintf(stderr, "png_same: %s\n", err.c_str());
        return 2;
    }
    const char* update = std::getenv("UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        if (!platform::png_write(argv[1], got, &err)) {
            std::fprintf(stderr, "png_same: %s\n", err.c_str());
            return 2;
        }
        std::printf("rewrote %s\n", argv[1]);
        return 0;
    }
    if (!platform::png_read(argv[1], &want, &err)) {
        std::fprintf(stderr, "png_same: %s\n", err.c_str());
        return 2;
    }
    if (want.width != got.width || want.height != got.height) {
        std::fprintf(stderr, "png_same: %s is %dx%d, %s is %dx%d\n", argv[1], want.width, want.height, argv[2],
                     got.width, got.height);
        return 1;
    }
    size_t differing = 0;
    platform::Image diff = want;
    for (size_t i = 0; i + 2 < want.rgb.size(); i += 3) {
        const bool same = want.rgb[i] == got.rgb[i] && want.rgb[i + 1] == got.rgb[i + 1] && want.rgb[i + 2] == got.rgb[i + 2];
        differing += !same;
        diff.rgb[i] = same ? static_cast<uint8_t>(want.rgb[i] / 4) : 0xFF;
        diff.rgb[i + 1] = same ? static_cast<uint8_t>(want.rgb[i + 1] / 4) : 0;
        diff.rgb[i + 2] = same ? static_cast<uint8_t>(want.rgb[i + 2] / 4) : 0;
    }
    if (differing == 0) return 0;
    const std::string diff_path = std::string(argv[2]) + ".diff.png";
    platform::png_write(diff_path, diff);
    std::fprintf(stderr, "png_same: %zu pixels differ from %s; diff in %s\n", differing, argv[1], diff_path.c_str());
    return 1;
}
