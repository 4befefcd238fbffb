// The SDL2 window frontend: the emulated display scaled to a 4:3 picture
// (350- and 408-line modes are stretched like a monitor would), host keys as
// make and break scan codes, host mouse to the mouse driver. While the
// program waits for a key the frontend sleeps in SDL's event wait.
// Closing the window ends the program with kExitWindowClosed.
#pragma once

#include <string>

namespace platform {

// Opens the window (scale 0: the largest whole factor of 640x480 that fits)
// and becomes the keyboard's poll hook. False with SDL's reason when no
// window can be had.
bool window_start(const std::string& title, int scale, std::string* err);
void window_end();

}  // namespace platform
