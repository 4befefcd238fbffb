/*
 * Holds the installer's message texts, the editable target-directory field, the colour settings
 * and flags, and the three screen descriptors: the form, its key-help line and the help viewer.
 * Every object the program can change has a const twin holding its load-time value, and
 * instmsg_reset copies each twin back. The form's single row points its text at msg_inst_str00 and
 * its help at help_inst, so editing the form writes straight into that buffer. For that reason the
 * reset restores the buffers as well as the structures.
 */
#include "install/instmsg.h"

#include "install/install.h"

#include <cstring>

const char msg_logo_01[] = "INSTALLATION";
const char msg_logo_02[] = "KVT-232 V1.1";
const char msg_e_reset[] = "Press Enter to reset system, or other keys to cancel.";
const char msg_e_2[] = "Memory overflow!";
const char msg_f_err_1[] = "Can not open 8 X 16 font file(8X16.FNT)!";
const char msg_f_err_2[] = "Can not open 16 X 18 font file(16X18.FNT)!";
const char msg_m_help_00[] = " Help Message ";
const char msg_h_fname[] = "DOS\\DOSINST.HLP";
const char msg_h_error_01[] = " Can't find the installation help message! ";
const char msg_h_error_03[] = " Memory overflow! Press any key to continue. ";
const char msg_copy_help[] = "Press Esc to abort from installation.";
const char msg_copy_01[] = "  0% Complete";
const char msg_copy_02[] = "Source file :";
const char msg_copy_03[] = "Target file :";
const char msg_copy_04[] = "Copy files : ";
const char msg_copy_abort[] = "Do you want to abort from installation (Y/N)?";
const char msg_inst_title[] = "Installation";
const char msg_inst_des0[] = "Target directory     ";
// Load-time copy of the field text, used only by instmsg_reset; the static_assert below ties its
// length to the field.
static const char inst_str00_initial[] = "C:\\NORV                     ";
// Edited in place through inst_menu's row; it must stay exactly INST_FIELD_LEN + 1 bytes for the
// memcpy in instmsg_reset to restore it whole.
char msg_inst_str00[INST_FIELD_LEN + 1] = "C:\\NORV                     ";
// Left writable because the box may rewrite its tabs; instmsg_reset puts the same literal back,
// which fits exactly since the text is identical.
char msg_inst_help[] = "F1: Help    F2: Start installation";
const char msg_inst_e02[] = "Directory error! Press any key to continue.";
const char msg_inst_e03[] = "Source file not find! Continue installing (Y/N)?";
// Takes one int, the number of files copied.
const char msg_inst_ok0[] = "Installation complete, %d files copied.";
const char msg_inst_ok1[] = "After leaving this program, you have to run ";
// Takes one string, printed directly before the BIN part.
const char msg_inst_ok2[] = "%sBIN\\SETUP.EXE";
const char msg_inst_ok3[] = "program to setup board & driver initial values.";
const char msg_inst_ok4[] = "Do you want to run SETUP.EXE now ?(Y/N)";
const char msg_inst_bin[] = "BIN";
// Takes one string, the name of the existing file.
const char msg_inst_exist[] = "%s already exist. Overwrite it (Y/N)?";
const char msg_path[] = "DOS\\BIN\\";
const char msg_info_fname[] = "DOS\\DOSINST.INF";
const char msg_info_miss[] = "Can not find DOSINST.INF file! Press any key to quit.";
const char msg_info_big[] = "DOSINST.INF is too large! Press any key to quit.";
const char msg_info_read[] = "Can not read DOSINST.INF file! Press any key to quit.";
// These three each take the refused entry's name as their one string.
const char msg_info_skip[] = "Unsafe name skipped: %s";
const char msg_info_long[] = "Name too long, skipped: %s";
const char msg_info_device[] = "DOS device name skipped: %s";
const char msg_copy_e_read[] = "Can not read the source file! Press any key to continue.";
const char msg_copy_e_damaged[] = "The source file is damaged! Press any key to continue.";
const char msg_copy_e_create[] = "Can not create the target file! Press any key to continue.";
const char msg_copy_e_write[] = "Can not write the target file! Press any key to continue.";
const char msg_copy_e_disk[] = "Can not write the target disk! Press any key to continue.";
const char msg_copy_e_same[] = "The target file is its own source! Press any key to continue.";

// Fails the build if the initial text is not exactly 28 characters plus terminator, which keeps
// the reset's memcpy from reading past or short of it.
static_assert(sizeof inst_str00_initial == INST_FIELD_LEN + 1);

// Colour numbers and flags start at their colour values; welcome swaps the ones marked in the
// header for monochrome.
int16_t enable_reset = 1;
int16_t go_flag = 0;
int16_t G_win_pattern = 0;
int16_t G_window_back = 3;
int16_t G_window_char = 1;
int16_t G_hint_char = 8;
int16_t G_help_char = 4;
int16_t G_logo_norv = 11;
int16_t G_logo_char = 10;

// The installation form: one row, the target directory field; its help line;
// the help viewer, which f_help fills before each use.
// clang-format off
static const GHelp help_inst_initial = {.helpmsg = msg_inst_help, .total = 0, .item = {}};
// Its row's help pointer is the live help_inst, not the twin, so copying this back into inst_menu
// keeps the link to what f_help and the form use.
static const GEdit2 inst_menu_initial = {
    .x = 15, .y = 11, .total = 1, .title = msg_inst_title, .act_item = 0, .wid = nullptr, .help = &help_inst,
    .item = {{.flag = 1, .des = msg_inst_des0, .total = 1, .act_item = 0, .str = {msg_inst_str00}, .item_no = {},
              .x = {}, .y = 0, .sel_total = 0, .sel_item = 0, .sel_str = nullptr}}};
// The buffer and line-table pointers stay null until f_help sets them before showing the viewer.
static const GViewfile help_menu_initial = {.x = 5, .y = 3, .w = 70, .h = 18, .title = msg_m_help_00, .width = 70,
                                            .buf_ptr = nullptr, .line_tab = nullptr, .view_begin = 0,
                                            .view_line = 0, .total_line = 0, .wid_x = 0, .wid_y = 0, .wid = nullptr};
// clang-format on
GHelp help_inst = help_inst_initial;
// Live copies start as the twins and are what the rest of the installer reads and changes.
GEdit2 inst_menu = inst_menu_initial;
GViewfile help_menu = help_menu_initial;

// Copying the viewer twin back clears buf_ptr and line_tab; the buffer they pointed at is freed by
// f_help itself after each use.
void instmsg_reset() {
    help_inst = help_inst_initial;
    inst_menu = inst_menu_initial;
    help_menu = help_menu_initial;
    std::strcpy(msg_inst_help, "F1: Help    F2: Start installation");
    std::memcpy(msg_inst_str00, inst_str00_initial, sizeof msg_inst_str00);
    enable_reset = 1;
    go_flag = 0;
    G_win_pattern = 0;
    G_window_back = 3;
    G_window_char = 1;
    G_hint_char = 8;
    G_help_char = 4;
    G_logo_norv = 11;
    G_logo_char = 10;
}
