/*
 * Emulates the display adapter. video_start picks either an EGA/VGA device with four 64 KiB planes
 * and latches, or a Hercules card whose memory is ordinary real memory, and attaches that device
 * to the port bus. CPU accesses in the A0000h-BFFFFh window go through the VGA read and write
 * modes. The BIOS int 10h handler sets modes and palette directly in the device state rather than
 * through ports. display_render turns the state into an RGB image, and leave_graphics_if keeps a
 * copy before a mode change can end graphics, so last_graphics_picture can still return it.
 */
#include "platform/video.h"

#include <algorithm>
#include <array>

#include "platform/cpu.h"
#include "platform/memory.h"
#include "platform/ports/ports.h"

namespace platform {
namespace {

// Loaded by reset_registers; the entry at attr::kPaletteSize is where the overscan colour goes.
constexpr std::array<uint8_t, 17> kDefaultPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                                     0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};

// Input status: display disabled (bit 0) and vertical retrace (bit 3) on the
// EGA/VGA, vertical retrace in bit 7 on the Hercules card.
constexpr uint8_t kVgaRetrace = 0x09, kHercRetrace = 0x80;

// A plane's bit as a whole byte: what set/reset and write mode 2 put in.
constexpr uint8_t spread(bool bit) { return bit ? 0xFF : 0x00; }

// EGA/VGA: sequencer, graphics controller, CRT controller, attribute
// controller and input status; plus the planes and the latches they steer.
class VgaDevice : public PortDevice {
public:
    // Four planes of 64 KiB, addressed by the offset vga_offset gives; read_pixel and
    // render_planar read them directly.
    std::array<std::array<uint8_t, 0x10000>, 4> planes{};
    // Filled from all four planes by every cpu_read; write mode 1 and the logical functions in
    // cpu_write use what the last read left.
    std::array<uint8_t, 4> latch{};
    std::array<uint8_t, 5> seq{};
    std::array<uint8_t, 9> gc{};
    std::array<uint8_t, 25> crtc{};
    std::array<uint8_t, 17> palette = kDefaultPalette;
    uint8_t seq_index = 0, gc_index = 0, crtc_index = 0, attr_index = 0;
    // Attribute port flip-flop: false means the next write to kAttrPort is an index, true a data
    // byte; an input status read sets it back to index.
    bool attr_data_next = false;
    // Last input status value, toggled on every read.
    uint8_t retrace = 0;

    // After this, the map mask and colour don't-care enable all planes and the bit mask passes
    // every bit, so a write in write mode 0 reaches every plane unchanged. The planes themselves
    // are not cleared here.
    void reset_registers() {
        seq.fill(0);
        seq[seq::kMapMask] = kAllPlanes;
        gc.fill(0);
        gc[gc::kColorDontCare] = kAllPlanes;
        gc[gc::kBitMask] = 0xFF;
        crtc.fill(0);
        latch.fill(0);
        palette = kDefaultPalette;
        seq_index = gc_index = crtc_index = attr_index = 0;
        attr_data_next = false;
    }

    uint8_t in(uint16_t port) override {
        switch (port) {
        case kSeqIndex: return seq_index;
        // Index registers take any byte; reading data at an index past the array gives FFh, and a
        // write there is dropped.
        case kSeqData: return seq_index < seq.size() ? seq[seq_index] : 0xFF;
        case kGcIndex: return gc_index;
        case kGcData: return gc_index < gc.size() ? gc[gc_index] : 0xFF;
        case kCrtcIndex: return crtc_index;
        case kCrtcData: return crtc_index < crtc.size() ? crtc[crtc_index] : 0xFF;
        case kInputStatus:
            // Reading the status resets the attribute flip-flop; retrace toggles
            // so that wait loops on either edge finish.
            attr_data_next = false;
            // Successive reads alternate between 09h and 00h.
            retrace ^= kVgaRetrace;
            return retrace;
        default: return 0xFF;
        }
    }

