// The installation list DOS\DOSINST.INF: directory lines create the target's
// directory tree, file lines fill the table of source and target names.
#pragma once

#include <cstdint>

constexpr int TMP_BUFFER_SIZE = 5120;
constexpr int MAX_COPY_FILES = 200;
constexpr int MAX_PATH_LEN = 79;  // a joined path or a directory name

extern char tmp_buffer[TMP_BUFFER_SIZE];
extern char* source_fname[MAX_COPY_FILES];  // relative to the installer's directory
extern char* target_fname[MAX_COPY_FILES];  // relative to the target directory
extern int16_t copy_files;
extern int32_t copy_length;  // source bytes of the entries whose source opened
extern int32_t copyed_len;   // source bytes processed so far

// f_total_files results other than the entry count.
constexpr int16_t LIST_MISSING = -1;     // the list cannot be opened
constexpr int16_t LIST_TOO_BIG = -2;     // 5120 bytes or more, or over 200 file lines
constexpr int16_t LIST_UNREADABLE = -3;  // opened, but reading it failed

// Names the reader refused: absolute, with a drive, climbing out with "..",
// naming a DOS device, or too long once joined (for the reader's buffers, or
// for DOS, which takes 64 characters of a path after its drive). Their lines
// are skipped; nothing is created or copied for them.
constexpr int MAX_LIST_SKIPPED = 16;
constexpr uint8_t SKIP_UNSAFE = 0;                                  // leaves its folder
constexpr uint8_t SKIP_LONG = 1;                                    // too long once joined
constexpr uint8_t SKIP_DEVICE = 2;                                  // a DOS device (CON, NUL, LPT1.TXT ...) in it
extern int16_t list_skipped;                                        // how many were refused
extern char list_skipped_name[MAX_LIST_SKIPPED][MAX_PATH_LEN + 1];  // the first ones
extern uint8_t list_skipped_why[MAX_LIST_SKIPPED];                  // a SKIP_ reason for each

// sour_dir ends in "\"; the target directory must be the current directory.
// Returns the number of entries or a LIST_ code. The current directory is the
// same on return.
int16_t f_total_files(const char* sour_dir);

// Back to the program-load state.
void inst_list_reset();
