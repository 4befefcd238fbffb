#include "platform/frontend/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/frontend/frontend.h"
#include "platform/input/keyboard.h"
#include "platform/input/keys.h"
#include "platform/input/machine_exit.h"
#include "platform/input/mouse_driver.h"
#include "platform/video.h"

namespace platform {
namespace {

constexpr int kViewW = 640, kViewH = 480;
constexpr uint32_t kFrameMs = 33;        // at most this often while the screen changes
constexpr uint32_t kRefreshMs = 1000;    // and now and then anyway (palette, start address)
constexpr int kSleepMs = 20;             // one wait for host events while the program waits

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0;
    uint32_t last_frame = 0;
    uint32_t changes_shown = 0;  // screen_changes() at the last frame
};

Window g_win;

struct Scan {
    uint8_t code = 0;
    bool extended = false;
};

// Host key positions to the PC keyboard's scan code set 1.
Scan scan_of(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
        static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {kLetters[s - SDL_SCANCODE_A]};
    }
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return {static_cast<uint8_t>(0x02 + (s - SDL_SCANCODE_1))};
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return {static_cast<uint8_t>(scan::kF1 + (s - SDL_SCANCODE_F1))};
    switch (s) {
    case SDL_SCANCODE_RETURN: return {scan::kEnter};
    case SDL_SCANCODE_ESCAPE: return {scan::kEsc};
    case SDL_SCANCODE_BACKSPACE: return {scan::kBackspace};
    case SDL_SCANCODE_TAB: return {scan::kTab};
    case SDL_SCANCODE_SPACE: return {scan::kSpace};
    case SDL_SCANCODE_MINUS: return {0x0C};
    case SDL_SCANCODE_EQUALS: return {0x0D};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B};
    case SDL_SCANCODE_BACKSLASH: return {0x2B};
    case SDL_SCANCODE_SEMICOLON: return {0x27};
    case SDL_SCANCODE_APOSTROPHE: return {0x28};
    case SDL_SCANCODE_GRAVE: return {0x29};
    case SDL_SCANCODE_COMMA: return {0x33};
    case SDL_SCANCODE_PERIOD: return {0x34};
    case SDL_SCANCODE_SLASH: return {0x35};
    case SDL_SCANCODE_CAPSLOCK: return {scan::kCapsLock};
    case SDL_SCANCODE_F11: return {scan::kF11};
    case SDL_SCANCODE_F12: return {scan::kF12};
    case SDL_SCANCODE_SCROLLLOCK: return {scan::kScrollLock};
    case SDL_SCANCODE_SYSREQ: return {scan::kSysRq};
    case SDL_SCANCODE_INSERT: return {scan::kIns, true};
    case SDL_SCANCODE_HOME: return {scan::kHome, true};
    case SDL_SCANCODE_PAGEUP: return {scan::kPgUp, true};
    case SDL_SCANCODE_DELETE: return {scan::kDel, true};
    case SDL_SCANCODE_END: return {scan::kEnd, true};
    case SDL_SCANCODE_PAGEDOWN: return {scan::kPgDn, true};
    case SDL_SCANCODE_RIGHT: return {scan::kRight, true};
    case SDL_SCANCODE_LEFT: return {scan::kLeft, true};
    case SDL_SCANCODE_DOWN: return {scan::kDown, true};
    case SDL_SCANCODE_UP: return {scan::kUp, true};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {scan::kNumLock};
    case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x37};
    case SDL_SCANCODE_KP_MINUS: return {0x4A};
    case SDL_SCANCODE_KP_PLUS: return {0x4E};
    case SDL_SCANCODE_KP_ENTER: return {scan::kEnter, true};
    case SDL_SCANCODE_KP_1: return {scan::kEnd};
    case SDL_SCANCODE_KP_2: return {scan::kDown};
    case SDL_SCANCODE_KP_3: return {scan::kPgDn};
    case SDL_SCANCODE_KP_4: return {scan::kLeft};
    case SDL_SCANCODE_KP_5: return {0x4C};
    case SDL_SCANCODE_KP_6: return {scan::kRight};
    case SDL_SCANCODE_KP_7: return {scan::kHome};
    case SDL_SCANCODE_KP_8: return {scan::kUp};
    case SDL_SCANCODE_KP_9: return {scan::kPgUp};
    case SDL_SCANCODE_KP_0: return {scan::kIns};
    case SDL_SCANCODE_KP_PERIOD: return {scan::kDel};
    case SDL_SCANCODE_LCTRL: return {scan::kCtrl};
    case SDL_SCANCODE_RCTRL: return {scan::kCtrl, true};
    case SDL_SCANCODE_LSHIFT: return {scan::kLeftShift};
    case SDL_SCANCODE_RSHIFT: return {scan::kRightShift};
    case SDL_SCANCODE_LALT: return {scan::kAlt};
    case SDL_SCANCODE_RALT: return {scan::kAlt, true};
    default: return {};
    }
}