    void out(uint16_t port, uint8_t v) override {
        switch (port) {
        case kAttrPort:
            // Each write flips between index and data. A data byte for an index that is neither in
            // the palette nor the overscan register has no effect, but it still advances the
            // flip-flop.
            if (!attr_data_next) {
                attr_index = attr::index(v);
            } else if (attr_index < attr::kPaletteSize) {
                palette[attr_index] = attr::colour(v);
            } else if (attr_index == attr::kOverscan) {
                palette[attr::kPaletteSize] = attr::colour(v);
            }
            attr_data_next = !attr_data_next;
            break;
        case kSeqIndex: seq_index = v; break;
        case kSeqData: if (seq_index < seq.size()) seq[seq_index] = v; break;
        case kGcIndex: gc_index = v; break;
        case kGcData: if (gc_index < gc.size()) gc[gc_index] = v; break;
        case kCrtcIndex: crtc_index = v; break;
        case kCrtcData: if (crtc_index < crtc.size()) crtc[crtc_index] = v; break;
        default: break;
        }
    }

    // Every read loads all four latches first, whatever the read mode.
    uint8_t cpu_read(uint16_t o) {
        for (int p = 0; p < 4; ++p) latch[p] = planes[p][o];
        // Example for read mode 1: with compare colour 0101b and don't-care 1111b, result bit 7 is
        // 1 only if planes 0 and 2 have bit 7 set and planes 1 and 3 have it clear.
        if (gc::read_mode(gc[gc::kMode]) == 1) {
            // Read mode 1: a 1 where every selected plane matches the compare colour.
            uint8_t result = 0xFF;
            for (int p = 0; p < 4; ++p) {
                // Planes cleared in the don't-care register are skipped, so with don't-care 0 the
                // result is FFh.
                if (!plane_bit(gc[gc::kColorDontCare], p)) continue;
                const uint8_t want = spread(plane_bit(gc[gc::kColorCompare], p));
                result &= static_cast<uint8_t>(~(latch[p] ^ want));
            }
            return result;
        }
        // Read mode 0 returns the latch of the one plane that read_map picks from the read map
        // select register.
        return latch[gc::read_map(gc[gc::kReadMapSelect])];
    }

    // For each plane enabled in the sequencer's map mask: choose data by write mode, combine it
    // with the latch by the function select, then merge it through the bit mask. Bits where the
    // mask is 1 come from data and the others from the latch.
    void cpu_write(uint16_t o, uint8_t v) {
        const int write_mode = gc::write_mode(gc[gc::kMode]);
        const int rotate = gc::rotate_count(gc[gc::kDataRotate]);
        const int func = gc::function_select(gc[gc::kDataRotate]);
        // Rotates right by rotate_count; the & 7 keeps the left shift within 0-7, so a count of 0
        // leaves v unchanged. E.g. 81h rotated by 1 gives C0h.
        const uint8_t rotated = static_cast<uint8_t>((v >> rotate) | (v << ((8 - rotate) & 7)));
        for (int p = 0; p < 4; ++p) {
            if (!plane_bit(seq[seq::kMapMask], p)) continue;
            // Write mode 1 stores the latches as they are, ignoring data, set/reset, function and
            // bit mask.
            if (write_mode == 1) {
                planes[p][o] = latch[p];
                continue;
            }
            const uint8_t set_reset = spread(plane_bit(gc[gc::kSetReset], p));
            uint8_t data = rotated;
            uint8_t mask = gc[gc::kBitMask];
            // Mode 0 uses the rotated byte, or the spread set/reset bit for planes enabled in
            // enable set/reset. Mode 2 spreads bit p of the unrotated value. Mode 3 uses set/reset
            // and lets the rotated byte narrow the bit mask.
            if (write_mode == 0) {
                if (plane_bit(gc[gc::kEnableSetReset], p)) data = set_reset;
            } else if (write_mode == 2) {
                data = spread(plane_bit(v, p));
            } else {
                data = set_reset;
                mask &= rotated;
            }
            switch (func) {
            case gc::kFunctionAnd: data &= latch[p]; break;
            case gc::kFunctionOr: data |= latch[p]; break;
            case gc::kFunctionXor: data ^= latch[p]; break;
            default: break;  // replace
            }
            // E.g. mask 0Fh keeps the latch's high nibble and takes the low nibble from data.
            planes[p][o] = static_cast<uint8_t>((data & mask) | (latch[p] & ~mask));
        }
    }
};

// Declared ahead because HercDevice's mode port calls it before its definition.
void leave_graphics_if(bool leaving);

// Hercules-class card: 6845 CRTC at 3B4h/3B5h, mode control 3B8h, status 3BAh,
// configuration 3BFh. Its memory is real memory at B000h.
class HercDevice : public PortDevice {
public:
    // set_mode writes only the first twelve of these; render_hercules reads its geometry from
    // them.
    std::array<uint8_t, 18> crtc{};
    uint8_t index = 0, mode = 0, config = 0, status = 0;

