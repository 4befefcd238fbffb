// xwin_tool: what the window test needs from the X server besides xdotool.
//   xwin_tool grab WINDOW OUT.png   the window's pixels as the server has them
//   xwin_tool close WINDOW          asks the window to close, as a window manager's close button does
//   xwin_tool minsize WINDOW        prints the smallest size the window asks a window manager for
//   xwin_tool wm                    exit 0 when a window manager runs (waits up to 5 s for one)
//   xwin_tool shows WINDOW.png SCREEN.png [X Y W H]
//                                   exit 0 when the window picture shows the screen
//                                   (in that rectangle, black around it)
//   xwin_tool picture WINDOW.png    prints WxH+X+Y of what is not black in the picture
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/video/video.h"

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

int min_size(Display* d, Window w) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(d, w, &hints, &supplied) || !(hints.flags & PMinSize)) return fail("no minimum size");
    std::printf("%d %d\n", hints.min_width, hints.min_height);
    return 0;
}

// A window manager that follows the desktop conventions names its check
// window on the root. (Asking for the root's redirect to find one would
// hold it for a moment, and a manager starting then would give up.)
int wm_running(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    // Up to 20 s: a loaded machine (two tests at once, sanitizers) starts it slowly.
    for (int i = 0; i < 400; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool named = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                              &count, &after, &data) == Success &&
                           data && type == XA_WINDOW && count == 1;
        if (data) XFree(data);
        if (named) return 0;
        usleep(50000);
    }
    return fail("no window manager");
}

// Window row wy, columns x0 .. x0+kx*s.width-1, shows screen row sy with each
// screen pixel kx times.
bool row_shows(const platform::Image& w, int wy, int x0, int kx, const platform::Image& s, int sy) {
    const uint8_t* wr = w.rgb.data() + (static_cast<size_t>(wy) * w.width + x0) * 3;
    const uint8_t* sr = s.rgb.data() + static_cast<size_t>(sy) * s.width * 3;
    for (int x = 0; x < s.width * kx; ++x)
        if (!std::equal(wr + x * 3, wr + x * 3 + 3, sr + (x / kx) * 3)) return false;
    return true;
}

// The window shows the screen in the rectangle X,Y W x H (default: the whole
// window) and is black around it. W is a whole multiple of the screen's
// width; a screen of fewer lines is stretched to H: every window row is a
// copy of the screen row at its height (one row either way for rounding,
// none when H is a whole multiple).
int shows(const char* window, const char* screen, char** rect) {
    platform::Image w, s;
    std::string err;
    if (!platform::png_read(window, &w, &err) || !platform::png_read(screen, &s, &err)) return fail(err);
    int x0 = 0, y0 = 0, rw = w.width, rh = w.height;
    if (rect) {
        x0 = std::atoi(rect[0]);
        y0 = std::atoi(rect[1]);
        rw = std::atoi(rect[2]);
        rh = std::atoi(rect[3]);
    }
    const std::string sizes = "window " + std::to_string(w.width) + "x" + std::to_string(w.height) + ", picture " +
                              std::to_string(rw) + "x" + std::to_string(rh) + "+" + std::to_string(x0) + "+" +
                              std::to_string(y0) + ", screen " + std::to_string(s.width) + "x" +
                              std::to_string(s.height);
    if (x0 < 0 || y0 < 0 || rw <= 0 || rh < s.height || x0 + rw > w.width || y0 + rh > w.height || rw % s.width != 0)
        return fail("the picture cannot hold the screen: " + sizes);
    const int kx = rw / s.width;
    const bool whole = rh % s.height == 0;
    int bad = 0, border = 0;
    for (int y = 0; y < w.height; ++y) {
        for (int x = 0; x < w.width; ++x) {
            if (y >= y0 && y < y0 + rh && x >= x0 && x < x0 + rw) continue;
            const uint8_t* p = w.rgb.data() + (static_cast<size_t>(y) * w.width + x) * 3;
            if (p[0] || p[1] || p[2]) ++border;
        }
        if (y < y0 || y >= y0 + rh) continue;
        const int at = (y - y0) * s.height / rh;
        const int lo = whole ? at : std::max(0, at - 1), hi = whole ? at : std::min(s.height - 1, at + 1);
        bool found = false;
        for (int sy = lo; sy <= hi && !found; ++sy) found = row_shows(w, y, x0, kx, s, sy);
        if (!found) ++bad;
    }
    if (bad) return fail(std::to_string(bad) + " window rows show no screen row (" + sizes + ")");
    if (border) return fail(std::to_string(border) + " pixels around the picture are not black (" + sizes + ")");
    return 0;
}

// The smallest rectangle that holds every pixel that is not black.
int picture(const char* window) {
    platform::Image w;
    std::string err;
    if (!platform::png_read(window, &w, &err)) return fail(err);
    int x0 = w.width, y0 = w.height, x1 = -1, y1 = -1;
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            const uint8_t* p = w.rgb.data() + (static_cast<size_t>(y) * w.width + x) * 3;
            if (!p[0] && !p[1] && !p[2]) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return fail("the picture is all black");
    std::printf("%dx%d+%d+%d\n", x1 - x0 + 1, y1 - y0 + 1, x0, y0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "shows" && (argc == 4 || argc == 8)) return shows(argv[2], argv[3], argc == 8 ? argv + 4 : nullptr);
    if (cmd == "picture" && argc == 3) return picture(argv[2]);
    if ((cmd == "grab" && argc == 4) || ((cmd == "close" || cmd == "minsize") && argc == 3) ||
        (cmd == "wm" && argc == 2)) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return fail("cannot open the display");
        const Window w = argc > 2 ? static_cast<Window>(std::strtoul(argv[2], nullptr, 0)) : 0;
        const int rc = cmd == "grab"      ? grab(d, w, argv[3])
                       : cmd == "close"   ? close_window(d, w)
                       : cmd == "minsize" ? min_size(d, w)
                                          : wm_running(d);
        XCloseDisplay(d);
        return rc;
    }
    std::fprintf(stderr,
                 "usage: xwin_tool grab WINDOW OUT.png | close WINDOW | minsize WINDOW | wm |\n"
                 "                shows WINDOW.png SCREEN.png [X Y W H]\n");
    return 2;
}
