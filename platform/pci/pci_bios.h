// The PCI BIOS of the virtual PC: software interrupt 1Ah, function group B1h.
// A backend (simulated boards or the host's PCI bus) answers the calls.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct PciBiosRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
    bool carry = false;

    uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
    uint16_t ax() const { return static_cast<uint16_t>(eax); }
    uint16_t bx() const { return static_cast<uint16_t>(ebx); }
    uint16_t cx() const { return static_cast<uint16_t>(ecx); }
    uint16_t dx() const { return static_cast<uint16_t>(edx); }
    uint16_t si() const { return static_cast<uint16_t>(esi); }
    uint16_t di() const { return static_cast<uint16_t>(edi); }
    void set_ah(uint8_t v) { eax = (eax & 0xFFFF00FFu) | (uint32_t{v} << 8); }
    void set_bx(uint16_t v) { ebx = (ebx & 0xFFFF0000u) | v; }
};

// Function numbers (AX) and return codes (AH) of the PCI BIOS.
constexpr uint16_t PCI_BIOS_PRESENT = 0xB101;
constexpr uint16_t PCI_FIND_DEVICE = 0xB102;
constexpr uint16_t PCI_READ_CONFIG_DWORD = 0xB10A;
constexpr uint8_t PCI_SUCCESSFUL = 0x00;
constexpr uint8_t PCI_FUNC_NOT_SUPPORTED = 0x81;
constexpr uint8_t PCI_BAD_VENDOR_ID = 0x83;
constexpr uint8_t PCI_DEVICE_NOT_FOUND = 0x86;
constexpr uint8_t PCI_BAD_REGISTER_NUMBER = 0x87;
// EDX after a successful installation check: the bytes "PCI ".
constexpr uint32_t PCI_SIGNATURE = 0x20494350;

class PciBios {
public:
    virtual ~PciBios() = default;
    virtual void int1a(PciBiosRegs& regs) = 0;
};

// A PCI BIOS over a list of functions: a backend supplies the functions and
// their configuration reads, the calls are answered here the same way for all.
class PciFunctionBios : public PciBios {
public:
    void int1a(PciBiosRegs& regs) final;

protected:
    struct Function {
        uint16_t location, vendor_id, device_id;
    };
    // Sorts them by location: the order in which a search finds them.
    void set_functions(std::vector<Function> functions);
    // The dword at reg (dword-aligned, below 0x100) of the function at
    // location; all ones when no function is there.
    virtual uint32_t config_dword(uint16_t location, uint16_t reg) const = 0;

private:
    std::vector<Function> functions_;
};

// Chooses the backend; nullptr means a PC without a PCI BIOS.
void pcibios_install(PciBios* bios);
// Software interrupt 1Ah. Without a PCI BIOS every call returns with carry set.
void pcibios_int1a(PciBiosRegs& regs);

// Location word as the BIOS reports it: bus in bits 15-8, device 7-3,
// function 2-0.
constexpr uint16_t pci_location(unsigned bus, unsigned device, unsigned function) {
    return static_cast<uint16_t>((bus & 0xFF) << 8 | (device & 0x1F) << 3 | (function & 7));
}

}  // namespace platform
