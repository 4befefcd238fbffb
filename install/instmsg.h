// The installer's texts and colour settings, all in one data module.
#pragma once

#include <cstdint>

extern const char msg_logo_01[];
extern const char msg_logo_02[];
extern const char msg_e_reset[];
extern const char msg_e_2[];
extern const char msg_f_err_1[];
extern const char msg_f_err_2[];
extern const char msg_m_help_00[];
extern const char msg_h_fname[];
extern const char msg_h_error_01[];
extern const char msg_h_error_03[];
extern const char msg_copy_help[];
extern const char msg_copy_01[];
extern const char msg_copy_02[];
extern const char msg_copy_03[];
extern const char msg_copy_04[];
extern const char msg_copy_abort[];
extern const char msg_inst_title[];
extern const char msg_inst_des0[];
// The form field's text, edited in place: the default target directory padded
// with blanks to 28 characters, which is also the longest that can be typed.
constexpr int INST_FIELD_LEN = 28;
extern char msg_inst_str00[INST_FIELD_LEN + 1];
extern char msg_inst_help[];  // a key-help line: the box may turn its tabs into blanks
extern const char msg_inst_e02[];
extern const char msg_inst_e03[];
extern const char msg_inst_ok0[];
extern const char msg_inst_ok1[];
extern const char msg_inst_ok2[];
extern const char msg_inst_ok3[];
extern const char msg_inst_ok4[];
extern const char msg_inst_bin[];
extern const char msg_inst_exist[];
extern const char msg_path[];
extern const char msg_info_fname[];
extern const char msg_info_miss[];
// Shown when the installation list cannot be used as a whole (too long, or
// more file lines than the table holds).
extern const char msg_info_big[];
extern const char msg_info_read[];  // the list was found but could not be read
// Shown once for the entries of the list that were refused: the first one's
// name (cut to fit the box) and how many more. An entry that would reach
// outside the installer's or the target directory is unsafe; one whose path
// is too long once joined, and one that names a DOS device, are told apart.
extern const char msg_info_skip[];
extern const char msg_info_long[];
extern const char msg_info_device[];

// Failures of one file during copying; the attempt ends after the message.
extern const char msg_copy_e_read[];
extern const char msg_copy_e_damaged[];
extern const char msg_copy_e_create[];
extern const char msg_copy_e_write[];
extern const char msg_copy_e_disk[];  // the disks could not take the installation at its end
extern const char msg_copy_e_same[];  // a compressed source listed as its own target

// Colour settings and flags; the title screen switches the marked ones to
// their monochrome values.
extern int16_t enable_reset;
extern int16_t go_flag;
extern int16_t G_win_pattern;  // monochrome 2
extern int16_t G_window_back;  // monochrome 15
extern int16_t G_window_char;  // monochrome 0
extern int16_t G_hint_char;    // monochrome 0
extern int16_t G_help_char;
extern int16_t G_logo_norv;  // monochrome 15
extern int16_t G_logo_char;  // monochrome 15

// Back to the values at program load (the form text included).
void instmsg_reset();
