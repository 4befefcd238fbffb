// Empty floppy volumes laid out as DOS FORMAT lays them out.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fat/boot_sector.h"
#include "platform/fat/fat.h"
#include "platform/fat/fat_internal.h"

namespace platform::fat {

// Only the four listed sizes are known, and any other kb gives null.
const FloppyFormat* floppy_format(int kb) {
    static const FloppyFormat kFloppies[] = {
        {360, 0xFD, 720, 2, 112, 2, 9, 2},
        {720, 0xF9, 1440, 2, 112, 3, 9, 2},
        {1200, 0xF9, 2400, 1, 224, 7, 15, 2},
        {1440, 0xF0, 2880, 1, 224, 9, 18, 2},
    };
    for (const FloppyFormat& f : kFloppies)
        if (f.kb == kb) return &f;
    return nullptr;
}

// Only the boot sector, both FATs and the root directory are written. ftruncate then sets the
// image's full length, and the rest stays zeros.
bool format_floppy(const std::string& image, const FormatOptions& opt, std::string* err) {
    const auto fail = [&](const std::string& why) {
        if (err) *err = image + ": " + why;
        return false;
    };
    const FloppyFormat* f = floppy_format(opt.kb);
    if (!f) return fail("no floppy format of " + std::to_string(opt.kb) + " KB");
    std::optional<std::string> label;
    if (!opt.label.empty() && !(label = platform::volume_label(opt.label)))
        return fail("'" + opt.label + "' is no volume label");

    // Boot sector, both FATs and the root directory; the data area stays zeros.
    const uint32_t root_sectors = (f->root_entries * 32 + 511) / 512;
    // 224 root entries take (224*32+511)/512 = 14 sectors.
    std::vector<uint8_t> head(size_t{1 + 2 * f->fat_sectors + root_sectors} * 512, 0);
    uint8_t* b = head.data();
    write_floppy_boot_sector(b, *f, opt.serial, label);
    // Each FAT starts with the media byte and then 0xFF 0xFF, filling the two reserved entries for
    // clusters 0 and 1.
    for (uint32_t k = 0; k < 2; ++k) {
        uint8_t* fat = b + (1 + size_t{k} * f->fat_sectors) * 512;
        fat[0] = f->media;
        fat[1] = fat[2] = 0xFF;
    }
    // The label becomes the first root entry, padded with spaces to 11 characters.
    if (label) {
        uint8_t* e = b + (1 + size_t{2} * f->fat_sectors) * 512;
        std::memset(e, ' ', 11);
        std::memcpy(e, label->data(), label->size());
        e[kAttr] = attr::kVolume;
        stamp_now(e);
        // A label_date of 0 keeps the time stamped now.
        if (opt.label_date != 0) {
            put16(e + kDate, opt.label_date);
            put16(e + kTime, opt.label_time);
        }
    }

    // O_TRUNC empties an existing image first, and O_NOFOLLOW refuses a symbolic link at the path.
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) return fail(std::strerror(errno));
    const bool ok = write_at(fd, 0, head.data(), head.size()) && ::ftruncate(fd, off_t{f->sectors} * 512) == 0;
    // errno is kept before close, so a failed write or ftruncate reports its own reason rather
    // than close's.
    const int saved = errno;
    if (::close(fd) != 0 || !ok) return fail(std::strerror(ok ? errno : saved));
    return true;
}

}  // namespace platform::fat
