// The video adapters' registers and memory, shared by the units of the
// video hardware: the adapters on the port bus (adapters.cpp), the video
// BIOS (bios.cpp) and the rendering of the picture (render.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "platform/ports/ports.h"
#include "platform/video/video.h"

namespace platform {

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
    std::array<std::array<uint8_t, 0x10000>, 4> planes{};
    std::array<uint8_t, 4> latch{};
    std::array<uint8_t, 5> seq{};
    std::array<uint8_t, 9> gc{};
    std::array<uint8_t, 25> crtc{};
    std::array<uint8_t, 17> palette = kDefaultPalette;
    uint8_t seq_index = 0, gc_index = 0, crtc_index = 0, attr_index = 0;
    bool attr_data_next = false;
    uint8_t retrace = 0;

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
        case kSeqData: return seq_index < seq.size() ? seq[seq_index] : 0xFF;
        case kGcIndex: return gc_index;
        case kGcData: return gc_index < gc.size() ? gc[gc_index] : 0xFF;
        case kCrtcIndex: return crtc_index;
        case kCrtcData: return crtc_index < crtc.size() ? crtc[crtc_index] : 0xFF;
        case kInputStatus:
            // Reading the status resets the attribute flip-flop; retrace toggles
            // so that wait loops on either edge finish.
            attr_data_next = false;
            retrace ^= kVgaRetrace;
            return retrace;
        default: return 0xFF;
        }
    }

    void out(uint16_t port, uint8_t v) override {
        switch (port) {
        case kAttrPort:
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
        case kSeqData:
            if (seq_index < seq.size()) seq[seq_index] = v;
            break;
        case kGcIndex: gc_index = v; break;
        case kGcData:
            if (gc_index < gc.size()) gc[gc_index] = v;
            break;
        case kCrtcIndex: crtc_index = v; break;
        case kCrtcData:
            if (crtc_index < crtc.size()) crtc[crtc_index] = v;
            break;
        default: break;
        }
    }

    uint8_t cpu_read(uint16_t o) {
        for (int p = 0; p < 4; ++p) latch[p] = planes[p][o];
        if (gc::read_mode(gc[gc::kMode]) == 1) {
            // Read mode 1: a 1 where every selected plane matches the compare colour.
            uint8_t result = 0xFF;
            for (int p = 0; p < 4; ++p) {
                if (!plane_bit(gc[gc::kColorDontCare], p)) continue;
                const uint8_t want = spread(plane_bit(gc[gc::kColorCompare], p));
                result &= static_cast<uint8_t>(~(latch[p] ^ want));
            }
            return result;
        }
        return latch[gc::read_map(gc[gc::kReadMapSelect])];
    }

    void cpu_write(uint16_t o, uint8_t v) {
        const int write_mode = gc::write_mode(gc[gc::kMode]);
        const int rotate = gc::rotate_count(gc[gc::kDataRotate]);
        const int func = gc::function_select(gc[gc::kDataRotate]);
        const uint8_t rotated = static_cast<uint8_t>((v >> rotate) | (v << ((8 - rotate) & 7)));
        for (int p = 0; p < 4; ++p) {
            if (!plane_bit(seq[seq::kMapMask], p)) continue;
            if (write_mode == 1) {
                planes[p][o] = latch[p];
                continue;
            }
            const uint8_t set_reset = spread(plane_bit(gc[gc::kSetReset], p));
            uint8_t data = rotated;
            uint8_t mask = gc[gc::kBitMask];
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
            planes[p][o] = static_cast<uint8_t>((data & mask) | (latch[p] & ~mask));
        }
    }
};

// Keeps the graphics picture before it goes, so the end of a run can still
// show the last screen the program drew (render.cpp).
void leave_graphics_if(bool leaving);

// Hercules-class card: 6845 CRTC at 3B4h/3B5h, mode control 3B8h, status 3BAh,
// configuration 3BFh. Its memory is real memory at B000h.
class HercDevice : public PortDevice {
public:
    std::array<uint8_t, 18> crtc{};
    uint8_t index = 0, mode = 0, config = 0, status = 0;

    uint8_t in(uint16_t port) override {
        switch (port) {
        case herc::kCrtcDataPort: return index < crtc.size() ? crtc[index] : 0xFF;
        case herc::kStatusPort: status ^= kHercRetrace; return status;  // vertical retrace toggles
        default: return 0xFF;
        }
    }
    void out(uint16_t port, uint8_t v) override {
        switch (port) {
        case herc::kCrtcIndexPort: index = v; break;
        case herc::kCrtcDataPort:
            if (index < crtc.size()) crtc[index] = v;
            break;
        case herc::kModePort:
            leave_graphics_if(!(v & herc::kModeGraphics));
            mode = v;
            break;
        case herc::kConfigPort: config = v; break;
        default: break;
        }
    }
};

extern VgaDevice g_vga;
extern HercDevice g_herc;
extern Adapter g_adapter;
extern Image g_last_graphics;  // the picture as graphics mode was last left
extern uint8_t g_mode;         // the BIOS video mode

}  // namespace platform
