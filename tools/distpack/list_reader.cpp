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

}  // namespace

bool list_entries(const std::string& text, std::vector<ListEntry>* entries, std::string* error) {
    entries->clear();
    if (text.size() >= kListBufferBytes) {
        *error = "the installer reads lists of less than " + std::to_string(kListBufferBytes) +
                 " bytes; this one has " + std::to_string(text.size());
        return false;
    }
    const auto folders = [&](const std::vector<inst_list_bytes::Span>& names) {
        // Each folder is made inside the one before.
        std::string folder;
        for (const inst_list_bytes::Span& n : names) {
            const std::string name = text.substr(n.begin, n.size());
            if (!check_folder(name, folder, error)) return false;
            folder += (folder.empty() ? "" : "\\") + name;
        }
        return true;
    };
    const auto file = [&](inst_list_bytes::Span s, inst_list_bytes::Span t) {
        const std::string source = text.substr(s.begin, s.size()), target = text.substr(t.begin, t.size());
        if (!check_entry(source, target, error)) return false;
        if (entries->size() == kListMaxFiles) {
            *error = "the installer takes at most " + std::to_string(kListMaxFiles) + " file lines";
            return false;
        }
        entries->push_back({source, target});
        return true;
    };
    // The text ends with the zero the installer puts after the list.
    if (!inst_list_bytes::scan(reinterpret_cast<const uint8_t*>(text.c_str()), text.size(), folders, file))
        return false;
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
