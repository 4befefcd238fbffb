// keydemo: a small graphics program on the keyboard and mouse services, for
// trying the frontends by hand and for their end-to-end tests. It shows each
// key code it reads (on the screen and as "key N" on stdout), reports the
// hooked Ctrl+Alt+Del and Ctrl+Alt+SysRq, restarts the machine on "r" and
// ends on Esc.
//
//   keydemo [--headless] [--keys FILE] [--screenshot PATH] [--video vga|ega|mono] DISK
//
// DISK is the folder of the distribution disk (its fonts are in DOS\BIN).
#include <cstdio>
#include <memory>
#include <string>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "lib/text/text.h"
#include "platform/backends/backends.h"
#include "platform/cli/cli.h"
#include "platform/dos/dos.h"
#include "platform/frontend/frontend.h"

namespace {

constexpr uint16_t kText = 15 | (1 << 8) | TEXT_OPAQUE;
constexpr uint16_t kNote = 14 | (1 << 8) | TEXT_OPAQUE;

void say(int16_t y, const char* text, uint16_t attr) { cput_8x16(4, y, text, attr); }

int16_t mode_code(platform::Adapter a) {
    return a == platform::Adapter::hercules ? GMODE_MONO : a == platform::Adapter::ega ? GMODE_EGA : GMODE_VGA;
}

}  // namespace

void wait_key() {
    if (ckbd_flag & CKBD_RESET) {
        ckbd_flag &= ~CKBD_RESET;
        std::printf("request reset\n");
        std::fflush(stdout);
        say(150, "Ctrl+Alt+Del was pressed", kNote);
    }
    if (ckbd_flag & CKBD_SYSRQ) {
        ckbd_flag &= ~CKBD_SYSRQ;
        std::printf("request sysrq\n");
        std::fflush(stdout);
        say(170, "Ctrl+Alt+SysRq was pressed", kNote);
    }
}

int getkey() { return _getkey(); }

int main(int argc, char** argv) {
    CLI::App app{"Types keys into the demo's key screen.", "keydemo"};
    platform::add_host_options(app);
    std::string disk;
    app.add_option("DISK", disk, "the demo disk folder")->required();
    if (const int status = platform::cli_parse(app, argc, argv); status >= 0) return status;
    platform::HostOptions opts;
    std::string err;
    if (!platform::host_options_from(app, &opts, &err)) return platform::cli_usage_error("keydemo", err);
    platform::HostMachine machine;
    machine.machine = platform::machine_with(opts.video);
    machine.screen = opts;
    machine.frontends = &platform::frontend_factory();
    const std::unique_ptr<platform::HostRun> run = platform::host_machine_start(machine, &err);
    if (!run) {
        std::fprintf(stderr, "keydemo: %s\n", err.c_str());
        return 1;
    }
    if (!platform::dos_map_drive('A', disk.c_str(), &err)) {
        std::fprintf(stderr, "keydemo: %s\n", err.c_str());
        return 1;
    }
    if (!run->frontend_start("keydemo", &err)) {
        std::fprintf(stderr, "keydemo: %s\n", err.c_str());
        return 1;
    }
    ckbdint_init();
    cgmode_init(mode_code(opts.video));
    if (font_init("A:\\DOS\\BIN\\") != 0) {
        cgmode_end();
        ckbdint_end();
        run->frontend_end();
        std::fprintf(stderr, "keydemo: the fonts on %s cannot be loaded\n", disk.c_str());
        return 1;
    }
    mouse_reset();
    setcolor(1);
    setfillstyle(1);
    fill_graph(0, 0, gx_max, gy_max);
    cput_16x18(4, 20, "KEY DEMO", 15 | (1 << 8));
    say(60, "Press keys, click or move the mouse. Esc ends, r restarts.", kText);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const int key = getkey();
        std::printf("key %d\n", key);
        std::fflush(stdout);
        char line[40];
        std::snprintf(line, sizeof line, "Last key code: %5d", key);
        say(100, line, kText);
        if (key == KEY_ESC) break;
        if (key == 'r') reset_system();
    }
    font_end();
    const bool screenshot_written = run->frontend_end();
    cgmode_end();
    ckbdint_end();
    return screenshot_written ? 0 : 1;
}
