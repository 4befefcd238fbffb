// Machine description files from outside: parsing must never crash, and a
// machine that parses must run the whole utility, rewrite included.
#include <cstddef>
#include <cstdint>
#include <string>

#include "boardcfg/boardcfg.h"
#include "platform/console/console.h"
#include "platform/pci/machine_file.h"
#include "platform/ports/ports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::MachineFile file;
    std::string error;
    if (!file.parse(std::string(reinterpret_cast<const char*>(data), size), &error)) return 0;
    if (file.spec().boards.size() > 8) return 0;  // keeps each run short
    platform::port_reset();
    boardcfg_reset();
    platform::SimPciMachine machine(file.spec());
    machine.install();
    platform::BufferConsole console("2");
    boardcfg_run(console);
    return 0;
}
