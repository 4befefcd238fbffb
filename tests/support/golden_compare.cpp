/*
 * compare_with_golden decides between updating the golden PNG when UPDATE_GOLDEN=1, and comparing
 * decoded pixels with the golden file. It returns an empty string for success, otherwise a
 * one-line reason. On a size mismatch it can write only the actual picture. On differing pixels it
 * also always writes a diff picture, built by diff_image, next to the actual one.
 */
#include "tests/support/golden_compare.h"

#include <cstdlib>

namespace test_support {
namespace {

// Uses want's size and reads got at the same indices, so both images must have the same
// dimensions.
platform::Image diff_image(const platform::Image& want, const platform::Image& got) {
    platform::Image d = want;
    for (size_t i = 0; i + 2 < d.rgb.size(); i += 3) {
        const bool same =
            got.rgb[i] == want.rgb[i] && got.rgb[i + 1] == want.rgb[i + 1] && got.rgb[i + 2] == want.rgb[i + 2];
        if (same) {
            // Matching pixels are dimmed to a quarter of the expected value.
            for (int k = 0; k < 3; ++k) d.rgb[i + k] = static_cast<uint8_t>(want.rgb[i + k] / 4);
        } else {
            d.rgb[i] = 0xFF;
            d.rgb[i + 1] = d.rgb[i + 2] = 0;
        }
    }
    return d;
}

std::string without_png(const std::string& path) {
    // Drops a trailing ".png", so "x.actual.png" gives "x.actual" and the diff becomes
    // "x.actual.diff.png". Other names are kept whole.
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0 ? path.substr(0, path.size() - 4) : path;
}

}  // namespace

std::string compare_with_golden(const std::string& golden_path, const platform::Image& got,
                                const std::string& actual_path, bool write_actual) {
    std::string err;
    const char* update = std::getenv("UPDATE_GOLDEN");
    // In update mode the golden file is never read. Success returns an empty string, a failed
    // write returns png_read's or png_write's message.
    if (update && std::string(update) == "1") return platform::png_write(golden_path, got, &err) ? "" : err;

    platform::Image want;
    // A missing or unreadable golden file fails with png_read's message.
    if (!platform::png_read(golden_path, &want, &err)) return err;
    if (want.width != got.width || want.height != got.height) {
        if (write_actual) platform::png_write(actual_path, got);
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
               std::to_string(want.width) + "x" + std::to_string(want.height) + " of " + golden_path + "; actual in " +
               actual_path;
    }
    size_t differing = 0;
    for (size_t i = 0; i < want.rgb.size(); i += 3)
        if (want.rgb[i] != got.rgb[i] || want.rgb[i + 1] != got.rgb[i + 1] || want.rgb[i + 2] != got.rgb[i + 2])
            ++differing;
    if (differing == 0) return "";
    if (write_actual) platform::png_write(actual_path, got);
    const std::string diff_path = without_png(actual_path) + ".diff.png";
    // The diff is written even when write_actual is false.
    platform::png_write(diff_path, diff_image(want, got));
    return std::to_string(differing) + " pixels differ from " + golden_path + "; actual " + actual_path + ", diff " +
           diff_path;
}

}  // namespace test_support
