#include "platform/frontend/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/clock.h"
#include "platform/frontend/frontend.h"
#include "platform/input/keyboard.h"
#include "platform/input/keys.h"
#include "platform/run/machine_exit.h"
#include "platform/input/mouse_driver.h"
#include "platform/video.h"

namespace platform {
namespace {

constexpr int kViewW = 640, kViewH = 480;
constexpr uint32_t kFrameMs = 33;  // at most this often while the program draws
constexpr char kCaptureHint[] = " - click to capture the mouse";
constexpr char kReleaseHint[] = " - Ctrl+F10 releases the mouse";

// What the picture depends on besides the video memory (whose changes the
// keyboard's poll counts): a change of mode, palette or start address is
// drawing too.
using DisplayState = std::array<uint8_t, 26>;

DisplayState display_state() {
    DisplayState s{};
    size_t i = 0;
    s[i++] = static_cast<uint8_t>(video_adapter());
    s[i++] = video_mode();
    s[i++] = vga_crtc(crtc::kStartHigh);
    s[i++] = vga_crtc(crtc::kStartLow);
    for (uint8_t p = 0; p <= 16; ++p) s[i++] = vga_palette(p);
    s[i++] = herc_mode_control();
    s[i++] = herc_config();
    for (const uint8_t r : {uint8_t{1}, uint8_t{6}, uint8_t{9}}) s[i++] = herc_crtc(r);
    return s;
}

struct Scan {
    uint8_t code = 0;
    bool extended = false;
};

// A host key as it went to the program, so that its release matches.
struct HeldKey {
    Scan sent;           // code 0: nothing sent
    bool taken = false;  // the frontend's own key: its release is not passed on either
};

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0;
    std::string title;
    uint32_t last_frame = 0;
    uint32_t changes_shown = 0;  // screen_changes() at the last frame
    DisplayState state_shown{};
    bool exposed = false;  // the window needs its picture again
    bool captured = false;
    uint8_t buttons_down = 0;     // mouse buttons the program sees held
    uint8_t capture_click = 0;    // the button whose click captured: its release is not passed on
    bool text_seen = false;       // the host has sent typed text: the layout is known
    std::array<HeldKey, SDL_NUM_SCANCODES> keys{};
};

Window g_win;

constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                  0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Host key positions to the PC keyboard's scan code set 1.
Scan scan_of(SDL_Scancode s) {
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return {kLetters[s - SDL_SCANCODE_A]};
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
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return {0x2B};
    case SDL_SCANCODE_SEMICOLON: return {0x27};
    case SDL_SCANCODE_APOSTROPHE: return {0x28};
    case SDL_SCANCODE_GRAVE: return {0x29};
    case SDL_SCANCODE_COMMA: return {0x33};
    case SDL_SCANCODE_PERIOD: return {0x34};
    case SDL_SCANCODE_SLASH: return {0x35};
    case SDL_SCANCODE_NONUSBACKSLASH: return {0x56};  // the extra key of European keyboards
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

// The keys that type characters; which character is the user's layout's.
bool character_key(SDL_Scancode s) {
    return (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_0) || s == SDL_SCANCODE_SPACE ||
           (s >= SDL_SCANCODE_MINUS && s <= SDL_SCANCODE_SLASH) || s == SDL_SCANCODE_NONUSBACKSLASH;
}

// The PC's character set (code page 437) above 7Fh, for typed text.
constexpr char32_t kCp437High[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// The characters of UTF-8 text in code page 437; those it lacks are left out.
std::vector<uint8_t> pc_characters(const char* text) {
    std::vector<uint8_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        char32_t c = *p;
        if ((c >= 0x80 && c < 0xC0) || c >= 0xF8) {  // not the start of a character
            ++p;
            continue;
        }
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        ++p;
        for (; more > 0 && (*p & 0xC0) == 0x80; --more, ++p) c = c << 6 | (*p & 0x3F);
        if (more) continue;  // cut short: not a character
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<uint8_t>(c));
            continue;
        }
        for (int i = 0; i < 128; ++i)
            if (kCp437High[i] == c) out.push_back(static_cast<uint8_t>(0x80 + i));
    }
    return out;
}

uint16_t key_word(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }

// The scan code a character stands under in the buffer when no key of its own
// brought it: its US key where it has one (a program may test a letter's scan code).
uint8_t scan_for_char(uint8_t ch) {
    if (ch >= 0x80) return 0;
    const auto k = key_for_char(static_cast<char>(ch));
    return k ? k->scan : 0;
}

void send_scan(Scan s, bool up) {
    if (s.extended) keyboard_send(scan::kPrefix);
    keyboard_send(static_cast<uint8_t>(up ? s.code | scan::kBreak : s.code));
}

// The text the host typed with the key just pressed: it comes right behind
// the key. Taken off the queue so that it is not typed a second time.
std::string text_of_key() {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 || next.type != SDL_TEXTINPUT)
        return "";
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    g_win.text_seen = true;
    return next.text.text;
}

