// xwin_tool: what the window test needs from the X server besides xdotool.
//   xwin_tool grab WINDOW OUT.png   the window's pixels as the server has them
//   xwin_tool close WINDOW          asks the window to close, as a window manager's close button does
//   xwin_tool same A.png B.png      exit 0 when both pictures have the same pixels
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

int same(const char* a, const char* b) {
    platform::Image pa, pb;
    std::string err;
    if (!platform::png_read(a, &pa, &err) || !platform::png_read(b, &pb, &err)) return fail(err);
    if (pa.width != pb.width || pa.height != pb.height)
        return fail("sizes differ: " + std::to_string(pa.width) + "x" + std::to_string(pa.height) + " and " +
                    std::to_string(pb.width) + "x" + std::to_string(pb.height));
    size_t differ = 0;
    for (size_t i = 0; i < pa.rgb.size(); i += 3)
        if (pa.rgb[i] != pb.rgb[i] || pa.rgb[i + 1] != pb.rgb[i + 1] || pa.rgb[i + 2] != pb.rgb[i + 2]) ++differ;
    if (differ) return fail(std::to_string(differ) + " pixels differ");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "same" && argc == 4) return same(argv[2], argv[3]);
    if ((cmd == "grab" && argc == 4) || (cmd == "close" && argc == 3)) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return fail("cannot open the display");
        const Window w = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
        const int rc = cmd == "grab" ? grab(d, w, argv[3]) : close_window(d, w);
        XCloseDisplay(d);
        return rc;
    }
    std::fprintf(stderr, "usage: xwin_tool grab WINDOW OUT.png | close WINDOW | same A.png B.png\n");
    return 2;
}
