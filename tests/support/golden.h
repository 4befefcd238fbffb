// Checks the emulated display against a reviewed golden PNG: decoded pixels
// are compared; on a mismatch the actual picture and a diff (differing pixels
// in red over a dimmed copy of the expected one) are written beside the test's
// build folder. With UPDATE_GOLDEN=1 in the environment the golden file is
// rewritten instead; look at every rewritten image before committing it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test_support {

::testing::AssertionResult screen_matches_golden(const std::string& golden_dir, const std::string& name,
                                                 const std::string& out_dir);

}  // namespace test_support