void set_title() {
    const std::string t = g_win.title + (g_win.captured ? kReleaseHint : kCaptureHint);
    SDL_SetWindowTitle(g_win.window, t.c_str());
}

void capture_mouse() {
    if (g_win.captured) return;
    // Relative mode hides the host pointer and keeps it in the window.
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
        SDL_SetWindowGrab(g_win.window, SDL_TRUE);
        SDL_ShowCursor(SDL_DISABLE);
    }
    g_win.captured = true;
    set_title();
}

void release_mouse() {
    if (!g_win.captured) return;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_SetWindowGrab(g_win.window, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
    g_win.captured = false;
    g_win.capture_click = 0;
    // A button held as the mouse goes would stay held for the program.
    for (int b = 0; b < 3; ++b)
        if (g_win.buttons_down & (1 << b)) mouse_host_button(b, false);
    g_win.buttons_down = 0;
    set_title();
}

// The keys the program saw go down come up as the window loses the keyboard
// (Alt of an Alt+Tab, say), or they would stay down in the shift flags.
void release_keys() {
    for (HeldKey& k : g_win.keys) {
        if (k.sent.code) send_scan(k.sent, true);
        k = HeldKey{};
    }
}

void toggle_full_screen() {
    const bool full = SDL_GetWindowFlags(g_win.window) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(g_win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    g_win.exposed = true;
}

// name-YYYYMMDD-HHMMSS.png in the working folder, numbered rather than
// written over an existing file. The name comes from the title's first part.
void save_screenshot() {
    std::string name = g_win.title.substr(0, g_win.title.find(" - "));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    if (name.empty()) name = "screen";
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string path;
    int fd = -1;
    for (int n = 1; n < 1000 && fd < 0; ++n) {
        path = name + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    std::error_code ec;
    const std::string where = (std::filesystem::current_path(ec) / path).string();
    if (fd < 0) {
        std::fprintf(stderr, "screenshot: cannot create %s: %s\n", where.c_str(), std::strerror(errno));
        return;
    }
    ::close(fd);
    std::string why;
    if (!screenshot(path, &why)) {
        ::unlink(path.c_str());
        std::fprintf(stderr, "screenshot: %s\n", why.c_str());
        return;
    }
    std::fprintf(stderr, "screenshot: %s\n", where.c_str());
}

// The frontend's own keys. True when the key was one (it does not reach the program).
bool host_key(SDL_Scancode s, uint16_t mod) {
    const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT, shift = mod & KMOD_SHIFT;
    if ((s == SDL_SCANCODE_F11 && !ctrl && !alt && !shift) || (s == SDL_SCANCODE_RETURN && alt && !ctrl)) {
        toggle_full_screen();
        return true;
    }
    if (s == SDL_SCANCODE_F10 && ctrl && g_win.captured) {
        release_mouse();
        return true;
    }
    // With Alt the print-screen key is SysRq, which goes to the program.
    if (s == SDL_SCANCODE_PRINTSCREEN && !alt) {
        save_screenshot();
        return true;
    }
    return false;
}

void key_down(const SDL_KeyboardEvent& k) {
    const SDL_Scancode s = k.keysym.scancode;
    HeldKey& held = g_win.keys[s];
    if (held.taken) return;  // the repeat of a key the frontend took
    if (!k.repeat && host_key(s, k.keysym.mod)) {
        text_of_key();
        held = HeldKey{{}, true};
        return;
    }
    Scan code;
    if (s == SDL_SCANCODE_PRINTSCREEN) code = {scan::kSysRq};
    else if (s == SDL_SCANCODE_PAUSE) {
        // With Ctrl the pause key is Break; alone it is not stood in for.
        if (!(k.keysym.mod & KMOD_CTRL)) return;
        code = {scan::kScrollLock, true};
    } else code = scan_of(s);
    if (!code.code) return;  // a key the PC lacks: any text it typed arrives on its own
    const std::string text = text_of_key();
    // A letter goes as the key labelled with it, so that Ctrl and Alt with
    // the letter (and a program asking for its scan code) follow the labels.
    const SDL_Keycode sym = k.keysym.sym;
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z && sym >= SDLK_a && sym <= SDLK_z) code = {kLetters[sym - SDLK_a]};
    held.sent = code;
    const uint16_t mod = k.keysym.mod;
    if (!character_key(s) || (mod & (KMOD_CTRL | KMOD_LALT))) {
        send_scan(code, false);  // a held key repeats its make code, as a keyboard does
        return;
    }
    // The character is what the host's layout typed; the BIOS stores it in
    // place of its US character, as a DOS keyboard driver would.
    const std::vector<uint8_t> chars = pc_characters(text.c_str());
    if (!text.empty()) {
        keyboard_send_translated(code.code, chars.empty() ? 0 : key_word(code.code, chars[0]));
        for (size_t i = 1; i < chars.size(); ++i) keyboard_send_word(key_word(scan_for_char(chars[i]), chars[i]));
    } else if ((mod & (KMOD_RALT | KMOD_MODE)) || !g_win.text_seen) {
        // AltGr with a key it gives nothing to works as Alt. Before the host
        // has typed any text, perhaps it never will: the US layout then.
        send_scan(code, false);
    } else {
        keyboard_send_translated(code.code, 0);  // a dead key: its accent comes with the next key
    }
}

void key_up(const SDL_KeyboardEvent& k) {
    HeldKey& held = g_win.keys[k.keysym.scancode];
    if (held.sent.code) send_scan(held.sent, true);
    held = HeldKey{};
}

// Text with no key behind it: a composed character, an input method's.
void text_alone(const char* text) {
    g_win.text_seen = true;
    for (uint8_t c : pc_characters(text)) keyboard_send_word(key_word(scan_for_char(c), c));
}

void mouse_button(const SDL_MouseButtonEvent& e) {
    const int b = e.button == SDL_BUTTON_LEFT ? 0 : e.button == SDL_BUTTON_RIGHT ? 1 : e.button == SDL_BUTTON_MIDDLE ? 2 : -1;
    if (b < 0) return;
    const uint8_t bit = static_cast<uint8_t>(1 << b);
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    if (!g_win.captured) {
        // The pointer is the host's until a click takes it; that click is not the program's.
        if (down) {
            capture_mouse();
            g_win.capture_click = bit;
        }
        return;
    }
    if (!down && (g_win.capture_click & bit)) {
        g_win.capture_click &= static_cast<uint8_t>(~bit);
        return;
    }
    if (down == static_cast<bool>(g_win.buttons_down & bit)) return;
    g_win.buttons_down = down ? (g_win.buttons_down | bit) : (g_win.buttons_down & ~bit);
    mouse_host_button(b, down);
}

// Where the 4:3 picture goes in an output of w x h pixels: the largest whole
// multiple of 640x480 that fits, centred; a smaller output gets the picture
// shrunk to fit, aspect kept.
SDL_Rect picture_rect(int w, int h) {
    const int k = std::min(w / kViewW, h / kViewH);
    int pw = kViewW * k, ph = kViewH * k;
    if (k < 1) {
        pw = std::min(w, h * 4 / 3);
        ph = pw * 3 / 4;
    }
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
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
    int w = kViewW, h = kViewH;
    SDL_GetRendererOutputSize(g_win.renderer, &w, &h);
    // Every adapter's picture fills the same 4:3 frame (350 and 348 lines are
    // stretched as a monitor would), letterboxed in the window.
    const SDL_Rect dst = picture_rect(w, h);
    SDL_SetRenderDrawColor(g_win.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_win.renderer);
    if (g_win.texture) SDL_RenderCopy(g_win.renderer, g_win.texture, nullptr, &dst);
    SDL_RenderPresent(g_win.renderer);
    g_win.last_frame = SDL_GetTicks();
    g_win.changes_shown = screen_changes();
    g_win.state_shown = display_state();
    g_win.exposed = false;
}

void handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: machine_exit(kExitWindowClosed, "window: closed; the program ends here");
    case SDL_KEYDOWN: key_down(e.key); return;
    case SDL_KEYUP: key_up(e.key); return;
    case SDL_TEXTINPUT: text_alone(e.text.text); return;
    case SDL_MOUSEMOTION:
        // The driver's default ratio: 8 mickeys per 8 pixels across, 16 per 8 down.
        if (g_win.captured) mouse_host_move(e.motion.xrel, 2 * e.motion.yrel);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: mouse_button(e.button); return;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: g_win.exposed = true; return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            release_mouse();
            release_keys();
            return;
        default: return;
        }
    default: return;
    }
}

