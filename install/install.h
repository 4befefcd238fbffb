// The installer: entry and form loop, system-key hooks, title screen, help and
// the copy engine. Texts and colours are in instmsg.h, the installation list
// in inst_list.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "lib/win/win.h"

// ---- Entry and form loop ----
extern char* system_path;  // the installer's folder, ending in "\" or ":" (or empty)
extern char graph_path[80];
extern int16_t graph_type;  // 1 colour style, 0 monochrome
// The host folder a completed installation went to ("" until then).
extern std::string installed_into;
// Why the disks could not take a completed installation at its end ("" when
// they did, or nothing was installed).
extern std::string commit_error;
int install_main(int argc, char** argv);
void install();

// ---- Answers given beforehand, for runs nobody watches ----
// Each answer given is taken where its question would wait for a key. A run
// with a target is unattended: the form's field is filled in and the
// installation started as if F2 were pressed, a question without an answer
// takes the default below, and a message box that would wait for a key ends
// the run (its text on stderr) instead.
struct PresetAnswers {
    std::string target;  // non-empty: unattended, into this target
    int overwrite = -1;  // 1 reuse an existing target; -1 ask (unattended: end the run)
    int run_setup = -1;  // 1 start SETUP.EXE, 0 not; -1 ask (unattended: not)
};
extern PresetAnswers preset;
constexpr int kExitTargetExists = 7;      // unattended: the target exists and no --overwrite
constexpr int kExitStopped = 8;           // unattended: a message of the installer ended the run
constexpr int kExitNothingToInstall = 9;  // unattended: the list names no file to install
constexpr int kExitLogNotWritten = 10;    // the --log file could not be written
inline bool unattended() { return !preset.target.empty(); }
// A message box's text without its plea for a key ("... Press any key to
// continue."), for stderr and the log.
std::string message_text(const char* box_text);
// Ends an unattended run: the outcome in the log, text on stderr.
[[noreturn]] void end_unattended(int status, const std::string& text);

// The installation log (none when null): a line per file and the outcome,
// each put out at once, so a run that is killed leaves a log of how far it
// got. Fields are separated by tabs.
extern std::FILE* install_log;
extern bool install_log_outcome;  // the outcome line is written
// Why the log could not be written (an errno value), 0 while it could.
extern int install_log_error;
void log_line(const std::string& line);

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
constexpr int16_t INST_NOT_FOUND = -1;  // list missing, or the user stopped at a missing source
constexpr int16_t INST_DIR_ERROR = -2;  // bad target, or nothing to copy
constexpr int16_t INST_DECLINED = -3;   // the user would not reuse an existing target
constexpr int16_t INST_FAILED = -4;     // a file could not be read, expanded, created or written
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
