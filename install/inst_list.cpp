#include "install/inst_list.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "install/inst_list_bytes.h"
#include "install/instmsg.h"
#include "platform/dos/dos.h"

char tmp_buffer[TMP_BUFFER_SIZE];
char* source_fname[MAX_COPY_FILES];
char* target_fname[MAX_COPY_FILES];
int16_t copy_files;
int32_t copy_length;
int32_t copyed_len;
int16_t list_skipped;
char list_skipped_name[MAX_LIST_SKIPPED][MAX_PATH_LEN + 1];
uint8_t list_skipped_why[MAX_LIST_SKIPPED];

namespace {

using inst_list_bytes::device_in;
using inst_list_bytes::escapes;
using inst_list_bytes::kDosPathMax;

static_assert(size_t{TMP_BUFFER_SIZE} == inst_list_bytes::kBufferBytes &&
              size_t{MAX_COPY_FILES} == inst_list_bytes::kMaxFiles &&
              size_t{MAX_PATH_LEN} == inst_list_bytes::kMaxPath);

void note_skipped(const char* name, size_t len, uint8_t why) {
    if (list_skipped < MAX_LIST_SKIPPED) {
        size_t n = len < MAX_PATH_LEN ? len : MAX_PATH_LEN;
        std::memcpy(list_skipped_name[list_skipped], name, n);
        list_skipped_name[list_skipped][n] = '\0';
        list_skipped_why[list_skipped] = why;
    }
    ++list_skipped;
}

// The characters of a path after its drive, as DOS counts them.
size_t after_drive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' ? path.size() - 2 : path.size();
}

// "X:\DIR\" for the current directory: what a target name is joined to.
std::string current_path() {
    std::string path = platform::dos_current_path();
    if (path.back() != '\\') path += '\\';
    return path;
}

// A directory line: enters or creates each name in turn, inside the one
// before; after a name refused, the rest of the line is not made.
void directory_line(const std::vector<inst_list_bytes::Span>& names) {
    std::string saved = platform::dos_current_path().substr(2);
    // The path of the folder the next name is made in, as the line spells
    // it ("C:\T\DOS\"): DOS must reach each folder by it.
    std::string at = current_path();
    char name[MAX_PATH_LEN + 1];
    for (const inst_list_bytes::Span& span : names) {
        const size_t n = span.size();
        const size_t len = n < MAX_PATH_LEN ? n : MAX_PATH_LEN;
        std::memcpy(name, tmp_buffer + span.begin, len);
        name[len] = '\0';
        if (n > MAX_PATH_LEN) {
            note_skipped(name, len, SKIP_LONG);
        } else if (escapes(name)) {
            note_skipped(name, len, SKIP_UNSAFE);
        } else if (!device_in(name).empty()) {
            note_skipped(name, len, SKIP_DEVICE);
        } else if (after_drive(at) + len > kDosPathMax) {
            note_skipped(name, len, SKIP_LONG);
        } else {
            if (platform::dos_chdir(name) < 0 && platform::dos_mkdir(name) >= 0) platform::dos_chdir(name);
            at += std::string(name) + "\\";
            continue;
        }
        break;  // the rest of a line with a refused name would be placed wrongly
    }
    platform::dos_chdir(saved);
}

}  // namespace

int16_t f_total_files(const char* sour_dir) {
    copyed_len = 0;
    copy_length = 0;
    copy_files = 0;
    list_skipped = 0;

    char path[256];
    std::snprintf(path, sizeof path, "%s%s", sour_dir, msg_info_fname);
    int32_t h = platform::dos_open(path, platform::kDosRead);
    if (h < 0) return LIST_MISSING;
    int32_t got = platform::dos_read(static_cast<uint16_t>(h), reinterpret_cast<uint8_t*>(tmp_buffer), TMP_BUFFER_SIZE);
    platform::dos_close(static_cast<uint16_t>(h));
    // A list that cannot be read is not an empty one.
    if (got < 0) return LIST_UNREADABLE;
    // The buffer must keep one byte for the terminating zero; a list cut short
    // would leave files out without a word.
    if (got >= TMP_BUFFER_SIZE) return LIST_TOO_BIG;
    const int len = got;
    tmp_buffer[len] = '\0';

    const size_t sour_len = std::strlen(sour_dir);
    const std::string target_dir = current_path();
    const size_t target_dir_len = target_dir.size();
    bool too_many = false;
    const auto file_line = [&](inst_list_bytes::Span s, inst_list_bytes::Span t) {
        tmp_buffer[s.end] = '\0';
        tmp_buffer[t.end] = '\0';
        char* source = &tmp_buffer[s.begin];
        char* target = &tmp_buffer[t.begin];
        const size_t source_len = s.size(), target_len = t.size();
        if (escapes(source)) {
            note_skipped(source, source_len, SKIP_UNSAFE);
        } else if (escapes(target)) {
            note_skipped(target, target_len, SKIP_UNSAFE);
        } else if (!device_in(source).empty()) {
            note_skipped(source, source_len, SKIP_DEVICE);
        } else if (!device_in(target).empty()) {
            note_skipped(target, target_len, SKIP_DEVICE);
        } else if (sour_len + source_len > MAX_PATH_LEN || after_drive(sour_dir) + source_len > kDosPathMax) {
            note_skipped(source, source_len, SKIP_LONG);
        } else if (target_dir_len + target_len > MAX_PATH_LEN || after_drive(target_dir) + target_len > kDosPathMax) {
            // refused now, not by DOS half-way through the copy
            note_skipped(target, target_len, SKIP_LONG);
        } else {
            if (copy_files == MAX_COPY_FILES) {
                too_many = true;
                return false;
            }
            source_fname[copy_files] = source;
            target_fname[copy_files] = target;
            std::snprintf(path, sizeof path, "%s%s", sour_dir, source);
            int32_t sh = platform::dos_open(path, platform::kDosRead);
            if (sh >= 0) {
                int32_t size = platform::dos_filelength(static_cast<uint16_t>(sh));
                if (size > 0) copy_length = size > INT32_MAX - copy_length ? INT32_MAX : copy_length + size;
                platform::dos_close(static_cast<uint16_t>(sh));
            }
            ++copy_files;
        }
        return true;
    };
    const auto folders = [](const std::vector<inst_list_bytes::Span>& names) {
        directory_line(names);
        return true;
    };
    inst_list_bytes::scan(reinterpret_cast<const uint8_t*>(tmp_buffer), static_cast<size_t>(len), folders, file_line);
    if (too_many) return LIST_TOO_BIG;
    return copy_files;
}

void inst_list_reset() {
    std::memset(tmp_buffer, 0, sizeof tmp_buffer);
    std::memset(source_fname, 0, sizeof source_fname);
    std::memset(target_fname, 0, sizeof target_fname);
    copy_files = 0;
    copy_length = 0;
    copyed_len = 0;
    list_skipped = 0;
    std::memset(list_skipped_name, 0, sizeof list_skipped_name);
    std::memset(list_skipped_why, 0, sizeof list_skipped_why);
}
