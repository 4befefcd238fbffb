// The installer: entry and form loop, system-key hooks, title screen, help and
// the copy engine. Texts and colours are in instmsg.h, the installation list
// in inst_list.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/win/win.h"

// ---- Entry and form loop ----
extern char* system_path;  // the installer's folder, ending in "\" or ":" (or empty)
extern char graph_path[80];
extern int16_t graph_type;  // 1 colour style, 0 monochrome
// The host folder a completed installation went to ("" until then).
extern std::string installed_into;
int install_main(int argc, char** argv);
void install();

// ---- System-key hooks ----
void reset_handle();
void print_scr_HP();
// One-line message box at text row a: waits for a key and returns it.
int16_t confirm(const char* str, int16_t a);

// ---- Title screen ----
extern const std::array<uint8_t, 34 * 5> norv_mark;  // 34 rows of 5 bytes
extern const uint8_t welcome_patterns[23][8];
void welcome();
int16_t put_10yr_norv(int16_t x0, int16_t y0, int16_t color);
int16_t show_process(int16_t x0, int16_t y0, int16_t w, int16_t h, const uint8_t* char_ptr, uint16_t color);
void setup_background_pattern();
void save_setup_pattern(int argc, char** argv);

// ---- Help ----
constexpr uint16_t HELP_TEXT_SIZE = 0x4000;    // only this much of the help file is shown
constexpr uint16_t HELP_BUFFER_SIZE = 0x6000;  // the text, then the line table
constexpr int HELP_MAX_LINES = 0x2000 / 2;     // entries of the line table
// Fills the line table for n bytes of text (n up to HELP_TEXT_SIZE; a zero
// byte is put after a shorter text) and returns the number of lines; *width
// gets the widest line in columns, at least min_width.
int16_t help_lines(uint8_t* text, uint16_t n, uint16_t* line_tab, int16_t min_width, int16_t* width);
void f_help();

// ---- Copy engine ----
constexpr int T2_BUFFER_SIZE = 10240;
extern uint8_t t2_buffer[T2_BUFFER_SIZE];
// start_install results besides 0 (done) and 1 (aborted with Esc).
constexpr int16_t INST_NOT_FOUND = -1;   // list missing, or the user stopped at a missing source
constexpr int16_t INST_DIR_ERROR = -2;   // bad target, or nothing to copy
constexpr int16_t INST_DECLINED = -3;    // the user would not reuse an existing target
constexpr int16_t INST_FAILED = -4;      // a file could not be read, expanded, created or written
int16_t start_install(char* targetd);
// Program-load state of the copy engine (part of install_reset); a copy left
// unfinished is forgotten, not deleted.
void copy_reset();
int16_t f_copy_file(GWIN* wid, const char* sour_dir, const char* dist_dir, int16_t winlen);
int16_t f_file_copy(GWIN* wid, const char* sour_fname, const char* dist_fname, int16_t winlen, int16_t compflag);
int16_t space_string(const char* str);
// Length of the folder part of a DOS path: up to and with its last "\" or
// ":" (0 when it has neither).
size_t folder_length(const char* path);
// The message about the list's refused names: the first one's name and how
// many more, short enough for a box on the screen.
std::string skipped_report();

// ---- Forms and help records ----
extern GEdit2 inst_menu;
extern GHelp help_inst;
extern GViewfile help_menu;

// Program-load state of the whole installer: its own globals, the messages
// and forms, the installation list and the copy engine.
void install_reset();