    uint8_t in(uint16_t port) override {
        switch (port) {
        case herc::kCrtcDataPort: return index < crtc.size() ? crtc[index] : 0xFF;
        // Successive reads alternate between 80h and 00h.
        case herc::kStatusPort: status ^= kHercRetrace; return status;  // vertical retrace toggles
        default: return 0xFF;
        }
    }
    void out(uint16_t port, uint8_t v) override {
        switch (port) {
        case herc::kCrtcIndexPort: index = v; break;
        case herc::kCrtcDataPort: if (index < crtc.size()) crtc[index] = v; break;
        // Called before mode is updated, so display_graphics still sees the old graphics bit when
        // the picture is saved.
        case herc::kModePort: leave_graphics_if(!(v & herc::kModeGraphics)); mode = v; break;
        case herc::kConfigPort: config = v; break;
        default: break;
        }
    }
};

VgaDevice g_vga;
HercDevice g_herc;
Adapter g_adapter = Adapter::vga;
Image g_last_graphics;  // the picture as graphics mode was last left
// Mode number last set through set_mode, without bit 7; 3 until then.
uint8_t g_mode = 3;
// Lets video_stop do nothing when no start preceded it.
bool g_started = false;

// Far address where video_bios_install registers bios_int10 and points vector 10h.
constexpr FarPtr kBiosInt10{0xF000, 0xF065};

// Hercules takes only mode 7, EGA adds 3 and 10h, VGA also 12h; for any other mode set_mode does
// nothing.
bool mode_supported(uint8_t mode) {
    switch (g_adapter) {
    case Adapter::hercules: return mode == 7;
    case Adapter::ega: return mode == 3 || mode == 7 || mode == 0x10;
    case Adapter::vga: return mode == 3 || mode == 7 || mode == 0x10 || mode == 0x12;
    }
    return false;
}

// The BIOS programs the registers directly here rather than through the port
// bus, so that a test's port record shows only what the program wrote.
void set_mode(uint8_t al) {
    // Bit 7 of AL keeps video memory: e.g. AL = 90h selects mode 10h without clearing the planes.
    const uint8_t mode = al & 0x7F;
    if (!mode_supported(mode)) return;
    // Runs before g_mode changes, so the picture is captured while display_graphics still reflects
    // the old mode.
    leave_graphics_if(true);
    g_mode = mode;
    const bool mono = mode == 7;
    if (g_adapter == Adapter::hercules) {
        // Only CRTC registers 0-11 are replaced; the rest keep their values.
        static constexpr std::array<uint8_t, 12> kText = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06,
                                                          0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C};
        std::copy(kText.begin(), kText.end(), g_herc.crtc.begin());
        g_herc.mode = 0x28;
    } else {
        g_vga.reset_registers();
        // Planes are cleared only for graphics modes (10h and up) without bit 7; text modes leave
        // them as they are.
        if (mode >= 0x10 && !(al & 0x80))
            for (auto& plane : g_vga.planes) plane.fill(0);
    }
    // The BIOS data area gets the mode, 80 columns and a cursor shape of 0B0Ch for mode 7, 0607h
    // otherwise.
    pokeb(bda::kSeg, bda::kVideoMode, mode);
    pokew(bda::kSeg, bda::kColumns, 80);
    pokew(bda::kSeg, bda::kCursorShape, mono ? 0x0B0C : 0x0607);
}

