// What a kind of drive must do for the DOS file calls. dos.cpp keeps the
// drive letters, the handles, the current directories and the DOS half of a
// path (drive letter, "." and "..", characters DOS forbids); a drive finds
// the names below its root and does the file work. Write protection, planned
// faults and vector 24h stay in dos.cpp: a drive only says which hardware
// error it met.
//
// A new kind of drive is one file that implements Drive and one line in
// dos_map_drive that picks it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/critical.h"
#include "platform/dos_names/dos_changes.h"

namespace platform::drive {

// What a path names: kinds other than a regular file or a folder are
// treated as absent.
using Kind = EntryKind;

// What a drive keeps of a path it found, so that the call acting on it
// need not look for it again; only the drive that found it reads it.
struct Place {
    virtual ~Place() = default;
};

// A path found on a drive: what the DOS rules (dos_changes.h) ask of its
// last name, for an existing file its DOS attributes (kDosAttrReadOnly,
// kDosAttrHidden, kDosAttrSystem; a host folder has only read-only, for a
// file the user may not write), and where the drive found it.
struct Found : Target {
    std::vector<std::string> names;  // as the drive holds them; a new last name in its DOS form
    std::string where;               // the drive's own address of it: a host path, the path in an image
    std::shared_ptr<const Place> place;
};

// An open file. Calls that take code give an Attempt (critical.h).
class File {
public:
    virtual ~File() = default;
    virtual Attempt read(uint8_t* buf, uint16_t n, uint16_t& code) = 0;
    // A full disk is a short count, as DOS gives it.
    virtual Attempt write(const uint8_t* buf, uint16_t n, uint16_t& code) = 0;
    // The new position, or -1 before the start or past 2 GB.
    virtual int32_t seek(int32_t offset, uint8_t whence) = 0;
    virtual int32_t size() = 0;  // or minus a DOS error
    virtual int32_t get_time(uint16_t* date, uint16_t* time) = 0;
    virtual Attempt set_time(uint16_t date, uint16_t time, uint16_t& code) = 0;
    enum class Closed { ok, refused, hardware };
    // The file is closed afterwards whatever the answer.
    virtual Closed close() = 0;
};

class Drive {
public:
    virtual ~Drive() = default;
    // Finds names below the root (already free of "." and ".."): 0, or minus
    // a DOS error. Only the last name may be missing.
    virtual Attempt resolve(const std::vector<std::string>& names, Found* out, uint16_t& code) = 0;
    // Opens an existing file (access as for dos_open), or creates one
    // (truncating an existing file unless exclusive); 0 and *out, or an error.
    virtual Attempt open(const Found& f, uint8_t access, std::unique_ptr<File>* out, uint16_t& code) = 0;
    virtual Attempt create(const Found& f, bool exclusive, std::unique_ptr<File>* out, uint16_t& code) = 0;
    // True when f, found on this drive, is the very file that file has open.
    virtual bool same_file(File& file, const Found& f) = 0;
    virtual Attempt remove(const Found& f, uint16_t& code) = 0;
    // Within the drive; an existing file of the new name is replaced in one step.
    virtual Attempt rename(const Found& from, const Found& to, uint16_t& code) = 0;
    virtual Attempt mkdir(const Found& f, uint16_t& code) = 0;
    virtual Attempt rmdir(const Found& f, uint16_t& code) = 0;
    // Puts the changes so far where they belong; false with a message.
    virtual bool sync(std::string* err) = 0;
    // The same disk as other (one image mapped at two letters).
    virtual bool same_disk(const Drive& other) const = 0;
    // False when the user may not change the disk at all; then why, for
    // the user, where it is not plain ("" when it is).
    virtual bool writable() const = 0;
    virtual std::string read_only_why() const { return ""; }
    // Where f lives, for messages: a host path, or "IMAGE:\PATH".
    virtual std::string host_path(const Found& f) const = 0;
};

// A host folder (canonical).
std::unique_ptr<Drive> host_drive(const std::filesystem::path& root);
// A FAT disk image (canonical) as drive letter (0 = A). An image already
// mapped at one of the drives in mapped is the same disk. Nothing, with a
// message in *err, when it cannot be mounted.
std::unique_ptr<Drive> image_drive(const std::filesystem::path& image, uint8_t letter, bool write_protected,
                                   const std::vector<const Drive*>& mapped, std::string* err);

}  // namespace platform::drive
