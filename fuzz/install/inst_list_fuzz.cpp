// Installation lists from outside: whatever the list holds, the reader stays
// inside its buffers and creates nothing outside the target directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "install/inst_list.h"
#include "platform/dos/dos.h"
#include "tests/support/program_reset.h"

namespace fs = std::filesystem;

namespace {

const fs::path& root() {
    static const fs::path r = fs::temp_directory_path() / ("inst_list_fuzz" + std::to_string(::getpid()));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path disk = root() / "disk", c = root() / "c", target = c / "T";
    fs::remove_all(root());
    fs::create_directories(disk / "DOS");
    fs::create_directories(target);
    std::ofstream(disk / "DOS" / "DOSINST.INF", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::ofstream(disk / "A") << "a";

    platform::dos_reset();
    program_reset();
    platform::dos_map_drive('A', disk.string());
    platform::dos_map_drive('C', c.string());
    platform::dos_setdrive(2);
    platform::dos_chdir("\\T");
    int16_t n = f_total_files("A:\\");
    if (n > MAX_COPY_FILES) std::abort();
    for (int i = 0; i < copy_files; ++i)
        if (!source_fname[i] || !target_fname[i]) std::abort();
    // Only the target directory may have gained anything on drive C:.
    for (const auto& entry : fs::directory_iterator(c))
        if (entry.path() != target) std::abort();
    std::string cwd;
    platform::dos_getcwd(0, &cwd);
    if (cwd != "T") std::abort();
    platform::dos_reset();
    // Nothing of the run stays in the temporary folder once the fuzzer stops.
    fs::remove_all(root());
    return 0;
}
