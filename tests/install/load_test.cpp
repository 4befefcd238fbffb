// The installer's globals hold their load values twice: as initialisers and
// in install_reset. A test that resets must start where a program starts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "install/inst_list.h"
#include "install/install.h"
#include "install/instmsg.h"

namespace {

// Copies an object's raw bytes, so arrays are compared in full, pointer members by address, and
// any byte change shows up.
template <typename T>
std::vector<uint8_t> bytes_of(const T& object) {
    const auto* p = reinterpret_cast<const uint8_t*>(&object);
    return {p, p + sizeof object};
}

// One snapshot of the installer's globals; the defaulted operator== compares each member in turn.
struct InstallGlobals {
    // Kept as a pointer, so equality means the same storage, not the same text.
    char* system_path;
    std::string graph_path;
    int16_t graph_type;
    std::string installed_into;
    GEdit2 inst_menu;
    GHelp help_inst;
    GViewfile help_menu;
    // field takes all sizeof msg_inst_str00 bytes, so bytes after the first NUL also count.
    std::string field, help_line;
    std::vector<int16_t> flags_and_colours;
    std::vector<uint8_t> t2_buffer, tmp_buffer, source_fname, target_fname;
    int16_t copy_files;
    int32_t copy_length, copyed_len;
    int16_t list_skipped;
    std::vector<uint8_t> list_skipped_name, list_skipped_why;
    bool operator==(const InstallGlobals&) const = default;
};

// Reads the globals as they are now; called once before main and again after install_reset.
InstallGlobals install_globals() {
    return {system_path,
            graph_path,
            graph_type,
            installed_into,
            inst_menu,
            help_inst,
            help_menu,
            std::string(msg_inst_str00, sizeof msg_inst_str00),
            msg_inst_help,
            {enable_reset, go_flag, G_win_pattern, G_window_back, G_window_char, G_hint_char, G_help_char, G_logo_norv,
             G_logo_char},
            bytes_of(t2_buffer),
            bytes_of(tmp_buffer),
            bytes_of(source_fname),
            bytes_of(target_fname),
            copy_files,
            copy_length,
            copyed_len,
            list_skipped,
            bytes_of(list_skipped_name),
            bytes_of(list_skipped_why)};
}

// Taken before main, as a program finds them.
const InstallGlobals g_at_load = install_globals();

// A writable array whose address differs from any value the installer's own initialiser gives
// system_path.
char g_elsewhere[] = "ELSEWHERE";

// Every captured global is changed, then install_reset must bring back the snapshot taken before
// main.
TEST(InstallLoad, ResetGivesBackTheInitialisedValues) {
    system_path = g_elsewhere;
    std::strcpy(graph_path, "A:\\DOS\\BIN\\");
    graph_type = 0;
    installed_into = "/tmp/somewhere";
    inst_menu.x = 3;
    inst_menu.act_item = 1;
    inst_menu.item[0].sel_item = 2;
    help_inst.total = 4;
    help_menu.view_line = 9;
    help_menu.buf_ptr = t2_buffer;
    std::memset(msg_inst_str00, 'X', INST_FIELD_LEN);
    msg_inst_help[2] = ' ';
    enable_reset = 0;
    go_flag = 1;
    G_win_pattern = 2;
    G_window_back = G_window_char = G_hint_char = G_help_char = G_logo_norv = G_logo_char = 15;
    std::memset(t2_buffer, 0xA5, sizeof t2_buffer);
    std::memset(tmp_buffer, 'x', sizeof tmp_buffer);
    // Stores a pointer, so the comparison looks at the address held in these slots.
    source_fname[0] = target_fname[1] = tmp_buffer;
    copy_files = 7;
    copy_length = 70000;
    copyed_len = 1234;
    list_skipped = 2;
    std::strcpy(list_skipped_name[0], "..\\ESCAPE");
    list_skipped_why[1] = SKIP_DEVICE;
    // Proves the changes reached the snapshot, so the equality after reset is not trivially true.
    ASSERT_FALSE(install_globals() == g_at_load);
    install_reset();
    EXPECT_TRUE(install_globals() == g_at_load);
}

}  // namespace
