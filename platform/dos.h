// DOS file and directory services over host folders. Drive letters map to
// host folders; each path component is matched case-insensitively and new names
// are created as written; each drive keeps its own current directory; ".." and
// absolute paths never lead out of a drive's folder.
//
// Results are a value >= 0 on success or minus a DOS error code.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

namespace doserr {
constexpr int32_t kFileNotFound = 2, kPathNotFound = 3, kTooManyOpenFiles = 4, kAccessDenied = 5,
                  kInvalidHandle = 6, kInvalidAccess = 12, kInvalidDrive = 15, kFailOnInt24 = 83;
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
}
void dos_install_default_int24();

struct DriveOptions {
    bool write_protected = false;  // every write, create, delete or mkdir is a critical error
};

// Unmaps every drive and closes every file; the current drive becomes C.
void dos_reset();
// Maps drive letter (A-Z) to an existing host folder. False, with a message
// in *err, when the folder does not exist or the letter is not a letter.
bool dos_map_drive(char letter, const std::string& host_dir, std::string* err = nullptr, DriveOptions options = {});

constexpr uint8_t kDosRead = 0, kDosWrite = 1, kDosReadWrite = 2;
int32_t dos_open(const std::string& path, uint8_t access);
int32_t dos_create(const std::string& path);  // creates or truncates
int32_t dos_read(uint16_t handle, uint8_t* buf, uint16_t n);
int32_t dos_write(uint16_t handle, const uint8_t* buf, uint16_t n);
constexpr uint8_t kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2;
int32_t dos_seek(uint16_t handle, int32_t offset, uint8_t whence);
int32_t dos_close(uint16_t handle);
int32_t dos_filelength(uint16_t handle);
// Date and time in DOS packed form (date: year-1980 << 9 | month << 5 | day;
// time: hour << 11 | minute << 5 | seconds / 2), host local time.
int32_t dos_getftime(uint16_t handle, uint16_t* date, uint16_t* time);
int32_t dos_setftime(uint16_t handle, uint16_t date, uint16_t time);

int32_t dos_delete(const std::string& path);
int32_t dos_mkdir(const std::string& path);
int32_t dos_chdir(const std::string& path);
int32_t dos_setdrive(uint8_t drive);  // 0 = A
uint8_t dos_getdrive();               // 0 = A
// Current directory of drive (0 = current, 1 = A) without drive or leading "\".
int32_t dos_getcwd(uint8_t drive, std::string* out);
// The current drive and directory as a full DOS path: "C:\" at a root,
// otherwise "C:\DIR\SUB" without a final "\".
std::string dos_current_path();

// The host path a DOS path resolves to (for messages and tests); empty when
// it cannot be resolved.
std::string dos_host_path(const std::string& path);

}  // namespace platform
