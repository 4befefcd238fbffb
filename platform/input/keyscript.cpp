/*
 * Turns a key script into a list of ScriptAction values. read_key_script loads the file under a
 * size cap, and parse_key_script walks the text, splitting it at whitespace or around a quoted run
 * and taking off a "now:" prefix. Each token then goes to parse_token, which appends one or more
 * actions to the shared output vector. The first token that means nothing stops the parse, with a
 * message that gives its line.
 */
#include "platform/input/keyscript.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// from_chars refuses a leading '+', so it is skipped here, while a '-' is left for from_chars. The
// whole string must be used and must not be empty after the '+', so "+5" gives 5 but "+", "" and
// "3x" fail. A value out of int range fails through ec.
bool parse_int(const std::string& s, int* v) {
    const char* end = s.data() + s.size();
    const char* begin = s.data();
    if (begin != end && *begin == '+') ++begin;
    auto [p, ec] = std::from_chars(begin, end, *v);
    return ec == std::errc() && p == end && begin != end;
}

// One token without its now: prefix; false when it means nothing.
bool parse_token(const std::string& t, bool now, std::vector<ScriptAction>* out) {
    ScriptAction a;
    a.now = now;
    a.token = t;
    // Each character between the quotes becomes its own key action with the same now flag. Two
    // bare quotes push nothing and still succeed, and any character without a key fails the whole
    // token.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        for (size_t i = 1; i + 1 < t.size(); ++i) {
            const auto k = key_for_char(t[i]);
            if (!k) return false;
            a.key = *k;
            a.token.assign(1, t[i]);  // its own character: the whole text in each would grow as its square
            out->push_back(a);
        }
        return true;
    }
    // rfind(prefix, 0) == 0 is a prefix test; "shot:" with no name is refused.
    if (t.rfind("shot:", 0) == 0) {
        a.kind = ScriptAction::Kind::shot;
        a.shot = t.substr(5);
        if (a.shot.empty()) return false;
        out->push_back(a);
        return true;
    }
    if (t.rfind("mouse:", 0) == 0) {
        const std::string arg = t.substr(6);
        // A button's index is its place in this list, which matches ScriptAction::button.
        static const char* const kButtons[] = {"left", "right", "middle"};
        for (int b = 0; b < 3; ++b)
            if (arg == kButtons[b]) {
                a.kind = ScriptAction::Kind::mouse_click;
                a.button = b;
                out->push_back(a);
                return true;
            }
        // Anything else must be DX,DY: "mouse:-3,+4" gives dx -3 and dy 4, while a missing comma
        // or text after either number fails.
        const size_t comma = arg.find(',');
        if (comma == std::string::npos || !parse_int(arg.substr(0, comma), &a.dx) ||
            !parse_int(arg.substr(comma + 1), &a.dy))
            return false;
        a.kind = ScriptAction::Kind::mouse_move;
        out->push_back(a);
        return true;
    }
    // Whatever is not quoted, a shot or a mouse action is looked up as a key name or character.
    const auto k = key_by_name(t);
    if (!k) return false;
    a.key = *k;
    out->push_back(a);
    return true;
}

}  // namespace

// Reads in 8 KB blocks and stops once the text has grown past kKeyScriptMax, so an endless device
// is read at most one block beyond the limit before it is refused.
bool read_key_script(const std::string& path, std::string* text, std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    text->clear();
    char buf[8192];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text->size() <= kKeyScriptMax) text->append(buf, n);
    const bool failed = std::ferror(f);
    // errno is saved before fclose, which may change it.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        *why = std::strerror(err);
        return false;
    }
    if (text->size() > kKeyScriptMax) {
        *why = "longer than " + std::to_string(kKeyScriptMax / 1024) + " KB; a key script is a short text";
        return false;
    }
    return true;
}

bool parse_key_script(const std::string& text, std::vector<ScriptAction>* out, std::string* err) {
    out->clear();
    size_t i = 0;
    // Counts every newline passed in whitespace, for the error messages.
    int line = 1;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            if (c == '\n') ++line;
            ++i;
            continue;
        }
        const size_t start = i;
        bool now = false;
        // compare clamps its length at the end of the text, so a short tail such as "no" simply
        // does not match.
        if (text.compare(i, 4, "now:") == 0) {
            now = true;
            i += 4;
        }
        std::string token;
        // A quoted token runs to the next quote whatever lies between, and it ends right after
        // that quote, so "ab"c gives two tokens.
        if (i < text.size() && text[i] == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos) {
                if (err) *err = "line " + std::to_string(line) + ": quoted text without its closing quote";
                return false;
            }
            token = text.substr(i, close + 1 - i);
            i = close + 1;
        } else {
            // An unquoted token runs to the next whitespace and may hold quote characters.
            const size_t from = i;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            token = text.substr(from, i - from);
        }
        // The token is empty when "now:" is followed by whitespace or the end of the text. The
        // message quotes the text from start, so it includes the prefix.
        if (token.empty() || !parse_token(token, now, out)) {
            if (err)
                *err =
                    "line " + std::to_string(line) + ": unknown key or action '" + text.substr(start, i - start) + "'";
            return false;
        }
    }
    return true;
}

}  // namespace platform
