// The demonstration picture on each adapter against reviewed golden images.
// Set UPDATE_GOLDEN=1 to rewrite them (then look at every one before committing).
#include <gtest/gtest.h>

#include <string>

#include "graph_fixture.h"
#include "tests/support/golden.h"
#include "tools/gfxdemo/scene.h"

namespace {

class Golden : public ::testing::TestWithParam<int16_t> {};

TEST_P(Golden, DemoSceneMatchesReviewedImage) {
    platform::machine_start(platform::machine_with(adapter_of(GetParam())));
    program_reset();
    draw_demo_scene(GetParam());
    EXPECT_TRUE(test_support::screen_matches_golden(GOLDEN_DIR, "demo_" + adapter_name(GetParam()), GOLDEN_OUT_DIR));
}

INSTANTIATE_TEST_SUITE_P(Adapters, Golden, ::testing::Values(GMODE_MONO, GMODE_EGA, GMODE_VGA), adapter_param_name);

}  // namespace
