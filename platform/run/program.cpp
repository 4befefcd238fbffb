/*
 * Holds the program name in a function-local static and writes stderr lines prefixed with it, with
 * control bytes escaped.
 */
#include "platform/run/program.h"

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

std::string& name() {
    // Until the program sets it: the name it was started by.
    static std::string n = program_invocation_short_name;
    return n;
}

}  // namespace

void set_program_name(const std::string& n) { name() = n; }

const std::string& program_name() { return name(); }

std::string printable(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        // Bytes 80h and above pass unchanged; e.g. a tab (09h) becomes the four characters \x09.
        if (u >= 0x20 && u != 0x7F) {
            out += ch;
            continue;
        }
        // Five bytes hold the four characters of \xNN and the terminator.
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\x%02X", u);
        out += esc;
    }
    return out;
}

void program_message(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", name().c_str(), printable(message).c_str());
}

}  // namespace platform
