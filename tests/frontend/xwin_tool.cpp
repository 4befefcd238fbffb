// xwin_tool: what the window test needs from the X server besides xdotool.
//   xwin_tool grab WINDOW OUT.png   the window's pixels as the server has them
//   xwin_tool close WINDOW          asks the window to close, as a window manager's close button does
//   xwin_tool shows WINDOW.png SCREEN.png  exit 0 when the window picture shows the screen
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/video.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "xwin_tool: %s\n", why.c_str());
    return 1;
}

int grab(Display* d, Window w, const char* out) {
    XWindowAttributes attr;
    if (!XGetWindowAttributes(d, w, &attr)) return fail("no such window");
    XImage* img = XGetImage(d, w, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    if (!img) return fail("cannot read the window's pixels");
    platform::Image pic;
    pic.width = attr.width;
    pic.height = attr.height;
    pic.rgb.reserve(static_cast<size_t>(pic.width) * pic.height * 3);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            pic.rgb.push_back(static_cast<uint8_t>((p & img->red_mask) >> __builtin_ctzl(img->red_mask)));
            pic.rgb.push_back(static_cast<uint8_t>((p & img->green_mask) >> __builtin_ctzl(img->green_mask)));
            pic.rgb.push_back(static_cast<uint8_t>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask)));
        }
    XDestroyImage(img);
    std::string err;
    if (!platform::png_write(out, pic, &err)) return fail(err);
    return 0;
}

int close_window(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    return 0;
}

bool row_equal(const platform::Image& a, int ya, const platform::Image& b, int yb) {
    const size_t n = static_cast<size_t>(a.width) * 3;
    return std::equal(a.rgb.begin() + ya * n, a.rgb.begin() + (ya + 1) * n, b.rgb.begin() + yb * n);
}

// The window shows the screen: the same pixels, or, for a screen of fewer
// lines stretched to the window's height, every window row a copy of the
// screen row at its height (one row either way for rounding).
int shows(const char* window, const char* screen) {
    platform::Image w, s;
    std::string err;
    if (!platform::png_read(window, &w, &err) || !platform::png_read(screen, &s, &err)) return fail(err);
    if (w.width != s.width || w.height < s.height)
        return fail("window " + std::to_string(w.width) + "x" + std::to_string(w.height) + " for a screen of " +
                    std::to_string(s.width) + "x" + std::to_string(s.height));
    int bad = 0;
    for (int y = 0; y < w.height; ++y) {
        const int at = y * s.height / w.height;
        bool found = false;
        for (int sy = std::max(0, at - 1); sy <= std::min(s.height - 1, at + 1) && !found; ++sy)
            found = row_equal(w, y, s, sy) && (w.height != s.height || sy == y);
        if (!found) ++bad;
    }
    if (bad) return fail(std::to_string(bad) + " window rows show no screen row");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "shows" && argc == 4) return shows(argv[2], argv[3]);
    if ((cmd == "grab" && argc == 4) || (cmd == "close" && argc == 3)) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return fail("cannot open the display");
        const Window w = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
        const int rc = cmd == "grab" ? grab(d, w, argv[3]) : close_window(d, w);
        XCloseDisplay(d);
        return rc;
    }
    std::fprintf(stderr, "usage: xwin_tool grab WINDOW OUT.png | close WINDOW | shows WINDOW.png SCREEN.png\n");
    return 2;
}
