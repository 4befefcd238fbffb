// The demonstration picture on each adapter against reviewed golden images.
// Set UPDATE_GOLDEN=1 to rewrite them (then look at every one before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "graph_fixture.h"
#include "tools/gfxdemo/scene.h"

namespace {

namespace fs = std::filesystem;

// Differing pixels in red over a dimmed copy of the expected picture.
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

class Golden : public ::testing::TestWithParam<int16_t> {};

TEST_P(Golden, DemoSceneMatchesReviewedImage) {
    const std::string name = adapter_name({GetParam(), 0});
    platform::machine_start(platform::machine_with(adapter_of(GetParam())));
    draw_demo_scene(GetParam());
    const platform::Image got = platform::display_render();
    const fs::path golden = fs::path(GOLDEN_DIR) / ("demo_" + name + ".png");
    std::string err;
    const char* update = std::getenv("UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(platform::png_write(golden.string(), got, &err)) << err;
        GTEST_SKIP() << "rewrote " << golden;
    }
    platform::Image want;
    ASSERT_TRUE(platform::png_read(golden.string(), &want, &err)) << err;
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    size_t differing = 0;
    for (size_t i = 0; i < want.rgb.size(); i += 3)
        if (want.rgb[i] != got.rgb[i] || want.rgb[i + 1] != got.rgb[i + 1] || want.rgb[i + 2] != got.rgb[i + 2])
            ++differing;
    if (differing) {
        const fs::path out = GOLDEN_OUT_DIR;
        fs::create_directories(out);
        platform::png_write((out / ("demo_" + name + ".actual.png")).string(), got);
        platform::png_write((out / ("demo_" + name + ".diff.png")).string(), diff_image(want, got));
        ADD_FAILURE() << differing << " pixels differ from " << golden << "; actual and diff written to " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, Golden, ::testing::Values(GMODE_MONO, GMODE_EGA, GMODE_VGA), adapter_name);

}  // namespace
