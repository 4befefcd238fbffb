// Compares a picture with a reviewed golden PNG, pixel by pixel (decoded, not
// PNG bytes). With UPDATE_GOLDEN=1 in the environment the golden file is
// rewritten instead; look at every rewritten image before committing it.
#pragma once

#include <string>

#include "platform/video/video.h"

namespace test_support {

// Empty when the pictures match (or the golden file was rewritten); else a
// one-line reason. On a mismatch the actual picture is written to
// actual_path (when write_actual) and a diff, differing pixels in red over a
// dimmed copy of the golden one, beside it as "<actual>.diff.png".
std::string compare_with_golden(const std::string& golden_path, const platform::Image& got,
                                const std::string& actual_path, bool write_actual);

}  // namespace test_support
