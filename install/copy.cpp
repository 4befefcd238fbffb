// One installation attempt: check or create the target directory, read the
// installation list, copy (or expand) every listed file with progress, and
// let the user abort between files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/cmpfile.h"
#include "install/inst_list.h"
#include "install/inst_list_bytes.h"
#include "install/install.h"
#include "install/instmsg.h"
#include "lib/sys/sys.h"
#include "platform/dos/dos.h"
#include "platform/run/machine_exit.h"

uint8_t t2_buffer[T2_BUFFER_SIZE];

namespace {

bool yes(int key) { return key == 'Y' || key == 'y'; }
bool yes_or_no(int key) { return yes(key) || key == 'N' || key == 'n'; }

// Asks in a message box until the answer is Y or N.
bool ask(const char* question) {
    int key;
    do key = confirm(question, 21);
    while (!yes_or_no(key));
    return yes(key);
}

void go_back(const std::string& cwd) {
    platform::dos_setdrive(static_cast<uint8_t>(cwd[0] - 'A'));
    platform::dos_chdir(cwd.substr(2));
}

void put_text(GWIN* wid, int col, int row, const char* text) {
    cgw_putsxyc(wid, static_cast<int16_t>(col), static_cast<int16_t>(row), text, 0);
}

// text padded with blanks to width characters (a longer one whole).
std::string padded(const char* text, int width) {
    std::string s = text;
    if (static_cast<int>(s.size()) < width) s.append(static_cast<size_t>(width - static_cast<int>(s.size())), ' ');
    return s;
}

void show_percent(GWIN* wid, int16_t winlen, int32_t percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(percent));
    put_text(wid, winlen - 16, 0, text);
}

// Whether DOS can enter a folder by its full path ("C:\NORV"): it keeps
// 64 characters after the drive.
bool within_dos_path(const std::string& full) { return full.size() <= 2 + inst_list_bytes::kDosPathMax; }

// Creates the last level of a target that does not exist yet. The path's
// last name must be a DOS name (8.3), its parent must exist, and DOS must
// reach the new folder by its full path.
bool make_target(char* targetd) {
    const size_t folder = folder_length(targetd);
    char* sep = folder > 0 ? targetd + folder - 1 : nullptr;
    const char* name = sep ? sep + 1 : targetd;
    const char* dot = std::strchr(name, '.');
    const size_t base = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    const size_t ext = dot ? std::strlen(dot) : 0;

    std::string parent;
    if (sep && !(sep == targetd && *sep == '\\')) {
        const bool keep_sep = *sep == ':' || (sep > targetd && sep[-1] == ':');
        parent.assign(targetd, static_cast<size_t>(sep - targetd) + (keep_sep ? 1 : 0));
    }
    if (base > 8 || ext > 4 || parent.empty() || platform::dos_chdir(parent) < 0) return false;
    std::string full = platform::dos_current_path();
    if (full.back() != '\\') full += '\\';
    if (!within_dos_path(full + name)) return false;
    // A directory that cannot be made or entered is an error here, not a
    // silent fall back to the parent.
    if (platform::dos_mkdir(name) < 0 || platform::dos_chdir(name) < 0) return false;
    std::snprintf(targetd, 80, "%s", platform::dos_current_path().c_str());
    return true;
}

bool absolute(const char* path) { return path[0] == '\\' || (path[0] && path[1] == ':' && path[2] == '\\'); }

// Whether an existing target is reused: the answer given beforehand, else
// the user's. An unattended run without one ends here, nothing written.
bool reuse_target(const char* question, const char* targetd) {
    if (preset.overwrite == 1) return true;
    if (unattended())
        end_unattended(kExitTargetExists, std::string(targetd) + " already exists (--overwrite reuses it)");
    return ask(question);
}

// The file being copied, for the installation log: its line is written
// once, when the file's outcome is known (before a message box that may end
// the run).
struct FileRecord {
    std::string source, target;
    bool expanded = false;
    int64_t bytes = 0;  // written to the target (or kept, for its own source)
    bool logged = false;
};
FileRecord g_file;

void log_file(const char* result) {
    if (g_file.logged) return;
    g_file.logged = true;
    log_line("file\t" + g_file.source + "\t" + g_file.target + "\t" + std::to_string(g_file.bytes) + "\t" +
             (g_file.expanded ? "expanded" : "copied") + "\t" + result);
}

