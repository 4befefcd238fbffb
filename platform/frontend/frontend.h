// Host frontends of the virtual PC: headless (a key script types, PNG files
// show the screen) or an SDL2 window. A program picks one from its host
// options (platform/backends/backends.h chooses which, with the clock, and
// opens it):
//
//   --headless         no window; keys come from --keys
//   --keys FILE        key script (see platform/input/keyscript.h)
//   --screenshot PATH  PNG of the screen when the run ends
//   --video vga|ega|mono
//   --scale N          window size as a whole multiple of 640x480 (default:
//                      the largest that fits the screen)
//
// How a run ends below the program (restart, script used up, window closed)
// is told by its exit status: platform/run/machine_exit.h.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "platform/machine.h"

namespace platform {

struct HostOptions {
    bool headless = false;
    std::string keys;
    std::string key_script;  // the text of --keys, read by host_options_from
    std::string screenshot;
    Adapter video = Adapter::vga;
    int scale = 0;  // 0: the largest whole factor that fits
};

// Adds the frontend's options to a program's command line (CLI11), and reads
// them back once it is parsed. False with a message for a bad value or a
// combination that cannot work; checked before anything runs.
void add_host_options(CLI::App& app);
// The same options as lines of a program's --help: "  NAME VALUE" in 22
// columns, then the text; more_headless is added to the --headless line
// (a "\n" in it starts a continuation line).
std::string host_options_help(const std::string& more_headless = "");
bool host_options_from(const CLI::App& app, HostOptions* opts, std::string* err);

// True when a window can be seen: a display to open it on, and SDL not left
// with only its offscreen or dummy drivers. Otherwise *why says what is
// missing: "no display" when none is named, "cannot open display :55" when
// the one named cannot be opened. A usable display is kept open for the
// window that follows.
bool display_usable(std::string* why);

// What the user sees and types with. The backends table makes one for a run
// (platform/backends); it opens once the program can name its window.
class Frontend {
public:
    virtual ~Frontend() = default;
    // Becomes the keyboard's poll hook. `title` names the program and what it
    // runs on. False with the reason when it cannot open.
    virtual bool open(const std::string& title, std::string* err) = 0;
    // Undoes open; nothing when it is not open.
    virtual void close() {}
};

}  // namespace platform
