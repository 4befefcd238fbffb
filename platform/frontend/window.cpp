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

#include "platform/charset/cp437.h"
#include "platform/clock.h"
#include "platform/frontend/frontend.h"
#include "platform/frontend/sdl_keys.h"
#include "platform/frontend/window_manager.h"
#include "platform/input/keyboard.h"
#include "platform/input/keys.h"
#include "platform/run/machine_exit.h"
#include "platform/run/program.h"
#include "platform/input/mouse_driver.h"
#include "platform/video/video.h"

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

// A host key as it went to the program, so that its release matches.
struct HeldKey {
    Scan sent;           // code 0: nothing sent
    bool taken = false;  // the frontend's own key: its release is not passed on either
};

}  // namespace

// The open window and what the frontend keeps of the host's keys and mouse.
struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0;
    SDL_Texture* sharp = nullptr;  // the picture at a whole factor, to be smoothed down
    int sharp_w = 0, sharp_h = 0;
    std::string title;
    uint32_t last_frame = 0;
    uint32_t changes_shown = 0;  // screen_changes() at the last frame
    DisplayState state_shown{};
    bool exposed = false;  // the window needs its picture again
    bool captured = false;
    uint8_t buttons_down = 0;   // mouse buttons the program sees held
    uint8_t capture_click = 0;  // the button whose click captured: its release is not passed on
    bool text_seen = false;     // the host has sent typed text: the layout is known
    // Full screen made by hand, where no window manager does it: the window
    // laid over the screen, and where it was before.
    bool filled_by_hand = false;
    SDL_Rect windowed{};
    std::array<HeldKey, SDL_NUM_SCANCODES> keys{};

    std::string text_of_key();
    void set_title();
    void capture_mouse();
    void release_mouse();
    void release_keys();
    void toggle_full_screen();
    void save_screenshot();
    bool host_key(SDL_Scancode s, uint16_t mod);
    void key_down(const SDL_KeyboardEvent& k);
    void key_up(const SDL_KeyboardEvent& k);
    void text_alone(const char* text);
    void mouse_button(const SDL_MouseButtonEvent& e);
    void present();
    void handle(const SDL_Event& e);
    void handle_pending();
    void on_poll();
};

namespace {

uint16_t key_word(uint8_t scan, uint8_t ch) { return static_cast<uint16_t>(scan << 8 | ch); }

void send_scan(Scan s, bool up) {
    if (s.extended) keyboard_send(scan::kPrefix);
    keyboard_send(static_cast<uint8_t>(up ? s.code | scan::kBreak : s.code));
}

}  // namespace

// The text the host typed with the key just pressed: it comes right behind
// the key. Taken off the queue so that it is not typed a second time.
std::string SdlWindow::text_of_key() {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 || next.type != SDL_TEXTINPUT)
        return "";
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    text_seen = true;
    return next.text.text;
}

void SdlWindow::set_title() {
    const std::string t = title + (captured ? kReleaseHint : kCaptureHint);
    SDL_SetWindowTitle(window, t.c_str());
}

void SdlWindow::capture_mouse() {
    if (captured) return;
    // Relative mode hides the host pointer and keeps it in the window.
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
        SDL_SetWindowGrab(window, SDL_TRUE);
        SDL_ShowCursor(SDL_DISABLE);
    }
    captured = true;
    set_title();
}

void SdlWindow::release_mouse() {
    if (!captured) return;
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_SetWindowGrab(window, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
    captured = false;
    capture_click = 0;
    // A button held as the mouse goes would stay held for the program.
    for (int b = 0; b < 3; ++b)
        if (buttons_down & (1 << b)) mouse_host_button(b, false);
    buttons_down = 0;
    set_title();
}

// The keys the program saw go down come up as the window loses the keyboard
// (Alt of an Alt+Tab, say), or they would stay down in the shift flags.
void SdlWindow::release_keys() {
    for (HeldKey& k : keys) {
        if (k.sent.code) send_scan(k.sent, true);
        k = HeldKey{};
    }
}

// Full screen is the window manager's to give. Without one, SDL would take
// the screen's size as the window's while the X server keeps the window as it
// was, so the picture would be laid out for a screen it does not have; the
// window is moved over the screen instead, and back again on the next press.
void SdlWindow::toggle_full_screen() {
    if (filled_by_hand) {
        SDL_SetWindowSize(window, windowed.w, windowed.h);
        SDL_SetWindowPosition(window, windowed.x, windowed.y);
        filled_by_hand = false;
    } else if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(window, 0);
    } else if (manager_does_full_screen(window)) {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_Rect screen;
        const int display = SDL_GetWindowDisplayIndex(window);
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) != 0) return;
        SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
        SDL_GetWindowSize(window, &windowed.w, &windowed.h);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
        SDL_RaiseWindow(window);
        filled_by_hand = true;
    }
    exposed = true;
}