// The list's refused names, told once per attempt.
void report_skipped() {
    if (list_skipped > 0) confirm(skipped_report().c_str(), 21);
}

int32_t read_dos(void* ctx, uint8_t* buf, int32_t n) {
    const auto handle = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(ctx));
    return platform::dos_read(handle, buf, static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n));
}

// The copy under way, until it has taken its target's place or is deleted.
// A machine that stops in the middle (a restart from Ctrl+Alt+Del, the window
// closed) must not leave it behind.
std::string g_unfinished;
int32_t g_unfinished_handle = -1;  // while it is open

void close_unfinished() {
    if (g_unfinished_handle >= 0) platform::dos_close(static_cast<uint16_t>(g_unfinished_handle));
    g_unfinished_handle = -1;
}

void drop_unfinished_copy() {
    if (g_unfinished.empty()) return;
    // DOS deletes no open file (a disk image's drive refuses it): a stop in
    // the middle of the copy closes it first.
    close_unfinished();
    platform::dos_delete(g_unfinished);
    g_unfinished.clear();
}

// A new file beside the target, to take the target's place once it is
// complete: an existing target is never cut short or left half-written.
int32_t create_beside(const char* dist_fname, std::string* name) {
    const std::string folder(dist_fname, folder_length(dist_fname));
    for (int n = 0; n < 1000; ++n) {
        char temp[16];
        std::snprintf(temp, sizeof temp, "INST%04d.$$$", n);
        *name = folder + temp;
        const int32_t h = platform::dos_create_new(*name);
        if (h >= 0) {
            g_unfinished = *name;
            g_unfinished_handle = h;
        }
        if (h != -platform::doserr::kFileExists) return h;
    }
    return -platform::doserr::kFileExists;
}

// Ends a file that failed: the message, and nothing half-written left. The
// target itself was never touched.
int16_t fail_file(const char* message, uint16_t source, int32_t temp) {
    platform::dos_close(source);
    if (temp >= 0) close_unfinished();
    drop_unfinished_copy();
    log_file(("failed: " + message_text(message)).c_str());
    confirm(message, 21);
    return INST_FAILED;
}

}  // namespace

void copy_reset() {
    std::memset(t2_buffer, 0, sizeof t2_buffer);
    g_unfinished.clear();
    g_unfinished_handle = -1;
    g_file = {};
}

std::string skipped_report() {
    // A box wider than the screen would cut both ends off, so a long name is
    // shown by its beginning.
    constexpr size_t kShown = 36;
    std::string name = list_skipped_name[0];
    if (name.size() > kShown) name = name.substr(0, kShown - 3) + "...";
    char text[96];
    const char* format = list_skipped_why[0] == SKIP_LONG     ? msg_info_long
                         : list_skipped_why[0] == SKIP_DEVICE ? msg_info_device
                                                              : msg_info_skip;
    std::snprintf(text, sizeof text, format, name.c_str());
    if (list_skipped > 1) {
        const size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, " (+%d more)", list_skipped - 1);
    }
    return text;
}

size_t folder_length(const char* path) {
    size_t n = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == ':') n = i + 1;
    return n;
}

int16_t space_string(const char* str) {
    for (const char* p = str; *p; ++p)
        if (static_cast<uint8_t>(*p) >= 0x21 && static_cast<uint8_t>(*p) <= 0x7F) return 0;
    return 1;
}

