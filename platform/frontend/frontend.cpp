/*
 * Declares the host options once in a table and serves them three ways: add_host_options registers
 * them with CLI11, host_options_help prints them as help lines, and host_options_from copies the
 * parsed values into HostOptions. host_options_from also reads and parses the key script and tests
 * the screenshot path, so a bad command line fails before the machine runs.
 */
#include "platform/frontend/frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/input/keyscript.h"

#include "platform/video/video.h"

namespace platform {
namespace {

// Whether a file can be written at path, found out before a run rather than
// at its end, without creating it.
bool writable_file(const std::string& path, std::string* why) {
    struct stat st;
    // An existing path must be a regular file that access() says the process may write.
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *why = "not a regular file";
            return false;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            *why = std::strerror(errno);
            return false;
        }
        return true;
    }
    // A missing file needs a writable folder to be made in: "shots/a.png" checks "shots", "a.png"
    // checks ".", and "/a.png" checks "/".
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "no folder " + dir;
        return false;
    }
    if (::access(dir.c_str(), W_OK) != 0) {
        *why = "cannot write in " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The frontend's options, for CLI11 and for the programs' own help texts.
// A "\n" in the text starts a continuation line of the help.
struct HostOption {
    const char* name;
    const char* value;  // "" for a flag
    const char* text;
};
constexpr HostOption kHostOptions[] = {
    {"--headless", "", "no window; keys come from --keys"},
    {"--keys", "FILE",
     "key script: key names (Enter, F2, Ctrl+End, ...), single\n"
     "characters, \"quoted text\", shot:NAME, mouse:left, mouse:DX,DY\n"
     "(up to 1 MB)"},
    {"--screenshot", "PATH", "PNG of the last graphics screen when the run ends"},
    {"--video", "vga|ega|mono", "the display adapter"},
    {"--scale", "N", "window size as a whole multiple of 640x480"},
};

}  // namespace

void add_host_options(CLI::App& app) {
    for (const HostOption& o : kHostOptions) {
        std::string text = o.text;
        // CLI11 gets the text as one line, so each "\n" becomes a space.
        std::replace(text.begin(), text.end(), '\n', ' ');
        // A non-empty value makes an option taking an argument, with the value shown as its type
        // name; an empty one makes a flag.
        if (*o.value)
            app.add_option(o.name)->description(text)->type_name(o.value);
        else
            app.add_flag(o.name)->description(text);
    }
}

std::string host_options_help(const std::string& more_headless) {
    std::string help;
    for (const HostOption& o : kHostOptions) {
        std::string head = std::string("  ") + o.name + (*o.value ? std::string(" ") + o.value : "");
        // Pads the head to 22 columns without cutting a longer one: "  --keys FILE" is 13
        // characters and gets 9 spaces, so with the space added below every text starts at column
        // 23.
        head.resize(std::max<size_t>(head.size(), 22), ' ');
        std::string text = o.text;
        if (std::string(o.name) == "--headless") text += more_headless;
        for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 1))
            text.insert(nl + 1, 23, ' ');
        help += head + " " + text + "\n";
    }
    return help;
}

bool host_options_from(const CLI::App& app, HostOptions* opts, std::string* err) {
    // Yields the last value when an option is repeated, and false when the app has no such option
    // or it was not given.
    const auto given = [&](const char* name, std::string* value) {
        const CLI::Option* o = app.get_option_no_throw(name);
        if (!o || o->count() == 0) return false;
        *value = o->results().back();
        return true;
    };
    opts->headless = app.count("--headless") > 0;
    given("--keys", &opts->keys);
    given("--screenshot", &opts->screenshot);
    std::string v;
    if (given("--video", &v)) {
        const std::optional<Adapter> adapter = adapter_from_name(v);
        if (!adapter) {
            *err = "--video " + v + ": use vga, ega or mono";
            return false;
        }
        opts->video = *adapter;
    }
    if (given("--scale", &v)) {
        // Only the single digits 1 to 8 pass, so "10", "0" and "2x" are refused.
        if (v.size() != 1 || v[0] < '1' || v[0] > '8') {
            *err = "--scale " + v + ": a whole factor from 1 to 8";
            return false;
        }
        opts->scale = v[0] - '0';
    }
    if (!opts->keys.empty() && !opts->headless) {
        *err = "--keys needs --headless";
        return false;
    }
    // The script is read and checked now, before anything runs: a wrong
    // one is a mistake on the command line.
    if (!opts->keys.empty()) {
        std::string why;
        std::vector<ScriptAction> script;
        // Keeps the file's text in opts->key_script; the parsed actions are used only to check it
        // and are then dropped.
        if (!read_key_script(opts->keys, &opts->key_script, &why)) {
            *err = "--keys " + opts->keys + ": " + why;
            return false;
        }
        if (!parse_key_script(opts->key_script, &script, &why)) {
            *err = "--keys " + opts->keys + ": " + why;
            return false;
        }
    }
    std::string why;
    if (!opts->screenshot.empty() && !writable_file(opts->screenshot, &why)) {
        *err = "--screenshot " + opts->screenshot + ": " + why;
        return false;
    }
    return true;
}

}  // namespace platform
