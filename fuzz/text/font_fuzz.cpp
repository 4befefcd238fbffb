// Font files from outside: loading refuses glyph tables that are too short
// (8X8.FNT loads whatever its length), and drawing never reads past what was
// loaded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/graph/graph.h"
#include "lib/text/text.h"
#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "tests/support/program_reset.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path dir = fs::temp_directory_path() / ("font_fuzz" + std::to_string(::getpid()));
    static const bool ready = [] {
        platform::machine_start(platform::machine_with(platform::Adapter::vga));
        program_reset();
        cgmode_init(GMODE_VGA);
        fs::create_directories(dir);
        // The folder goes when the fuzzer stops.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        });
        return platform::dos_map_drive('D', dir.string());
    }();
    if (!ready) return 0;
    // Each font file is a prefix of the input, as long as its glyph table
    // or the whole input when that is shorter.
    const char* names[] = {"8X16.FNT", "16X18.FNT", "8X8.FNT"};
    const size_t lengths[] = {256 * 16, 256 * 36, 256 * 8};
    for (int i = 0; i < 3; ++i)
        std::ofstream(dir / names[i], std::ios::binary)
            .write(reinterpret_cast<const char*>(data),
                   static_cast<std::streamsize>(size < lengths[i] ? size : lengths[i]));
    if (font_init("D:\\") == 0) {
        cput_8x16(0, 0,
                  "\x01\x7F\x80\xFF"
                  "Az",
                  15);
        cput_16x18(0, 40, "\xFF\x00", 0xF10F);
    }
    font_end();
    return 0;
}
