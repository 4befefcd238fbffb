// Pieces of distpack's messages about a disk.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace distpack {

inline std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

// A few names for a message, the rest counted.
inline std::string some(const std::vector<std::string>& names) {
    std::string s;
    const size_t shown = std::min<size_t>(names.size(), 5);
    for (size_t i = 0; i < shown; ++i) s += (i ? ", " : "") + names[i];
    if (names.size() > shown) s += " and " + std::to_string(names.size() - shown) + " more";
    return s;
}

}  // namespace distpack