uint8_t read_pixel(uint16_t x, uint16_t y) {
    // Text modes and the Hercules card answer 0. Example: x = 13, y = 2 gives offset 2*80 + 13/8 =
    // 161 and bit 7 - 5 = 2; plane p's bit becomes bit p of the colour.
    if (g_adapter == Adapter::hercules || g_mode < 0x10) return 0;
    const uint16_t o = static_cast<uint16_t>(y * 80 + x / 8);
    const int bit = 7 - (x & 7);
    uint8_t colour = 0;
    for (int p = 0; p < 4; ++p) colour |= static_cast<uint8_t>(((g_vga.planes[p][o] >> bit) & 1) << p);
    return colour;
}

void bios_int10(Regs& r) {
    switch (r.ah()) {
    case 0x00: set_mode(r.al()); break;
    case 0x01: pokew(bda::kSeg, bda::kCursorShape, r.cx); break;
    case 0x0D: r.set_al(read_pixel(r.cx, r.dx)); break;
    case 0x0F:
        // AH gets 80 columns and AL the mode; BH is cleared to 0.
        r.ax = static_cast<uint16_t>((80 << 8) | g_mode);
        r.bx &= 0x00FF;
        break;
    case 0x10:
        // Subfunction 00h sets entry BL from BH, 01h sets the overscan entry, and 02h sets all 17
        // from far_buf, each through attr::colour; Hercules ignores all three.
        if (g_adapter == Adapter::hercules) break;
        if (r.al() == 0x00 && r.bl() < attr::kPaletteSize) g_vga.palette[r.bl()] = attr::colour(r.bh());
        if (r.al() == 0x01) g_vga.palette[attr::kPaletteSize] = attr::colour(r.bh());
        if (r.al() == 0x02 && r.far_buf)
            for (int i = 0; i < 17; ++i) g_vga.palette[i] = attr::colour(r.far_buf[i]);
        break;
    case 0x1A:
        // Display combination exists on the VGA BIOS only; elsewhere AL stays 00h.
        if (r.al() == 0x00 && g_adapter == Adapter::vga) {
            r.set_al(0x1A);
            r.bx = 0x0008;  // VGA with colour display, no second display
        }
        break;
    default: break;
    }
}

// Each channel comes out as 0, 55h, AAh or FFh. E.g. 21h has bits 0 and 5 set, giving red 55h,
// green 0 and blue AAh.
void put_rgb(Image& img, int i, uint8_t ega) {
    // 6-bit EGA colour rgbRGB: capitals are the 2/3 intensity bits.
    img.rgb[3 * i + 0] = static_cast<uint8_t>(((ega >> 2) & 1) * 0xAA + ((ega >> 5) & 1) * 0x55);
    img.rgb[3 * i + 1] = static_cast<uint8_t>(((ega >> 1) & 1) * 0xAA + ((ega >> 4) & 1) * 0x55);
    img.rgb[3 * i + 2] = static_cast<uint8_t>((ega & 1) * 0xAA + ((ega >> 3) & 1) * 0x55);
}

Image blank(int w, int h) {
    Image img;
    img.width = w;
    img.height = h;
    img.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    return img;
}

