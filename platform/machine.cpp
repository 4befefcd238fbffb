/*
 * Brings the virtual PC to its load-time state and keeps the two small port devices it owns. A
 * speaker latch at 61h counts rising edges of bit 1, and an interrupt controller at 20h-21h holds
 * the mask and counts end-of-interrupt commands. machine_start clears memory before it writes
 * vectors and BIOS data, then starts the heap, DOS, video, clock and resident parts on top of
 * that.
 */
#include "platform/machine.h"

#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/farheap.h"
#include "platform/memory.h"
#include "platform/ports/ports.h"

namespace platform {
namespace {

class SpeakerPort : public PortDevice {
public:
    uint8_t value = 0x30;
    uint32_t edges = 0;
    uint8_t in(uint16_t) override { return value; }
    void out(uint16_t, uint8_t v) override {
        // Only a 0-to-1 change of bit 1 counts: writes of 30h, 32h, 32h, 30h, 32h count two edges.
        if ((v & 0x02) && !(value & 0x02)) ++edges;
        value = v;
    }
};

class Pic : public PortDevice {
public:
    uint8_t mask = 0;
    uint32_t eoi = 0;
    // Reads of port 20h always give 0.
    uint8_t in(uint16_t port) override { return port == 0x21 ? mask : 0; }
    void out(uint16_t port, uint8_t v) override {
        if (port == 0x21)
            mask = v;
        else if (v == 0x20)
            ++eoi;
    }
};

constexpr FarPtr kBiosIret{0xF000, 0xFF53};

MachineConfig g_cfg;
SpeakerPort g_speaker;
Pic g_pic;

}  // namespace

void machine_start(const MachineConfig& cfg) {
    g_cfg = cfg;
    // Both devices are taken off the ports before they are reset and attached again below.
    port_detach(&g_speaker);
    port_detach(&g_pic);
    resident_reset();
    memory_clear();
    cpu_reset();

    // Every vector leads somewhere harmless until a handler claims it.
    routine_set(kBiosIret, [](Regs&) {});
    // Each of the 256 vectors points at one empty routine until a handler replaces it.
    for (int n = 0; n < 256; ++n) setvect(static_cast<uint8_t>(n), kBiosIret);

    // Equipment: a diskette drive, and the initial video mode in bits 4-5
    // (11b monochrome 80 x 25, 10b colour 80 x 25).
    const bool mono = cfg.adapter == Adapter::hercules;
    // 31h and 21h differ only in bits 4-5 (11b against 10b); bit 0 marks the diskette drive.
    pokew(bda::kSeg, bda::kEquipment, mono ? 0x0031 : 0x0021);

    g_speaker = SpeakerPort{};
    g_pic = Pic{};
    port_attach(0x61, 0x61, &g_speaker);
    port_attach(0x20, 0x21, &g_pic);

    farheap_reset(cfg.far_heap);
    dos_reset();
    dos_install_default_int24();
    video_start(cfg.adapter);
    video_bios_install();
    clock_start(cfg.clock);
    if (cfg.resident) resident_install(*cfg.resident);
}

const MachineConfig& machine_config() { return g_cfg; }
uint8_t speaker_port() { return g_speaker.value; }
uint32_t speaker_edges() { return g_speaker.edges; }
uint32_t pic_eoi_count() { return g_pic.eoi; }

}  // namespace platform