void handle_pending() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
}

void on_poll() {
    handle_pending();
    const bool waiting = program_waiting();
    const bool drawn = screen_changes() != g_win.changes_shown || display_state() != g_win.state_shown;
    // While the program draws, a frame now and then; once it waits, its last picture at once.
    if (g_win.exposed || (drawn && (waiting || SDL_GetTicks() - g_win.last_frame >= kFrameMs))) present();
    if (!waiting) return;
    // Waiting for a key: sleep until the host has an event or the next timer
    // tick is due (the program sees time in ticks only).
    const int ms = static_cast<int>((clock_us_to_next_tick() + 999) / 1000);
    SDL_Event e;
    if (ms > 0 && SDL_WaitEventTimeout(&e, ms)) {
        handle(e);
        handle_pending();
    }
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
    g_win.title = title;
    const std::string shown = title + kCaptureHint;
    g_win.window = SDL_CreateWindow(shown.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kViewW * scale,
                                    kViewH * scale, SDL_WINDOW_RESIZABLE);
    if (g_win.window) g_win.renderer = SDL_CreateRenderer(g_win.window, -1, SDL_RENDERER_SOFTWARE);
    if (!g_win.renderer) {
        *err = std::string("cannot open a window: ") + SDL_GetError();
        window_end();
        return false;
    }
    SDL_SetWindowMinimumSize(g_win.window, kViewW, kViewH);
    SDL_StartTextInput();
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
