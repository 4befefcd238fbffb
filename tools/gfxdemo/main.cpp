// gfxdemo: brings graphics up on a simulated adapter, draws every primitive of
// the graphics kernel and writes the screen as a PNG.
#include <cstdio>
#include <string>

#include "platform/cli/cli.h"
#include "platform/machine.h"
#include "platform/video/video.h"
#include "tools/gfxdemo/scene.h"

int main(int argc, char** argv) {
    CLI::App app{"Draws every primitive of the graphics kernel on a simulated adapter and writes the screen as a PNG.",
                 "gfxdemo"};
    std::string kind, out;
    app.add_option("ADAPTER", kind, "the adapter: vga, ega or mono (Hercules)")
        ->required()
        ->check(CLI::IsMember({"vga", "ega", "mono"}));
    app.add_option("OUT", out, "the PNG file to write")->required()->type_name("FILE");
    if (const int status = platform::cli_parse(app, argc, argv); status >= 0) return status;

    // IsMember above lets only the adapters' names through.
    const platform::Adapter adapter = platform::adapter_from_name(kind).value_or(platform::Adapter::hercules);
    // The graphics kernel's driver code for each adapter.
    const int16_t code = adapter == platform::Adapter::vga ? 32 : adapter == platform::Adapter::ega ? 16 : 0;
    platform::machine_start(platform::machine_with(adapter));
    draw_demo_scene(code);
    std::string err;
    if (!platform::screenshot(out, &err)) {
        std::fprintf(stderr, "gfxdemo: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
