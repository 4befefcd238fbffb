#include "install/host/target.h"

#include <cctype>

#include "install/inst_list_bytes.h"

namespace install_host {
namespace {

// The character at byte i as typed: a UTF-8 sequence whole, so that the
// message shows "É" rather than half of it.
std::string character_at(const std::string& s, size_t i) {
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return s.substr(i, n);
}

}  // namespace

std::string target_refusal(const std::string& target, const std::string& mapped, const std::string& c_folder) {
    // Blanks before the path are skipped by the form, as are those after it.
    const size_t first = target.find_first_not_of(' ');
    if (first == std::string::npos) return "a blank path";
    const std::string path = target.substr(first, target.find_last_not_of(' ') - first + 1);
    if (path[0] == '/' || path.starts_with("~/"))
        return "a host path; give a DOS path such as C:\\DRIVERS" +
               (c_folder.empty() ? std::string() : " (drive C: is " + c_folder + ")");
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == ' ') return "a blank inside the path, where DOS would end it";
        if (c < 0x21 || c > 0x7E) return "'" + character_at(path, i) + "' is not a character DOS takes in a path";
    }
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        if (!std::isalpha(static_cast<unsigned char>(path[0]))) return std::string("'") + path[0] + ":' is no drive";
        if (mapped.find(letter) == std::string::npos)
            return std::string("drive ") + letter + ": is not mapped (--drive " + letter + "=DIR maps it)";
    }
    if (const std::string device = inst_list_bytes::device_in(path); !device.empty())
        return device + " is a DOS device, not a folder";
    return "";
}

}  // namespace install_host