void send_scan(Scan s, bool up) {
    if (s.extended) keyboard_send(scan::kPrefix);
    keyboard_send(static_cast<uint8_t>(up ? s.code | scan::kBreak : s.code));
}

void key_event(const SDL_KeyboardEvent& k) {
    const bool up = k.type == SDL_KEYUP;
    const SDL_Scancode s = k.keysym.scancode;
    // With Alt the print-screen key is SysRq; with Ctrl the pause key is Break.
    if (s == SDL_SCANCODE_PRINTSCREEN) {
        if (k.keysym.mod & KMOD_ALT) send_scan({scan::kSysRq}, up);
        return;
    }
    if (s == SDL_SCANCODE_PAUSE) {
        if (k.keysym.mod & KMOD_CTRL) send_scan({scan::kScrollLock, true}, up);
        return;
    }
    const Scan code = scan_of(s);
    if (code.code) send_scan(code, up);  // a held key repeats its make code, as a keyboard does
}

void present() {
    const Image img = display_render();
    if (!g_win.texture || img.width != g_win.tex_w || img.height != g_win.tex_h) {
        if (g_win.texture) SDL_DestroyTexture(g_win.texture);
        g_win.texture = SDL_CreateTexture(g_win.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                          img.width, img.height);
        g_win.tex_w = img.width;
        g_win.tex_h = img.height;
    }
    if (g_win.texture) SDL_UpdateTexture(g_win.texture, nullptr, img.rgb.data(), img.width * 3);
    SDL_SetRenderDrawColor(g_win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_win.renderer);
    if (g_win.texture) SDL_RenderCopy(g_win.renderer, g_win.texture, nullptr, nullptr);
    SDL_RenderPresent(g_win.renderer);
    g_win.last_frame = SDL_GetTicks();
    g_win.changes_shown = screen_changes();
}

void handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: machine_exit(kExitWindowClosed, "window: closed; the program ends here");
    case SDL_KEYDOWN:
    case SDL_KEYUP: key_event(e.key); return;
    case SDL_MOUSEMOTION:
        // The driver's default ratio: 8 mickeys per 8 pixels across, 16 per 8 down.
        mouse_host_move(e.motion.xrel, 2 * e.motion.yrel);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
        if (b >= 0) mouse_host_button(b, e.type == SDL_MOUSEBUTTONDOWN);
        return;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) present();
        return;
    default: return;
    }
}

void on_poll() {
    const uint32_t since = SDL_GetTicks() - g_win.last_frame;
    if ((screen_changes() != g_win.changes_shown && since >= kFrameMs) || since >= kRefreshMs) present();
    const bool waiting = program_waiting();
    SDL_Event e;
    // Waiting for a key: sleep until the host has an event or a while has passed.
    if (waiting && SDL_WaitEventTimeout(&e, kSleepMs)) handle(e);
    while (SDL_PollEvent(&e)) handle(e);
}

bool set(const char* v) { return v && *v; }

}  // namespace

bool display_usable(std::string* why) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // A driver the user named (a console's KMS, say) may need no X or Wayland.
    const bool chosen = set(driver) && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    if (!chosen && !set(std::getenv("DISPLAY")) && !set(std::getenv("WAYLAND_DISPLAY"))) {
        *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    const char* current = SDL_GetCurrentVideoDriver();
    const bool visible = current && std::strcmp(current, "offscreen") != 0 && std::strcmp(current, "dummy") != 0;
    if (!visible) *why = std::string("SDL has only its ") + (current ? current : "null") + " video driver";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return visible;
}

bool window_start(const std::string& title, int scale, std::string* err) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *err = std::string("cannot open a window: ") + SDL_GetError() + " (use --headless without a display)";
        return false;
    }
    SDL_Rect usable;
    if (scale <= 0) {
        scale = 1;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            scale = std::clamp(std::min(usable.w / kViewW, (usable.h - 64) / kViewH), 1, 8);
    }
    g_win = Window{};
    g_win.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kViewW * scale,
                                    kViewH * scale, SDL_WINDOW_RESIZABLE);
    if (g_win.window) g_win.renderer = SDL_CreateRenderer(g_win.window, -1, SDL_RENDERER_SOFTWARE);
    if (!g_win.renderer) {
        *err = std::string("cannot open a window: ") + SDL_GetError();
        window_end();
        return false;
    }
    // Every adapter's picture fills the same 4:3 frame, letterboxed in a resized window.
    SDL_RenderSetLogicalSize(g_win.renderer, kViewW, kViewH);
    present();
    poll_count_reset();
    keyboard_set_poll_hook(on_poll);
    return true;
}

void window_end() {
    keyboard_set_poll_hook(nullptr);
    if (g_win.texture) SDL_DestroyTexture(g_win.texture);
    if (g_win.renderer) SDL_DestroyRenderer(g_win.renderer);
    if (g_win.window) SDL_DestroyWindow(g_win.window);
    g_win = Window{};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

}  // namespace platform
