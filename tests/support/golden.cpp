#include "tests/support/golden.h"

#include <cstdlib>
#include <filesystem>

#include "platform/video.h"

namespace test_support {
namespace {

platform::Image diff_image(const platform::Image& want, const platform::Image& got) {
    platform::Image d = want;
    for (size_t i = 0; i + 2 < d.rgb.size(); i += 3) {
        const bool same = got.rgb.size() == want.rgb.size() && got.rgb[i] == want.rgb[i] &&
                          got.rgb[i + 1] == want.rgb[i + 1] && got.rgb[i + 2] == want.rgb[i + 2];
        if (same) {
            for (int k = 0; k < 3; ++k) d.rgb[i + k] = static_cast<uint8_t>(want.rgb[i + k] / 4);
        } else {
            d.rgb[i] = 0xFF;
            d.rgb[i + 1] = d.rgb[i + 2] = 0;
        }
    }
    return d;
}

}  // namespace

::testing::AssertionResult screen_matches_golden(const std::string& golden_dir, const std::string& name,
                                                  const std::string& out_dir) {
    namespace fs = std::filesystem;
    const platform::Image got = platform::display_render();
    const fs::path golden = fs::path(golden_dir) / (name + ".png");
    std::string err;
    const char* update = std::getenv("UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        if (!platform::png_write(golden.string(), got, &err)) return ::testing::AssertionFailure() << err;
        return ::testing::AssertionSuccess() << "rewrote " << golden;
    }
    platform::Image want;
    if (!platform::png_read(golden.string(), &want, &err)) return ::testing::AssertionFailure() << err;
    size_t differing = 0;
    if (want.width == got.width && want.height == got.height) {
        for (size_t i = 0; i < want.rgb.size(); i += 3)
            if (want.rgb[i] != got.rgb[i] || want.rgb[i + 1] != got.rgb[i + 1] || want.rgb[i + 2] != got.rgb[i + 2])
                ++differing;
        if (differing == 0) return ::testing::AssertionSuccess();
    }
    fs::create_directories(out_dir);
    const fs::path actual = fs::path(out_dir) / (name + ".actual.png");
    platform::png_write(actual.string(), got);
    if (want.width == got.width && want.height == got.height) {
        platform::png_write((fs::path(out_dir) / (name + ".diff.png")).string(), diff_image(want, got));
        return ::testing::AssertionFailure() << differing << " pixels differ from " << golden << "; actual and diff in "
                                             << out_dir;
    }
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << " instead of " << want.width
                                         << "x" << want.height << " of " << golden << "; actual in " << actual;
}

}  // namespace test_support
