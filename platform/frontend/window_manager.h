// What the desktop around the SDL window can do for it.
#pragma once

struct SDL_Window;

namespace platform {

// True when something on the host will make the window full screen when SDL
// asks: a compositor (Wayland and others), or on X11 a window manager that
// announces full-screen windows. False on a bare X server (a kiosk, startx
// without a manager, Xvfb), where SDL's request reaches no one and the
// window has to be placed over the screen by hand.
bool manager_does_full_screen(SDL_Window* window);

}  // namespace platform
