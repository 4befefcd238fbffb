// The installer's entry and its form loop.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "install/inst_list.h"
#include "install/install.h"
#include "install/instmsg.h"
#include "lib/sys/sys.h"
#include "platform/dos/dos.h"
#include "platform/run/machine_exit.h"

char* system_path = nullptr;
char graph_path[80];
std::string installed_into;
std::string commit_error;
int16_t graph_type = 1;
PresetAnswers preset;
std::FILE* install_log = nullptr;
bool install_log_outcome = false;
int install_log_error = 0;

namespace {
char program_path[80];
}

void log_line(const std::string& line) {
    if (!install_log) return;
    errno = 0;
    if ((std::fprintf(install_log, "%s\n", line.c_str()) < 0 || std::fflush(install_log) != 0) && !install_log_error)
        install_log_error = errno ? errno : EIO;
}

std::string message_text(const char* box_text) {
    std::string text = box_text;
    if (const size_t plea = text.find(" Press any key"); plea != std::string::npos) text.resize(plea);
    return text;
}

void end_unattended(int status, const std::string& text) {
    log_line("outcome\tstopped\t" + text);
    install_log_outcome = true;
    platform::machine_exit(status, text);
}

int install_main(int argc, char** argv) {
    save_setup_pattern(argc, argv);
    // The installer's folder: its own path up to the last ":" or "\".
    std::snprintf(program_path, sizeof program_path, "%s", argc > 0 ? argv[0] : "");
    program_path[folder_length(program_path)] = '\0';
    system_path = program_path;

    ckbdint_init();
    std::snprintf(graph_path, sizeof graph_path, "%s", system_path);
    graph_type = (argc > 1 && (argv[1][0] == 'h' || argv[1][0] == 'H')) ? 0 : 1;
    std::strncat(graph_path, msg_path, sizeof graph_path - std::strlen(graph_path) - 1);

    const int16_t r = style_init(graph_type, graph_path);
    if (r >= -4 && r <= -1) {
        style_end();
        ckbdint_end();
        static const char* const messages[] = {msg_f_err_1, msg_e_2, msg_f_err_2, msg_e_2};
        // Unattended, it ends the run as a message box would.
        if (unattended()) end_unattended(kExitStopped, messages[-r - 1]);
        std::fputs(messages[-r - 1], stdout);
        std::fflush(stdout);
        return 0;
    }
    welcome();
    mouse_reset();
    set_help_window_type(2);
    grab_int24();
    install();
    release_int24();
    style_end();
    ckbdint_end();
    return 0;
}

void install() {
    char targetd[80] = "";
    bool completed = false;
    // The preset target stands in the field as if typed, and is started once.
    bool started = !unattended();
    if (!started) {
        std::memset(msg_inst_str00, ' ', INST_FIELD_LEN);
        std::memcpy(msg_inst_str00, preset.target.data(), std::min<size_t>(preset.target.size(), INST_FIELD_LEN));
    }
    edit2_init(&inst_menu);
    for (;;) {
        const int16_t key = started ? edit2(&inst_menu) : KEY_F2;
        started = true;
        if (key == KEY_F1) {
            f_help();
        } else if (key == KEY_F2) {
            if (start_install(targetd) == 0) {
                completed = true;
                break;
            }
            if (unattended()) break;  // nobody would edit the form again
        } else if (key == KEY_ESC) {
            break;
        }
    }
    edit2_end(&inst_menu);
    // An unattended start that ended without a box (an installation list
    // that names no file) has nobody to say so: the run ends here.
    if (!completed && unattended())
        end_unattended(kExitNothingToInstall,
                       copy_files == 0 ? "DOSINST.INF names no file to install" : "nothing was installed");
    if (!completed) return;
    // Complete only once the disks hold it: a disk image takes its changes
    // here, and a failure is told in a box of our own, not after "complete".
    if (std::string why; !platform::dos_sync(&why)) {
        commit_error = why;
        confirm(msg_copy_e_disk, 12);
        return;
    }
    installed_into = platform::dos_host_path(targetd);

    GWIN* box = gw_open3(6, 8, 70, 6, 1);
    char line[160];
    auto centred = [](const char* text) {
        return static_cast<int16_t>((70 - static_cast<int>(std::strlen(text))) / 2);
    };
    auto highlighted = [&](int16_t col, int16_t row, const char* text) {
        if (box) box->color.win_char = G_help_char;
        cgw_printxyc(box, col, row, text, 0);
        if (box) box->color.win_char = G_window_char;
    };
    std::snprintf(line, sizeof line, msg_inst_ok0, copy_files);
    cgw_printxyc(box, centred(line), 0, line, 0);
    const int16_t k = (70 - 44) / 2;
    cgw_printxyc(box, k, 1, msg_inst_ok1, 0);
    std::snprintf(line, sizeof line, msg_inst_ok2, targetd);
    highlighted(centred(line), 2, line);
    cgw_printxyc(box, k, 3, msg_inst_ok3, 0);
    highlighted(centred(msg_inst_ok4), 4, msg_inst_ok4);

    // Straight from the keyboard, past the key queue and its idle hook,
    // unless answered beforehand.
    int key;
    if (preset.run_setup >= 0 || unattended()) {
        key = preset.run_setup == 1 ? 'Y' : 'N';
    } else {
        do key = _getch();
        while (key != 'Y' && key != 'y' && key != 'N' && key != 'n');
    }
    if (key == 'Y' || key == 'y') {
        go_flag = 1;
        if (targetd[0] && targetd[1] == ':') platform::dos_setdrive(static_cast<uint8_t>(targetd[0] - 'A'));
        platform::dos_chdir(targetd);
        platform::dos_chdir("bin");
    }
    gw_close3(box);
}

void install_reset() {
    system_path = nullptr;
    graph_path[0] = '\0';
    installed_into.clear();
    commit_error.clear();
    graph_type = 1;
    preset = {};
    install_log = nullptr;
    install_log_outcome = false;
    install_log_error = 0;
    program_path[0] = '\0';
    instmsg_reset();
    inst_list_reset();
    copy_reset();
}