// name-YYYYMMDD-HHMMSS.png in the working folder, numbered rather than
// written over an existing file. The name comes from the title's first part.
void SdlWindow::save_screenshot() {
    std::string name = title.substr(0, title.find(" - "));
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
        program_message("screenshot: cannot create " + where + ": " + std::strerror(errno));
        return;
    }
    ::close(fd);
    std::string why;
    if (!screenshot(path, &why)) {
        ::unlink(path.c_str());
        program_message("screenshot: " + why);
        return;
    }
    program_message("screenshot: " + where);
}

// The frontend's own keys. True when the key was one (it does not reach the program).
bool SdlWindow::host_key(SDL_Scancode s, uint16_t mod) {
    const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT, shift = mod & KMOD_SHIFT;
    if ((s == SDL_SCANCODE_F11 && !ctrl && !alt && !shift) || (s == SDL_SCANCODE_RETURN && alt && !ctrl)) {
        toggle_full_screen();
        return true;
    }
    if (s == SDL_SCANCODE_F10 && ctrl && captured) {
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

void SdlWindow::key_down(const SDL_KeyboardEvent& k) {
    const SDL_Scancode s = k.keysym.scancode;
    HeldKey& held = keys[s];
    if (held.taken) return;  // the repeat of a key the frontend took
    if (!k.repeat && host_key(s, k.keysym.mod)) {
        text_of_key();
        held = HeldKey{{}, true};
        return;
    }
    Scan code;
    if (s == SDL_SCANCODE_PRINTSCREEN)
        code = {scan::kSysRq};
    else if (s == SDL_SCANCODE_PAUSE) {
        // With Ctrl the pause key is Break; alone it is not stood in for.
        if (!(k.keysym.mod & KMOD_CTRL)) return;
        code = {scan::kScrollLock, true};
    } else
        code = scan_of(s);
    if (!code.code) return;  // a key the PC lacks: any text it typed arrives on its own
    const std::string text = text_of_key();
    // A letter goes as the key labelled with it, so that Ctrl and Alt with
    // the letter (and a program asking for its scan code) follow the labels.
    const SDL_Keycode sym = k.keysym.sym;
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z && sym >= SDLK_a && sym <= SDLK_z)
        code = scan_of_letter(static_cast<char>(sym));
    const KeyRoute route = key_route(s, sym, k.keysym.mod, !text.empty(), text_seen);
    if (route == KeyRoute::nothing) return;  // nor does its release
    held.sent = code;
    if (route == KeyRoute::scan) {
        send_scan(code, false);  // a held key repeats its make code, as a keyboard does
        return;
    }
    // The character is what the host's layout typed; the BIOS stores it in
    // place of its US character, as a DOS keyboard driver would.
    const std::string chars = utf8_to_cp437(text, Cp437Use::typed_text);
    keyboard_send_translated(code.code, chars.empty() ? 0 : key_word(code.code, static_cast<uint8_t>(chars[0])));
    for (size_t i = 1; i < chars.size(); ++i) {
        const auto c = static_cast<uint8_t>(chars[i]);
        keyboard_send_word(key_word(scan_for_char(c), c));
    }
}

void SdlWindow::key_up(const SDL_KeyboardEvent& k) {
    HeldKey& held = keys[k.keysym.scancode];
    if (held.sent.code) send_scan(held.sent, true);
    held = HeldKey{};
}

// Text with no key behind it: a composed character, an input method's.
void SdlWindow::text_alone(const char* text) {
    text_seen = true;
    for (const char ch : utf8_to_cp437(text, Cp437Use::typed_text)) {
        const auto c = static_cast<uint8_t>(ch);
        keyboard_send_word(key_word(scan_for_char(c), c));
    }
}

void SdlWindow::mouse_button(const SDL_MouseButtonEvent& e) {
    const int b = e.button == SDL_BUTTON_LEFT     ? 0
                  : e.button == SDL_BUTTON_RIGHT  ? 1
                  : e.button == SDL_BUTTON_MIDDLE ? 2
                                                  : -1;
    if (b < 0) return;
    const uint8_t bit = static_cast<uint8_t>(1 << b);
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    if (!captured) {
        // The pointer is the host's until a click takes it; that click is not the program's.
        if (down) {
            capture_mouse();
            capture_click = bit;
        }
        return;
    }
    if (!down && (capture_click & bit)) {
        capture_click &= static_cast<uint8_t>(~bit);
        return;
    }
    if (down == static_cast<bool>(buttons_down & bit)) return;
    buttons_down = down ? (buttons_down | bit) : (buttons_down & ~bit);
    mouse_host_button(b, down);
}

namespace {

// A whole factor is kept while its picture is at least this share (in
// percent) of the largest 4:3 frame the output holds.
constexpr int kWholeEnough = 80;

struct Placement {
    SDL_Rect dst;
    bool whole;  // a whole multiple of 640x480: every pixel the same size
};

// Where the 4:3 picture goes in an output of w x h pixels, centred: the
// largest whole multiple of 640x480 that fits, as long as it fills most of
// the output; otherwise (a 1366x768 screen would get 640x480) the largest
// 4:3 frame, drawn sharp but not by whole factors.
Placement picture_place(int w, int h) {
    const int fw = std::min(w, h * 4 / 3), fh = fw * 3 / 4;
    const int k = std::min(w / kViewW, h / kViewH);
    if (k >= 1 && kViewH * k * 100 >= fh * kWholeEnough) {
        const int pw = kViewW * k, ph = kViewH * k;
        return {{(w - pw) / 2, (h - ph) / 2, pw, ph}, true};
    }
    return {{(w - fw) / 2, (h - fh) / 2, fw, fh}, false};
}

}  // namespace

void SdlWindow::present() {
    const Image img = display_render();
    if (!texture || img.width != tex_w || img.height != tex_h) {
        if (texture) SDL_DestroyTexture(texture);
        texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, img.width, img.height);
        tex_w = img.width;
        tex_h = img.height;
    }
    if (texture) {
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        SDL_UpdateTexture(texture, nullptr, img.rgb.data(), img.width * 3);
    }
    int w = kViewW, h = kViewH;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    // Every adapter's picture fills the same 4:3 frame (350 and 348 lines are
    // stretched as a monitor would), letterboxed in the window.
    const Placement at = picture_place(w, h);
    const SDL_Rect dst = at.dst;
    // Not a whole factor: the picture goes by whole factors (each pixel a
    // block) to the size just above, then smoothly down, so that its pixels
    // stay sharp and alike save for a blurred edge.
    if (texture && !at.whole) {
        const int sw = img.width * ((dst.w + img.width - 1) / img.width);
        const int sh = img.height * ((dst.h + img.height - 1) / img.height);
        if (!sharp || sw != sharp_w || sh != sharp_h) {
            if (sharp) SDL_DestroyTexture(sharp);
            sharp = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            if (sharp) SDL_SetTextureScaleMode(sharp, SDL_ScaleModeLinear);
            sharp_w = sw;
            sharp_h = sh;
        }
    }
    const bool via_sharp = texture && !at.whole && sharp && SDL_SetRenderTarget(renderer, sharp) == 0;
    if (via_sharp) {
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture) SDL_RenderCopy(renderer, via_sharp ? sharp : texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    last_frame = SDL_GetTicks();
    changes_shown = screen_changes();
    state_shown = display_state();
    exposed = false;
}

void SdlWindow::handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: machine_exit(kExitWindowClosed, "the window was closed; the program ends here");
    case SDL_KEYDOWN: key_down(e.key); return;
    case SDL_KEYUP: key_up(e.key); return;
    case SDL_TEXTINPUT: text_alone(e.text.text); return;
    case SDL_MOUSEMOTION:
        // The driver's default ratio: 8 mickeys per 8 pixels across, 16 per 8 down.
        if (captured) mouse_host_move(e.motion.xrel, 2 * e.motion.yrel);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: mouse_button(e.button); return;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: exposed = true; return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            release_mouse();
            release_keys();
            return;
        default: return;
        }
    default: return;
    }
}

