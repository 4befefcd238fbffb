/*
 * Renders the current display and compares it with name.png in golden_dir, putting the actual
 * picture as name.actual.png in out_dir, which is created if it is missing. An empty message from
 * the comparison means a match.
 */
#include "tests/support/golden.h"

#include <filesystem>

#include "tests/support/golden_compare.h"

namespace test_support {

::testing::AssertionResult screen_matches_golden(const std::string& golden_dir, const std::string& name,
                                                 const std::string& out_dir) {
    namespace fs = std::filesystem;
    fs::create_directories(out_dir);
    const std::string why =
        compare_with_golden((fs::path(golden_dir) / (name + ".png")).string(), platform::display_render(),
                            (fs::path(out_dir) / (name + ".actual.png")).string(), true);
    // compare_with_golden returns an empty string only on a match or a successful update.
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

}  // namespace test_support