int16_t start_install(char* targetd) {
    const char* field = inst_menu.item[0].str[0];
    if (space_string(field)) {
        confirm(msg_inst_e02, 21);
        return INST_DIR_ERROR;
    }
    const char* p = field;
    while (*p == ' ') ++p;
    int n = 0;
    for (; n < 79 && static_cast<uint8_t>(*p) >= 0x21 && static_cast<uint8_t>(*p) <= 0x7F; ++p)
        targetd[n++] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    targetd[n] = '\0';
    // The target ends at the first other byte; anything but blanks after it
    // ("C:\A B", a letter with an accent) would be dropped without a word,
    // and the files would go somewhere the user did not type.
    while (*p == ' ') ++p;
    // A DOS device anywhere in the path (C:\CON, C:\NORV\LPT1.DIR) is
    // reached instead of a folder.
    if (*p || !inst_list_bytes::device_in(targetd).empty()) {
        confirm(msg_inst_e02, 21);
        return INST_DIR_ERROR;
    }

    const std::string cwd = platform::dos_current_path();
    // "C:" alone names C:'s current directory: its drive is selected too, so
    // that the target and the list's folders land on that drive.
    if (targetd[0] && targetd[1] == ':') platform::dos_setdrive(static_cast<uint8_t>(targetd[0] - 'A'));
    // A refused target leaves its drive's current directory as it was, so
    // that a relative path typed next means what it meant before.
    const std::string target_drive_cwd = platform::dos_current_path().substr(2);
    const auto refuse = [&] {
        platform::dos_chdir(target_drive_cwd);
        go_back(cwd);
        confirm(msg_inst_e02, 21);
        return INST_DIR_ERROR;
    };

    if (platform::dos_chdir(targetd) >= 0) {
        // A folder whose path is too long for DOS (reached from a deep
        // current directory) is refused before the question.
        if (!within_dos_path(platform::dos_current_path())) return refuse();
        char question[160];
        std::snprintf(question, sizeof question, msg_inst_exist, targetd);
        if (!reuse_target(question, targetd)) {
            go_back(cwd);
            return INST_DECLINED;
        }
        // A relative path would no longer name the target from inside it.
        if (!absolute(targetd)) std::snprintf(targetd, 80, "%s", platform::dos_current_path().c_str());
    } else if (!make_target(targetd)) {
        return refuse();
    }
    if (targetd[std::strlen(targetd) - 1] != '\\') std::strcat(targetd, "\\");

    const size_t m = std::max(std::strlen(system_path), std::strlen(targetd));
    const auto w = static_cast<int16_t>(std::min<size_t>(13 + m + 36, 78));
    GWIN* wid = gw_open3(static_cast<int16_t>((80 - w) / 2), 18, w, 6, 1);
    put_text(wid, w - 16, 0, msg_copy_01);
    put_text(wid, 1, 0, msg_copy_04);
    put_text(wid, 1, 1, msg_copy_02);
    put_text(wid, 1, 2, msg_copy_03);
    put_text(wid, (w - 37) / 2, 4, msg_copy_help);

    platform::at_machine_exit(drop_unfinished_copy);
    int16_t result;
    const int16_t entries = f_total_files(system_path);
    if (entries < 0) {
        confirm(entries == LIST_TOO_BIG      ? msg_info_big
                : entries == LIST_UNREADABLE ? msg_info_read
                                             : msg_info_miss,
                21);
        result = INST_NOT_FOUND;
    } else {
        report_skipped();
        result = f_copy_file(wid, system_path, targetd, w);
    }

    platform::dos_chdir(msg_inst_bin);
    go_back(cwd);
    gw_close3(wid);
    return result;
}

int16_t f_copy_file(GWIN* wid, const char* sour_dir, const char* dist_dir, int16_t winlen) {
    if (copy_files == 0) return INST_DIR_ERROR;
    for (int i = 0; i < copy_files; ++i) {
        char source[160], target[160], count[16];
        std::snprintf(source, sizeof source, "%s%s", sour_dir, source_fname[i]);
        std::snprintf(target, sizeof target, "%s%s", dist_dir, target_fname[i]);
        std::snprintf(count, sizeof count, "%d/%d", i + 1, copy_files);
        put_text(wid, 14, 0, count);
        const int16_t compflag = source[std::strlen(source) - 1] == '~' ? 1 : 0;
        g_file = {source, target, compflag != 0};
        const int16_t r = f_file_copy(wid, source, target, winlen, compflag);
        log_file(r == 0 ? "ok" : r == 1 ? "ok, then stopped (Esc)" : "stopped");
        if (r) return r;
    }
    return 0;
}

