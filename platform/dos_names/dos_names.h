// DOS names, paths and dates, as every layer that makes or reads a DOS disk
// must agree on them: the FAT volumes, the DOS file calls and the disk packer
// all take them from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The name DOS gives a new file or directory (upper case, a base of 1 to 8
// characters, at most one dot and an extension of up to 3, no forbidden
// character); nothing when DOS refuses it. A dot at the end stands for no
// extension ("NORV." is NORV).
std::optional<std::string> dos_name(const std::string& typed);
// Two names as DOS compares them: the same letters, whatever their case.
bool same_name(const std::string& a, const std::string& b);

// Whether a name (with or without an extension, any case) is one of DOS's
// devices (CON, NUL, AUX, PRN, COM1-COM4, LPT1-LPT3): a path through it
// reaches the device, never a file.
bool dos_device_name(const std::string& name);
// The first name of a path (its drive left aside) that is one of DOS's
// devices: DOS opens the device for it, never a file or a folder. Empty
// when no name is.
std::string dos_device_in(const std::string& path);

// DOS keeps a path in 67 bytes: the drive ("C:"), "\" and at most 63 more
// characters, and the zero after them (its current directory without the
// drive is 64 bytes with the zero). A folder or file whose full path is
// longer cannot be entered, made or opened under DOS, so a path has at most
// 64 characters after its drive: "\NORV\DRV\BOARD.SYS" counts 18.
constexpr std::size_t kDosPathMax = 64;

// A DOS volume label (upper case, 1 to 11 characters, blanks inside
// allowed, none of the characters DOS's LABEL refuses); nothing when DOS
// would refuse it.
std::optional<std::string> volume_label(const std::string& typed);

// The names of a DOS path, split at '\' and '/', empty names dropped; "."
// and ".." are kept for the caller to take.
std::vector<std::string> split_dos_path(const std::string& path);
// Names joined into a path from the root: "\DIR\FILE", or "\" for none.
std::string join_dos_path(const std::vector<std::string>& names);

// A date and time in DOS packed form: date = (year - 1980) << 9 | month << 5
// | day, time = hour << 11 | minute << 5 | seconds / 2.
struct DosStamp {
    uint16_t date = 0, time = 0;
    bool operator==(const DosStamp&) const = default;
};
// The earliest and latest moments the packed form holds.
constexpr DosStamp kFirstDosStamp{1 << 5 | 1, 0};                                    // 1980-01-01 00:00:00
constexpr DosStamp kLastDosStamp{127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29};  // 2107-12-31 23:59:58
// A host time (local time) in DOS form: seconds rounded down to an even
// number, and a moment before 1980 or after 2107 held at the nearest end.
DosStamp dos_stamp(std::time_t t);
// The host time (local time) of a DOS date and time.
std::time_t host_time(DosStamp stamp);

}  // namespace platform
