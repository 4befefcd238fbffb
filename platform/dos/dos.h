// DOS file and directory services over host folders and FAT disk images.
// Drive letters map to host folders or to image files (FAT12/16 floppies and
// hard disks, see platform/fat/fat.h); the calls behave the same on both.
// Each path component is matched case-insensitively; each drive keeps its own
// current directory ("C:" alone names it); "..", absolute host paths and
// symbolic links never lead out of a drive's folder.
//
// New names follow the DOS rules: upper case, a base name of 1 to 8
// characters and at most one dot with an extension of up to 3; a dot at the
// end stands for no extension. A longer name, a second dot or a character DOS
// forbids is refused (path not found), never shortened: two long names that
// would shorten to one would silently become one file. Existing host names
// that break these rules are still found as written.
//
// Only regular files are opened and only folders entered; anything else on
// the host (a FIFO, a device, a socket) is not found, and nothing blocks.
// Every write reaches the host at once: a full disk is a short count, never a
// success, and a failed close is an error. On an image drive the changes go
// into the image in place at dos_sync or dos_reset (or when the drive is
// mapped anew), under a rollback journal (platform/fat/fat.h): a run that is
// killed leaves the image as it was or with every change.
//
// Results are a value >= 0 on success or minus a DOS error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

namespace doserr {
constexpr int32_t kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4, kAccessDenied = 5, kInvalidHandle = 6,
                  kInvalidAccess = 12, kInvalidDrive = 15, kCurrentDirectory = 16, kNotSameDevice = 17,
                  kFileExists = 80, kFailOnInt24 = 83;
}

// A hardware error of a file operation (a write-protected drive, a host I/O
// error) is offered to interrupt vector 24h first, as DOS does: AH bit 0 set
// for a write, bits 3 and 4 saying that fail and retry are allowed, AL the
// drive (0 = A), DI the error code below. The handler answers in AL: 1 retries
// (a bounded number of times), anything else fails the call with
// kFailOnInt24. machine_start installs a default handler that reports the
// error on stderr and fails.
namespace critical {
constexpr uint16_t kWriteProtect = 0x00, kDriveNotReady = 0x02, kWriteFault = 0x0A, kReadFault = 0x0B;
constexpr uint8_t kRetry = 1, kFail = 3;
constexpr int kMaxRetries = 8;
}  // namespace critical
void dos_install_default_int24();

struct DriveOptions {
    // Every write, create, delete or mkdir is a critical error. An image is
    // opened read-only then; one the user may not write gets this anyway.
    bool write_protected = false;
};

// Unmaps every drive, closes every file and forgets planned faults; the
// current drive becomes C. Image drives are synced first (a failure is told
// on stderr).
void dos_reset();
// Maps drive letter (A-Z) to an existing host folder, or to a FAT disk image
// when host_path is a regular file (an image mapped at two letters is one
// disk). False, with a message in *err, when there is no such folder or
// image, the image is no FAT12/16 volume, is damaged (when it would be
// written), is in use by another program, or the letter is not a letter.
bool dos_map_drive(char letter, const std::string& host_path, std::string* err = nullptr, DriveOptions options = {});
// Puts the changes made on image drives into their image files. False, with
// a message, when an image could not be written: its file is then as it was
// before the changes.
bool dos_sync(std::string* err = nullptr);