Image render_hercules() {
    const uint8_t mode = g_herc.mode;
    if (!(mode & herc::kModeGraphics)) return blank(720, 350);  // text is not drawn
    // Geometry follows the CRTC: 16 pixels per character time, R9+1 scan lines
    // per character row, one 8 KiB bank per scan line of the row.
    const int bytes_per_row = std::clamp(g_herc.crtc[herc::kCrtcHorizontalDisplayed] * 2, 1, 128);
    const int banks = std::clamp(herc::max_scan_line(g_herc.crtc[herc::kCrtcMaxScanLine]) + 1, 1, 4);
    const int height = std::clamp(g_herc.crtc[herc::kCrtcVerticalDisplayed] * banks, 1, 1024);
    Image img = blank(bytes_per_row * 8, height);
    if (!(mode & herc::kModeVideoOn)) return img;
    // Page 1 is read from B800h and page 0 from B000h.
    const uint8_t* page = real_ptr((mode & herc::kModePage1) ? 0xB800 : 0xB000, 0);
    for (int y = 0; y < height; ++y) {
        for (int xb = 0; xb < bytes_per_row; ++xb) {
            // Line y is in bank y % banks, each bank 2000h bytes apart, at row y / banks; & 7FFFh
            // keeps the offset within 32 KiB. E.g. y = 5 with 4 banks and 90 bytes per row starts
            // at 2000h + 90.
            const int o = ((y % banks) * 0x2000 + (y / banks) * bytes_per_row + xb) & 0x7FFF;
            for (int bit = 0; bit < 8; ++bit) {
                const int i = y * img.width + xb * 8 + bit;
                // Lit pixels are grey AAh on all three channels, unlit pixels black.
                const uint8_t v = (page[o] >> (7 - bit) & 1) ? 0xAA : 0x00;
                img.rgb[3 * i] = img.rgb[3 * i + 1] = img.rgb[3 * i + 2] = v;
            }
        }
    }
    return img;
}

Image render_planar() {
    // Text modes give a black picture of 640x350 on an EGA and 640x400 otherwise; mode 10h has 350
    // lines and 12h has 480.
    if (g_mode < 0x10) return blank(640, g_adapter == Adapter::ega ? 350 : 400);
    const int height = g_mode == 0x12 ? 480 : 350;
    Image img = blank(640, height);
    // The picture starts at the CRTC start address; o is 16-bit, so reading wraps within the 64
    // KiB plane.
    const uint16_t start = static_cast<uint16_t>(g_vga.crtc[crtc::kStartHigh] << 8 | g_vga.crtc[crtc::kStartLow]);
    for (int y = 0; y < height; ++y) {
        for (int xb = 0; xb < 80; ++xb) {
            const uint16_t o = static_cast<uint16_t>(start + y * 80 + xb);
            for (int bit = 0; bit < 8; ++bit) {
                int colour = 0;
                for (int p = 0; p < 4; ++p) colour |= ((g_vga.planes[p][o] >> (7 - bit)) & 1) << p;
                // The four plane bits form a 4-bit palette index, and put_rgb expands that entry's
                // 6-bit colour.
                put_rgb(img, y * 640 + xb * 8 + bit, g_vga.palette[colour]);
            }
        }
    }
    return img;
}

bool in_window(uint16_t seg, uint16_t off) {
    // Only linear A0000h-BFFFFh reaches the planes; vga_read answers FFh outside it and vga_write
    // drops the byte.
    const uint32_t lin = linear(seg, off);
    return lin >= 0xA0000 && lin < 0xC0000;
}

// Keeps the graphics picture before it goes, so the end of a run can still
// show the last screen the program drew.
void leave_graphics_if(bool leaving) {
    if (leaving && display_graphics()) g_last_graphics = display_render();
}

}  // namespace

// Stops first, so a second start detaches the devices of the first. Then it clears the registers,
// planes, Hercules state and saved picture before attaching the chosen adapter's ports.
void video_start(Adapter a) {
    video_stop();
    g_adapter = a;
    g_vga.reset_registers();
    for (auto& plane : g_vga.planes) plane.fill(0);
    // A fresh default object, so the CRTC, mode and status toggle all start at 0.
    g_herc = HercDevice{};
    g_last_graphics = Image{};
    if (a == Adapter::hercules) {
        port_attach(herc::kCrtcIndexPort, herc::kConfigPort, &g_herc);
    } else {
        port_attach(kAttrPort, kGcData, &g_vga);
        port_attach(kCrtcIndex, kInputStatus, &g_vga);
    }
    g_started = true;
}

