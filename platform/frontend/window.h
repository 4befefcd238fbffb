// The SDL2 window frontend, behaving as people expect of a PC emulator's window:
//
// - The picture: every adapter's screen in one 4:3 frame (350- and 348-line
//   modes are stretched as a monitor would), scaled by the largest whole
//   factor that fits the window, centred on black, as long as that fills
//   most of the window's height; otherwise (full screen on 1366x768, a window
//   just short of a whole factor) it fills the height, drawn by the whole
//   factor above and smoothed down, so that it stays sharp. The window is at
//   least 640x480; a --scale larger than the screen is reduced to fit. F11 or Alt+Enter switches full screen (the desktop's size) on
//   and off; neither key reaches the program. Without a window manager that
//   does full screen (a bare X server) the window itself is laid over the
//   screen, and put back where it was on the next press.
// - The mouse: the host's pointer until a click in the window captures it
//   (that click is not passed on). Captured, the pointer is hidden and its
//   moves and buttons go to the mouse driver; Ctrl+F10 or leaving the window
//   releases it. The title says which: "TITLE - click to capture the mouse"
//   or "TITLE - Ctrl+F10 releases the mouse".
// - Keys go as make and break scan codes of the physical keys, except that
//   characters follow the host's layout: the BIOS stores the character the
//   host typed (in code page 437) as a DOS keyboard driver would, and a
//   letter goes as the key labelled with it, so that Ctrl or Alt with it
//   follows the labels. A character key that types nothing (a dead key, AltGr
//   with one too) reaches nothing; its accent comes with the next key.
// - PrintScreen (without Alt; Alt+PrintScreen is SysRq for the program)
//   writes NAME-YYYYMMDD-HHMMSS.png of the emulated screen in the working
//   folder, numbered rather than written over a file, and names it on stderr.
//   NAME is the title's part before " - ".
//
// While the program waits for a key the frontend sleeps until the host has
// an event or the next timer tick is due; it draws only what changed.
// Closing the window ends the program with kExitWindowClosed.
#pragma once

#include <memory>
#include <string>

#include "platform/frontend/frontend.h"

namespace platform {

struct SdlWindow;

class WindowFrontend : public Frontend {
public:
    // scale 0: the largest whole factor of 640x480 that fits the screen.
    explicit WindowFrontend(int scale);
    ~WindowFrontend() override;
    // Opens the window titled `title` plus the mouse hint and becomes the
    // keyboard's poll hook. False with SDL's reason when no window can be had.
    bool open(const std::string& title, std::string* err) override;
    void close() override;

private:
    int scale_;
    std::unique_ptr<SdlWindow> win_;
};

}  // namespace platform
