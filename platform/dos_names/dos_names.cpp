/*
 * Turns typed text into the forms DOS stores and compares. dos_name and volume_label check each
 * character and upper-case it, and same_name compares without regard to case. The device checks
 * use same_name and split_dos_path to find a reserved device name anywhere in a path.
 * split_dos_path and join_dos_path convert between path text and lists of names, and dos_stamp and
 * host_time convert between host time and the packed DOS date and time through the C library's
 * local-time calls.
 */
#include "platform/dos_names/dos_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform {

// Reads the text once, putting characters before the dot into base and characters after it into
// ext. "norv.sys" gives base NORV and ext SYS, so the result is "NORV.SYS".
std::optional<std::string> dos_name(const std::string& typed) {
    std::string base, ext;
    bool dot = false;
    for (char ch : typed) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '.') {
            // A second dot refuses the name, so "A.B.C" has no DOS form.
            if (dot) return std::nullopt;
            dot = true;
            continue;
        }
        // A blank (20h) falls under the u <= 0x20 test, so a typed name with a space in it is
        // refused rather than trimmed.
        if (u <= 0x20 || u == 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", u) != nullptr) return std::nullopt;
        (dot ? ext : base) += static_cast<char>(std::toupper(u));
    }
    // ".SYS" fails here because its base is empty, and "NORV." passes with an empty extension and
    // comes back as plain NORV.
    if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
    return ext.empty() ? base : base + "." + ext;
}

bool same_name(const std::string& a, const std::string& b) {
    // toupper is given an unsigned char so that bytes above 7Fh are never passed as negative
    // values.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool dos_device_name(const std::string& name) {
    static const char* const kDevices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                           "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
    // find gives npos when there is no dot, and substr then keeps the whole name, so "con" and
    // "CON.TXT" both leave base CON and match.
    const std::string base = name.substr(0, name.find('.'));
    return std::any_of(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return same_name(base, d); });
}

std::string dos_device_in(const std::string& path) {
    // The drive is cut only when the second character is a colon. "C:\DEV\NUL.TXT" then splits
    // into DEV and NUL.TXT, and NUL.TXT is returned.
    const std::string rest = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
    for (const std::string& name : split_dos_path(rest))
        if (dos_device_name(name)) return name;
    return "";
}

// Unlike dos_name, this accepts a blank (20h) and refuses a dot.
std::optional<std::string> volume_label(const std::string& typed) {
    std::string label;
    for (char ch : typed) {
        const auto u = static_cast<unsigned char>(ch);
        // A directory entry could hold & ( ) ^ as well, but LABEL refuses them.
        if (u < 0x20 || u > 0x7E || std::strchr("\"*+,./:;<=>?[\\]|&()^", u) != nullptr) return std::nullopt;
        label += static_cast<char>(std::toupper(u));
    }
    while (!label.empty() && label.back() == ' ') label.pop_back();
    if (label.empty() || label.size() > 11 || label[0] == ' ') return std::nullopt;
    return label;
}

std::vector<std::string> split_dos_path(const std::string& path) {
    std::vector<std::string> names;
    std::string word;
    // The appended separator flushes the last word. Runs of separators add no empty names, so
    // "\A//B\" gives A and B.
    for (char ch : path + "\\") {
        if (ch != '\\' && ch != '/') {
            word += ch;
        } else if (!word.empty()) {
            names.push_back(word);
            word.clear();
        }
    }
    return names;
}

std::string join_dos_path(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += "\\" + n;
    return s.empty() ? "\\" : s;
}

DosStamp dos_stamp(std::time_t t) {
    std::tm tm{};
    // When localtime_r fails, the sign of t chooses which end of the range is returned.
    if (!localtime_r(&t, &tm)) return t < 0 ? kFirstDosStamp : kLastDosStamp;
    // tm_year counts from 1900, so 80 is 1980 and 207 is 2107, the range the seven year bits (0 to
    // 127) hold.
    if (tm.tm_year < 80) return kFirstDosStamp;
    if (tm.tm_year > 207) return kLastDosStamp;
    // For example, 1994-03-15 10:30:45 packs to date 14<<9 | 3<<5 | 15 = 7279 and time 10<<11 |
    // 30<<5 | 22 = 21462; the 45 seconds are halved and rounded down to 22.
    return {static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday),
            static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2)};
}

std::time_t host_time(DosStamp stamp) {
    std::tm tm{};
    tm.tm_year = (stamp.date >> 9) + 80;
    tm.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    tm.tm_mday = stamp.date & 0x1F;
    tm.tm_hour = stamp.time >> 11;
    tm.tm_min = (stamp.time >> 5) & 0x3F;
    tm.tm_sec = (stamp.time & 0x1F) * 2;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace platform
