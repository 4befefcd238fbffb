// The virtual PC as a whole: which adapter it has, whether a resident display
// system is loaded, which clock drives it. machine_start brings it to the state
// a program finds at load time (empty far heap, no drives mapped, no files
// open); tests call it first.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/farheap.h"
#include "platform/resident.h"
#include "platform/video/video.h"

namespace platform {

struct MachineConfig {
    Adapter adapter = Adapter::vga;
    std::optional<ResidentConfig> resident;
    ClockKind clock = ClockKind::virtual_clock;
    uint32_t far_heap = kDefaultFarHeap;  // budget of farmalloc
};

inline MachineConfig machine_with(Adapter a, std::optional<ResidentConfig> resident = std::nullopt) {
    MachineConfig cfg;
    cfg.adapter = a;
    cfg.resident = resident;
    return cfg;
}

void machine_start(const MachineConfig& cfg = {});
const MachineConfig& machine_config();

// The speaker control port 61h: bit 0 gates the timer to the speaker, bit 1
// drives it. The count of 0-to-1 edges of bit 1 is what a sound backend plays.
uint8_t speaker_port();
uint32_t speaker_edges();
// End-of-interrupt commands seen by the interrupt controller at port 20h.
uint32_t pic_eoi_count();

}  // namespace platform