void SdlWindow::handle_pending() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
}

void SdlWindow::on_poll() {
    handle_pending();
    const bool waiting = program_waiting();
    const bool drawn = screen_changes() != changes_shown || display_state() != state_shown;
    // While the program draws, a frame now and then; once it waits, its last picture at once.
    if (exposed || (drawn && (waiting || SDL_GetTicks() - last_frame >= kFrameMs))) present();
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

namespace {
bool set(const char* v) { return v && *v; }

// The libraries below SDL's video drivers write their own complaints about
// the environment on stderr ("XDG_RUNTIME_DIR is invalid or not set"), ahead
// of the one line the program writes about what failed. They are kept off
// it while the video subsystem starts; SDL_GetError still says what failed.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

bool init_video_quietly() {
    const QuietStderr quiet;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// What a display that was named but could not be opened is called in a
// message: the X display, else the Wayland one.
std::string display_name() {
    if (const char* x = std::getenv("DISPLAY"); set(x)) return x;
    if (const char* w = std::getenv("WAYLAND_DISPLAY"); set(w)) return w;
    return "";
}
}  // namespace

bool display_usable(std::string* why) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // A driver the user named (a console's KMS, say) may need no X or Wayland.
    const bool chosen = set(driver) && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    if (!chosen && !set(std::getenv("DISPLAY")) && !set(std::getenv("WAYLAND_DISPLAY"))) {
        *why = "no display";
        return false;
    }
    // The program handles its stop signals itself (platform/run/stop_signals.h);
    // SDL would turn them into a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!init_video_quietly()) {
        const std::string name = display_name();
        *why = name.empty() ? "no display" : "cannot open display " + name;
        return false;
    }
    const char* current = SDL_GetCurrentVideoDriver();
    const bool visible = current && std::strcmp(current, "offscreen") != 0 && std::strcmp(current, "dummy") != 0;
    // SDL falls back on its offscreen driver when the display named cannot
    // be opened.
    if (!visible && !set(driver) && !display_name().empty())
        *why = "cannot open display " + display_name();
    else if (!visible)
        *why = std::string("SDL has only its ") + (current ? current : "null") + " video driver";
    // A usable display stays open for the window (which closes it): an X
    // server with no other client resets when its last client leaves, and
    // drops a connection that comes in meanwhile, so leaving and coming back
    // could lose the window.
    if (!visible) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return visible;
}