int16_t f_file_copy(GWIN* wid, const char* sour_fname, const char* dist_fname, int16_t winlen, int16_t compflag) {
    put_text(wid, 15, 1, padded(sour_fname, winlen - 16).c_str());
    put_text(wid, 15, 2, padded(dist_fname, winlen - 16).c_str());

    const int32_t in = platform::dos_open(sour_fname, platform::kDosRead);
    if (in < 0) {
        const std::string blanks(static_cast<size_t>(winlen > 4 ? winlen - 4 : 0), ' ');
        put_text(wid, 2, 4, blanks.c_str());
        put_text(wid, (winlen - 48) / 2, 4, msg_inst_e03);
        if (unattended()) {
            log_file("missing");
            end_unattended(kExitStopped, std::string(sour_fname) + ": source file not found");
        }
        int key;
        do key = getkey();
        while (!yes_or_no(key));
        log_file(yes(key) ? "missing, skipped" : "missing, stopped");
        if (!yes(key)) return INST_NOT_FOUND;
        put_text(wid, 2, 4, blanks.c_str());
        put_text(wid, (winlen - 37) / 2, 4, msg_copy_help);
        return 0;
    }
    const auto source = static_cast<uint16_t>(in);
    uint16_t date = 0, time = 0;
    platform::dos_getftime(source, &date, &time);

    // A target that is its source (the disk itself, or a drive mapped onto
    // it) already holds its bytes; an expansion cannot be written over them.
    if (platform::dos_same_file(source, dist_fname) == 1) {
        if (compflag) return fail_file(msg_copy_e_same, source, -1);
        const int32_t size = platform::dos_filelength(source);
        platform::dos_close(source);
        if (size > 0) copyed_len += size;
        if (size > 0) g_file.bytes = size;
        log_file("ok, its own source (kept)");
        if (copy_length > 0) show_percent(wid, winlen, static_cast<int32_t>(int64_t{copyed_len} * 100 / copy_length));
        return 0;
    }

    std::string temp_name;
    const int32_t out = create_beside(dist_fname, &temp_name);
    if (out < 0) return fail_file(msg_copy_e_create, source, out);
    const auto temp = static_cast<uint16_t>(out);

    int16_t result = 0;
    if (compflag) S_cmp_init(1);
    const cmp_reader reader{reinterpret_cast<void*>(static_cast<uintptr_t>(source)), read_dos};
    for (bool done = false; !done;) {
        if (compflag) {
            int32_t used = 0;
            const int16_t r = cmp_read_record(G_cmp_ptr[0], reader, &used);
            if (r == cmp_end) break;  // no key check or percentage for this pass
            if (r == cmp_io_error) return fail_file(msg_copy_e_read, source, out);
            if (r < 0) return fail_file(msg_copy_e_damaged, source, out);
            cmp_t state = G_cmp_ptr[0];
            if (state->incnt > 0) {
                std::memcpy(t2_buffer, state->inbuf, static_cast<size_t>(state->incnt));
                if (platform::dos_write(temp, t2_buffer, static_cast<uint16_t>(state->incnt)) != state->incnt)
                    return fail_file(msg_copy_e_write, source, out);
                g_file.bytes += state->incnt;
            }
            copyed_len += used;
        } else {
            const int32_t got = platform::dos_read(source, t2_buffer, T2_BUFFER_SIZE);
            if (got < 0) return fail_file(msg_copy_e_read, source, out);
            if (got > 0 && platform::dos_write(temp, t2_buffer, static_cast<uint16_t>(got)) != got)
                return fail_file(msg_copy_e_write, source, out);
            g_file.bytes += got;
            copyed_len += got;
            done = got < T2_BUFFER_SIZE;
        }
        if (_chkkey() && getkey() == KEY_ESC && ask(msg_copy_abort)) result = 1;
        // 64-bit product: large installations would overflow 32 bits.
        if (copy_length > 0) show_percent(wid, winlen, static_cast<int32_t>(int64_t{copyed_len} * 100 / copy_length));
    }
    // Without a size to measure against, each finished file shows 100%.
    if (copy_length <= 0) show_percent(wid, winlen, 100);
    if (platform::dos_setftime(temp, date, time) < 0) return fail_file(msg_copy_e_write, source, out);
    platform::dos_close(source);
    // Only a complete copy, closed without error, takes the target's place.
    const bool closed = platform::dos_close(temp) >= 0;
    g_unfinished_handle = -1;
    if (!closed || platform::dos_rename(temp_name, dist_fname) < 0) {
        drop_unfinished_copy();
        log_file(("failed: " + message_text(closed ? msg_copy_e_create : msg_copy_e_write)).c_str());
        confirm(closed ? msg_copy_e_create : msg_copy_e_write, 21);
        return INST_FAILED;
    }
    g_unfinished.clear();
    return result;
}