constexpr uint8_t kDosRead = 0, kDosWrite = 1, kDosReadWrite = 2;
int32_t dos_open(const std::string& path, uint8_t access);
int32_t dos_create(const std::string& path);      // creates or truncates
int32_t dos_create_new(const std::string& path);  // kFileExists when the name is taken
int32_t dos_read(uint16_t handle, uint8_t* buf, uint16_t n);
// Fewer bytes than asked for when the disk is full.
int32_t dos_write(uint16_t handle, const uint8_t* buf, uint16_t n);
constexpr uint8_t kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2;
int32_t dos_seek(uint16_t handle, int32_t offset, uint8_t whence);
// The handle is free afterwards even when the close reports an error.
int32_t dos_close(uint16_t handle);
int32_t dos_filelength(uint16_t handle);
// Date and time in DOS packed form (date: year-1980 << 9 | month << 5 | day;
// time: hour << 11 | minute << 5 | seconds / 2), host local time.
int32_t dos_getftime(uint16_t handle, uint16_t* date, uint16_t* time);
int32_t dos_setftime(uint16_t handle, uint16_t date, uint16_t time);
// 1 when path names the very host file that handle has open (whatever drive
// letters, links or spellings lead there), 0 when not or when path does not
// exist.
int32_t dos_same_file(uint16_t handle, const std::string& path);

int32_t dos_delete(const std::string& path);
// Renames a file within one drive. Unlike DOS, an existing file of the new
// name is replaced in one step, so that a finished copy can take a target's
// place without the target ever missing or holding half its bytes. On a host
// folder the file keeps the replaced file's permissions, and its owner and
// group as far as the user may give them.
int32_t dos_rename(const std::string& from, const std::string& to);
int32_t dos_mkdir(const std::string& path);
int32_t dos_rmdir(const std::string& path);
int32_t dos_chdir(const std::string& path);  // an empty path is not a directory
// What path names, on any kind of drive: kDosAttrDirectory for a directory,
// a file's attributes (0 for a plain file), or a DOS error. A look, not file
// work: never a planned fault.
//
// A file marked read-only, hidden or system is protected as DOS protects
// it: it is never truncated, replaced or deleted (access denied), and a
// read-only one is not opened for writing. On a host folder only read-only
// exists: a file with no write permission, or one the user may not write.
constexpr int32_t kDosAttrReadOnly = 0x01, kDosAttrHidden = 0x02, kDosAttrSystem = 0x04, kDosAttrDirectory = 0x10;
int32_t dos_get_attributes(const std::string& path);
int32_t dos_setdrive(uint8_t drive);  // 0 = A
uint8_t dos_getdrive();               // 0 = A
// Current directory of drive (0 = current, 1 = A) without drive or leading "\".
int32_t dos_getcwd(uint8_t drive, std::string* out);
// The current drive and directory as a full DOS path: "C:\" at a root,
// otherwise "C:\DIR\SUB" without a final "\". With a drive (0 = A), that
// drive's current directory.
std::string dos_current_path();
std::string dos_current_path(uint8_t drive);

// The host path a DOS path resolves to (for messages and tests); empty when
// it cannot be resolved. On an image drive, the image file and the path in
// it: "/home/u/disk.img:\DIR\FILE" (no host file of that name exists).
std::string dos_host_path(const std::string& path);

// ---- Faults on demand, so tests can see what the user keeps when a disk
// fails. The nth call of a kind (counted from 1 since dos_reset) fails:
//   hardware         a read or write fault offered to vector 24h
//   write_protected  the write-protect error offered to vector 24h
//   disk_full        a write puts down half its bytes and the drive is then
//                    full (later writes put down none); other calls are
//                    refused with access denied
//   vanished         the file or folder is not found
enum class DosCall : uint8_t { open, create, read, write, close, rename, mkdir, rmdir, setftime, remove, count };
enum class DosFault : uint8_t { hardware, write_protected, disk_full, vanished };
void dos_fail_call(DosCall call, uint32_t nth, DosFault fault);
uint32_t dos_calls(DosCall call);  // calls of that kind since dos_reset
const char* dos_call_name(DosCall call);
// Whether text is "CALL:N:FAULT", for example "write:3:disk_full"; false
// with a message. Only a look: nothing is planned.
bool dos_parse_fault(const std::string& text, std::string* err);
// Plans the fault text names, as dos_fail_call does; false with a message
// when it is no fault.
bool dos_plan_fault(const std::string& text, std::string* err);

}  // namespace platform
