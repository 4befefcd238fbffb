#include "tools/distpack/list_reader.h"

#include <cstdint>

#include "install/inst_list_bytes.h"
#include "tools/distpack/messages.h"

namespace distpack {
namespace {

// The installer's limits for its list.
constexpr size_t kListBufferBytes = inst_list_bytes::kBufferBytes;
constexpr size_t kListMaxFiles = inst_list_bytes::kMaxFiles;
constexpr size_t kMaxPath = inst_list_bytes::kMaxPath;        // the installer's folder plus a source name
constexpr size_t kDiskFolder = 3;                             // "A:\", where the installer runs from a floppy
constexpr size_t kDosPathMax = inst_list_bytes::kDosPathMax;  // of a path after the drive, "\DRV\BOARD.SYS"

// A name leaves the disk: from the root, with a drive, or with a ".." step
// (the installer skips such lines).
using inst_list_bytes::escapes;

// What the installer would skip of a file line, and what DOS could not
// make of it; false with the reason.
bool check_entry(const std::string& source, const std::string& target, std::string* error) {
    if (escapes(source)) {
        *error = "the list names " + in_quotes(source) + ", which lies outside the disk";
        return false;
    }
    if (escapes(target)) {
        *error = "the list copies to " + in_quotes(target) + ", which lies outside the installation folder";
        return false;
    }
    if (kDiskFolder + source.size() > kMaxPath) {
        *error = "the list names " + in_quotes(source) + ", longer than the installer takes";
        return false;
    }
    for (const std::string* name : {&source, &target}) {
        if (1 + name->size() > kDosPathMax) {
            *error = "the list names " + in_quotes(*name) + ", longer than the " + std::to_string(kDosPathMax) +
                     " characters DOS takes for a path";
            return false;
        }
        if (const std::string device = inst_list_bytes::device_in(*name); !device.empty()) {
            *error = "the list names " + in_quotes(*name) + ", which is a DOS device (" + device + ")";
            return false;
        }
    }
    return true;
}

// A name of a directory line, made inside folder (relative to the
// installation folder): what the installer would skip, and what DOS could
// not make; false with the reason.
bool check_folder(const std::string& name, const std::string& folder, std::string* error) {
    const std::string path = folder.empty() ? name : folder + "\\" + name;
    if (escapes(name)) {
        *error = "the list makes the folder " + in_quotes(name) + ", which lies outside the installation folder";
        return false;
    }
    if (name.size() > kMaxPath) {
        *error = "the list makes the folder " + in_quotes(name) + ", longer than the installer takes";
        return false;
    }
    if (1 + path.size() > kDosPathMax) {
        *error = "the list makes the folder " + in_quotes(path) + ", longer than the " + std::to_string(kDosPathMax) +
                 " characters DOS takes for a path";
        return false;
    }
    if (const std::string device = inst_list_bytes::device_in(name); !device.empty()) {
        *error = "the list makes the folder " + in_quotes(name) + ", which is a DOS device (" + device + ")";
        return false;
    }
    return true;
}

namespace rules = inst_list_bytes;

// The list read as the installer reads it, a line at a time; p is the next
// byte. Each line reader says whether the byte that ended its line was
// taken (else the rest of the line is skipped).
struct ListReader {
    const std::string& text;
    size_t p = 0;

    // The installer writes a zero after the last byte read; names end there.
    uint8_t byte(size_t at) const { return at < text.size() ? static_cast<uint8_t>(text[at]) : uint8_t{0}; }
    // Byte b, followed by the byte at next, ended its line.
    bool ends_line(uint8_t b, size_t next) const { return rules::ends_line(b, next < text.size() ? byte(next) : -1); }

    // After the ";": the names run to the first byte that is no name byte
    // and no ","; each folder is made inside the one before.
    bool directory_line(bool* line_done, std::string* error) {
        std::string name, folder;
        for (;;) {
            const uint8_t b = byte(p++);
            if (rules::starts_name(b) && b != rules::kDirectorySeparator) {
                name += static_cast<char>(b);
                continue;
            }
            if (!name.empty()) {
                if (!check_folder(name, folder, error)) return false;
                folder += (folder.empty() ? "" : "\\") + name;
                name.clear();
            }
            if (b != rules::kDirectorySeparator) break;
        }
        *line_done = ends_line(byte(p - 1), p);
        return true;
    }

    // From the source's first byte (just taken): SOURCE TARGET, the target
    // perhaps on the next line. *at_end when the list ends before a target:
    // the installer takes no entry then, and reads no further.
    bool file_line(std::vector<ListEntry>* entries, bool* line_done, bool* at_end, std::string* error) {
        const size_t len = text.size();
        const size_t start = p - 1;
        while (rules::in_name(byte(p))) ++p;
        const std::string source = text.substr(start, p - start);
        ++p;
        while (p < len && !rules::in_name(byte(p))) ++p;
        if (p >= len) {
            *at_end = true;
            return true;
        }
        const size_t target_at = p;
        while (rules::in_name(byte(p))) ++p;
        const std::string target = text.substr(target_at, p - target_at);
        const uint8_t end = byte(p);
        ++p;
        *line_done = ends_line(end, p);
        if (!check_entry(source, target, error)) return false;
        if (entries->size() == kListMaxFiles) {
            *error = "the installer takes at most " + std::to_string(kListMaxFiles) + " file lines";
            return false;
        }
        entries->push_back({source, target});
        return true;
    }

    void skip_rest_of_line() {
        for (bool done = false; !done && p < text.size();) {
            const uint8_t b = byte(p++);
            done = ends_line(b, p);
        }
    }
};

}  // namespace

bool list_entries(const std::string& text, std::vector<ListEntry>* entries, std::string* error) {
    entries->clear();
    if (text.size() >= kListBufferBytes) {
        *error = "the installer reads lists of less than " + std::to_string(kListBufferBytes) +
                 " bytes; this one has " + std::to_string(text.size());
        return false;
    }
    ListReader r{text};
    while (r.p < text.size()) {
        const uint8_t b = r.byte(r.p++);
        bool line_done = r.ends_line(b, r.p);
        if (b == rules::kDirectory) {
            if (!r.directory_line(&line_done, error)) return false;
        } else if (b != rules::kComment && rules::starts_name(b)) {
            bool at_end = false;
            if (!r.file_line(entries, &line_done, &at_end, error)) return false;
            if (at_end) break;
        }
        if (!line_done) r.skip_rest_of_line();
    }
    return true;
}

bool list_sources(const std::string& text, std::vector<std::string>* sources, std::string* error) {
    std::vector<ListEntry> entries;
    sources->clear();
    if (!list_entries(text, &entries, error)) return false;
    for (const ListEntry& e : entries) sources->push_back(e.source);
    return true;
}

}  // namespace distpack