void video_stop() {
    if (!g_started) return;
    // Both devices are detached whichever adapter was started; detaching one that holds no port
    // changes no table entry.
    port_detach(&g_vga);
    port_detach(&g_herc);
    g_started = false;
}

Adapter video_adapter() { return g_adapter; }

// Sets mode 7 on Hercules and mode 3 otherwise, directly rather than through the vector, after
// vector 10h points at bios_int10.
void video_bios_install() {
    routine_set(kBiosInt10, bios_int10);
    setvect(0x10, kBiosInt10);
    set_mode(g_adapter == Adapter::hercules ? 7 : 3);
}

uint8_t vga_read(uint16_t seg, uint16_t off) {
    if (!in_window(seg, off)) return 0xFF;
    return g_vga.cpu_read(vga_offset(seg, off));
}

void vga_write(uint16_t seg, uint16_t off, uint8_t v) {
    if (in_window(seg, off)) g_vga.cpu_write(vga_offset(seg, off), v);
}

// p & 3 keeps any index within the four planes.
uint8_t* vga_plane(int p) { return g_vga.planes[p & 3].data(); }
uint8_t vga_seq(uint8_t i) { return i < g_vga.seq.size() ? g_vga.seq[i] : 0xFF; }
uint8_t vga_gc(uint8_t i) { return i < g_vga.gc.size() ? g_vga.gc[i] : 0xFF; }
uint8_t vga_crtc(uint8_t i) { return i < g_vga.crtc.size() ? g_vga.crtc[i] : 0xFF; }
uint8_t vga_palette(uint8_t i) { return i < g_vga.palette.size() ? g_vga.palette[i] : 0xFF; }
uint8_t herc_mode_control() { return g_herc.mode; }
uint8_t herc_config() { return g_herc.config; }
uint8_t herc_crtc(uint8_t i) { return i < g_herc.crtc.size() ? g_herc.crtc[i] : 0xFF; }
uint8_t video_mode() { return g_mode; }

// Goes through int86, so whatever vector 10h holds, such as a resident hook, sees the call.
void video_bios_set_mode(uint8_t mode) {
    Regs r;
    r.ax = mode;
    int86(0x10, r);
}

uint8_t video_bios_get_mode() {
    Regs r;
    r.ax = 0x0F00;
    int86(0x10, r);
    return r.al();
}

void video_bios_cursor_shape(uint16_t cx) {
    Regs r;
    r.ax = 0x0100;
    r.cx = cx;
    int86(0x10, r);
}

uint8_t video_bios_read_pixel(uint16_t x, uint16_t y) {
    Regs r;
    r.ax = 0x0D00;
    r.cx = x;
    r.dx = y;
    int86(0x10, r);
    return r.al();
}

void video_bios_set_palette(uint8_t index, uint8_t value) {
    Regs r;
    r.ax = 0x1000;
    // BH carries the value and BL the index, as subfunction 00h reads them.
    r.bx = static_cast<uint16_t>(value << 8 | index);
    int86(0x10, r);
}

void video_bios_set_all_palette(const uint8_t table[17]) {
    Regs r;
    r.ax = 0x1002;
    r.far_buf = const_cast<uint8_t*>(table);  // the service only reads it
    int86(0x10, r);
}

Image display_render() {
    return g_adapter == Adapter::hercules ? render_hercules() : render_planar();
}

bool display_graphics() {
    return g_adapter == Adapter::hercules ? (g_herc.mode & herc::kModeGraphics) != 0 : g_mode >= 0x10;
}

// Prefers the live picture while in graphics mode or when nothing was saved; otherwise it returns
// the picture kept by leave_graphics_if.
Image last_graphics_picture() {
    return display_graphics() || g_last_graphics.rgb.empty() ? display_render() : g_last_graphics;
}

// Renders the current state, not the saved picture; png_write reports a failure through err.
bool screenshot(const std::string& path, std::string* err) { return png_write(path, display_render(), err); }

}  // namespace platform