WindowFrontend::WindowFrontend(int scale) : scale_(scale) {}

WindowFrontend::~WindowFrontend() { close(); }

bool WindowFrontend::open(const std::string& title, std::string* err) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!init_video_quietly()) {
        *err = std::string("cannot open a window: ") + SDL_GetError() + " (use --headless without a display)";
        return false;
    }
    // The largest whole factor whose window fits the screen (with room for
    // a title bar); a --scale larger than that is reduced to it.
    int fits = 0;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        fits = std::clamp(std::min(usable.w / kViewW, (usable.h - 64) / kViewH), 1, 8);
    int scale = scale_ > 0 ? scale_ : std::max(fits, 1);
    if (fits > 0 && scale > fits) {
        program_message("--scale " + std::to_string(scale) + " is larger than the screen; " + std::to_string(fits) +
                        " is used");
        scale = fits;
    }
    win_ = std::make_unique<SdlWindow>();
    win_->title = title;
    const std::string shown = title + kCaptureHint;
    win_->window = SDL_CreateWindow(shown.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kViewW * scale,
                                    kViewH * scale, SDL_WINDOW_RESIZABLE);
    if (win_->window) win_->renderer = SDL_CreateRenderer(win_->window, -1, SDL_RENDERER_SOFTWARE);
    if (!win_->renderer) {
        *err = std::string("cannot open a window: ") + SDL_GetError();
        close();
        return false;
    }
    SDL_SetWindowMinimumSize(win_->window, kViewW, kViewH);
    SDL_StartTextInput();
    win_->present();
    poll_count_reset();
    keyboard_set_poll_hook([w = win_.get()] { w->on_poll(); });
    return true;
}

void WindowFrontend::close() {
    if (!win_) return;
    keyboard_set_poll_hook(nullptr);
    if (win_->sharp) SDL_DestroyTexture(win_->sharp);
    if (win_->texture) SDL_DestroyTexture(win_->texture);
    if (win_->renderer) SDL_DestroyRenderer(win_->renderer);
    if (win_->window) SDL_DestroyWindow(win_->window);
    win_.reset();
    // The display itself stays open until the program ends: the emulator
    // that runs SETUP.EXE opens its window next, and an X server whose last
    // client has left resets and drops a new connection meanwhile.
}

}  // namespace platform
