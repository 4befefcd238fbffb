#include "platform/frontend/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {
namespace {

// A window id read from a property can name a window that is gone (a manager
// that ended leaves its check property behind); Xlib's own handler would end
// the program over that.
bool g_x_error = false;
int note_x_error(Display*, XErrorEvent*) {
    g_x_error = true;
    return 0;
}

// Up to n items of a property of format 32 (windows, atoms), or 0.
template <typename T>
unsigned long read_list(Display* d, Window w, Atom property, Atom type, T* out, unsigned long n) {
    Atom got_type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, static_cast<long>(n), False, type, &got_type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return 0;
    if (got_type != type || format != 32) count = 0;
    const auto* items = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
    for (unsigned long i = 0; i < count && i < n; ++i) out[i] = static_cast<T>(items[i]);
    XFree(data);
    return count < n ? count : n;
}

// The window manager's announcement as the desktop conventions define it: the
// root names a check window that names itself, and the root's list of
// supported hints holds the full-screen state.
bool x11_manager_does_full_screen(Display* d) {
    const Window root = DefaultRootWindow(d);
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    const Atom supported = XInternAtom(d, "_NET_SUPPORTED", True);
    const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", True);
    if (check == None || supported == None || full == None) return false;
    Window child = None, self = None;
    if (read_list(d, root, check, XA_WINDOW, &child, 1) != 1 || child == None) return false;
    XSync(d, False);
    g_x_error = false;
    const auto previous = XSetErrorHandler(note_x_error);
    const unsigned long n = read_list(d, child, check, XA_WINDOW, &self, 1);
    XSync(d, False);
    XSetErrorHandler(previous);
    if (g_x_error || n != 1 || self != child) return false;
    Atom atoms[1024];
    const unsigned long count = read_list(d, root, supported, XA_ATOM, atoms, 1024);
    for (unsigned long i = 0; i < count; ++i)
        if (atoms[i] == full) return true;
    return false;
}

}  // namespace

bool manager_does_full_screen(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return true;  // nothing known: leave it to SDL
    if (info.subsystem != SDL_SYSWM_X11) return true;
    return x11_manager_does_full_screen(info.info.x11.display);
}

}  // namespace platform
