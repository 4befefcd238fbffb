#include "install/instmsg.h"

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
static const char inst_str00_initial[] = "C:\\NORV                     ";
char msg_inst_str00[INST_FIELD_LEN + 1] = "C:\\NORV                     ";
const char msg_inst_help[] = "F1: Help    F2: Start installation";
const char msg_inst_e02[] = "Directory error! Press any key to continue.";
const char msg_inst_e03[] = "Source file not find! Continue installing (Y/N)?";
const char msg_inst_ok0[] = "Installation complete, %d files copied.";
const char msg_inst_ok1[] = "After leaving this program, you have to run ";
const char msg_inst_ok2[] = "%sBIN\\SETUP.EXE";
const char msg_inst_ok3[] = "program to setup board & driver initial values.";
const char msg_inst_ok4[] = "Do you want to run SETUP.EXE now ?(Y/N)";
const char msg_inst_bin[] = "BIN";
const char msg_inst_exist[] = "%s already exist. Overwrite it (Y/N)?";
const char msg_path[] = "DOS\\BIN\\";
const char msg_info_fname[] = "DOS\\DOSINST.INF";
const char msg_info_miss[] = "Can not find DOSINST.INF file! Press any key to quit.";
const char msg_info_big[] = "DOSINST.INF is too large! Press any key to quit.";
const char msg_info_skip[] = "Unsafe name skipped: %s";

static_assert(sizeof inst_str00_initial == INST_FIELD_LEN + 1);

int16_t enable_reset = 1;
int16_t go_flag = 0;
int16_t G_win_pattern = 0;
int16_t G_window_back = 3;
int16_t G_window_char = 1;
int16_t G_hint_char = 8;
int16_t G_help_char = 4;
int16_t G_logo_norv = 11;
int16_t G_logo_char = 10;

void instmsg_reset() {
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
