// gfxdemo: brings graphics up on a simulated adapter, draws every primitive of
// the graphics kernel and writes the screen as a PNG.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/video.h"
#include "tools/gfxdemo/scene.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: gfxdemo vga|ega|mono OUT.png\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string kind = argv[1];
    int16_t code;
    platform::Adapter adapter;
    if (kind == "vga") {
        code = 32;
        adapter = platform::Adapter::vga;
    } else if (kind == "ega") {
        code = 16;
        adapter = platform::Adapter::ega;
    } else if (kind == "mono") {
        code = 0;
        adapter = platform::Adapter::hercules;
    } else {
        std::fprintf(stderr, "gfxdemo: unknown adapter '%s' (vga, ega or mono)\n", kind.c_str());
        return usage();
    }
    platform::machine_start(platform::machine_with(adapter));
    draw_demo_scene(code);
    std::string err;
    if (!platform::screenshot(argv[2], &err)) {
        std::fprintf(stderr, "gfxdemo: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
