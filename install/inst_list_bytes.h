// The byte rules of the installation list DOS\DOSINST.INF: which bytes make
// names, where lines end, which lines are comments or directory lines, which
// names leave their folder or are out of DOS's reach. Shared by the
// installer's reader and by the one distpack checks a disk with, so that
// both read a list alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_names/dos_names.h"

namespace inst_list_bytes {

constexpr std::size_t kBufferBytes = 5120;  // a list must be shorter: one byte is kept for the zero after it
constexpr std::size_t kMaxFiles = 200;      // file lines taken
constexpr std::size_t kMaxPath = 79;        // a folder joined to a name
using platform::kDosPathMax;

// The first byte of a line: "#" a comment, ";" a directory line
// (";DOS,BIN": names separated by ","), a name byte a file line
// ("SOURCE TARGET"); any other byte starts a line that is skipped.
constexpr uint8_t kComment = '#';
constexpr uint8_t kDirectory = ';';
constexpr uint8_t kDirectorySeparator = ',';

// Bytes 21h-7Fh: a byte above 20h taken as a signed byte. A file line starts
// with one; a directory line's names run while they come.
constexpr bool starts_name(uint8_t b) { return static_cast<int8_t>(b) > 0x20; }

// A source or target name runs to the first byte of 20h or below (blanks,
// control bytes, the zero after the list).
constexpr bool in_name(uint8_t b) { return b > 0x20; }

// A line ends at LF, at CR LF or at a CR alone, so that lists saved on any
// system read alike. b is a byte of the list; next the one after it, or -1
// past the end.
constexpr bool ends_line(uint8_t b, int next) { return b == '\n' || (b == '\r' && next != '\n'); }

// A name that leaves the folder it is relative to: from the root, with a
// drive, or with a ".." step (any run of two or more dots).
constexpr bool escapes(std::string_view name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string_view::npos) return true;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '\\' && name[i] != '/') continue;
        const std::size_t n = i - start;
        if (n >= 2 && name.find_first_not_of('.', start) >= i) return true;
        start = i + 1;
    }
    return false;
}

// A name in the list: its bytes [begin, end).
struct Span {
    std::size_t begin = 0, end = 0;
    std::size_t size() const { return end - begin; }
};

// Reads a list line by line as the installer does, the one grammar of the
// installer and of distpack: list[0, len) with a zero at list[len] (a name
// ends there). folders(names) gets the names of each directory line, in
// order; file(source, target) each file line, whose target may stand on
// the next line (the installer puts a zero after each name, which a
// caller may do in file(): those bytes are not read again). A file line
// whose target never comes ends the list. A callback returns false to
// stop; scan then returns false.
template <class Folders, class File>
bool scan(const uint8_t* list, std::size_t len, Folders folders, File file) {
    const auto line_end = [&](uint8_t b, std::size_t next) { return ends_line(b, next < len ? list[next] : -1); };
    std::size_t p = 0;
    while (p < len) {
        uint8_t b = list[p++];
        bool done = line_end(b, p);
        if (b == kDirectory) {
            // The names run to the first byte that is no name byte and no ",".
            std::vector<Span> names;
            for (;;) {
                const std::size_t start = p;
                while (starts_name(list[p]) && list[p] != kDirectorySeparator) ++p;
                if (p > start) names.push_back({start, p});
                b = list[p++];
                if (b != kDirectorySeparator) break;
            }
            done = line_end(b, p);
            if (!folders(names)) return false;
        } else if (b != kComment && starts_name(b)) {
            Span source{p - 1, p};
            while (in_name(list[p])) ++p;
            source.end = p++;
            while (p < len && !in_name(list[p])) ++p;
            if (p >= len) return true;
            Span target{p, p};
            while (in_name(list[p])) ++p;
            target.end = p;
            const uint8_t end = list[p++];
            done = line_end(end, p);
            if (!file(source, target)) return false;
        }
        while (!done && p < len) {
            b = list[p++];
            done = line_end(b, p);
        }
    }
    return true;
}

// The DOS layer owns the device rule; the list readers name it so.
inline std::string device_in(std::string_view path) { return platform::dos_device_in(std::string(path)); }

}  // namespace inst_list_bytes
