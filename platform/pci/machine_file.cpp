/*
 * Loads a JSON machine description into a SimMachineSpec and later writes the boards' EEPROM
 * contents back into the same document. load reads the file, and parse checks every field
 * strictly, keeping the parsed document and the spec only when all of it is valid. load then
 * resolves the real path that a save will replace. check_writable tells ahead of time whether a
 * save would be refused, and save_eeproms changes only each board's "eeprom" array before it
 * replaces the file whole.
 */
#include "machine_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hostfile/read_file.h"
#include "platform/hostfile/replace_file.h"

namespace platform {
namespace {

// Ordered, so that a save writes the fields back in the user's order.
using json = nlohmann::ordered_json;

// Reads a number given as a JSON number or a "0x..." string, within 0..max.
bool get_number(const json& v, uint64_t max, uint64_t& out) {
    // Only unsigned JSON numbers are taken; negative or fractional numbers fall through to the
    // final else and fail.
    if (v.is_number_unsigned()) {
        out = v.get<uint64_t>();
    } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        // "0x" plus 1 to 16 hex digits, so the shifts below cannot lose bits: "0x1F2E" gives 7982.
        if (s.size() < 3 || s.size() > 18 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
        out = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            char c = s[i];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return false;
            out = out << 4 | static_cast<uint64_t>(d);
        }
    } else {
        return false;
    }
    // The range is checked only after the whole value is read.
    return out <= max;
}

// Reads the fields of one board object; the first failure goes into the caller's error string,
// prefixed "boards[i]: ".
class BoardReader {
public:
    BoardReader(const json& obj, size_t index, std::string& error) : obj_(obj), error_(error) {
        prefix_ = "boards[" + std::to_string(index) + "]";
    }

    bool number(const char* key, uint64_t max, uint64_t& out, bool required, uint64_t fallback = 0) {
        auto it = obj_.find(key);
        if (it == obj_.end()) {
            // Without the key, a required field fails and an optional one takes fallback.
            if (required) return fail(std::string("missing \"") + key + "\"");
            out = fallback;
            return true;
        }
        if (!get_number(*it, max, out))
            return fail(std::string("\"") + key + "\" must be a number 0-" + std::to_string(max) +
                        " or a \"0x...\" string");
        return true;
    }

    // The array must have exactly N elements, each within max. present tells the caller whether
    // out was filled at all.
    template <size_t N>
    bool words(const char* key, uint64_t max, std::array<uint32_t, N>& out, bool& present) {
        auto it = obj_.find(key);
        present = it != obj_.end();
        if (!present) return true;
        if (!it->is_array() || it->size() != N)
            return fail(std::string("\"") + key + "\" must be an array of " + std::to_string(N) + " numbers");
        for (size_t i = 0; i < N; ++i) {
            uint64_t v;
            if (!get_number((*it)[i], max, v))
                return fail(std::string("\"") + key + "\"[" + std::to_string(i) + "] must be a number 0-" +
                            std::to_string(max) + " or a \"0x...\" string");
            out[i] = static_cast<uint32_t>(v);
        }
        return true;
    }

    bool flag(const char* key, bool& out) {
        auto it = obj_.find(key);
        // An absent flag leaves out unchanged, so the caller's default stands.
        if (it == obj_.end()) return true;
        if (!it->is_boolean()) return fail(std::string("\"") + key + "\" must be true or false");
        out = it->get<bool>();
        return true;
    }

    bool fail(const std::string& what) {
        error_ = prefix_ + ": " + what;
        return false;
    }

private:
    const json& obj_;
    std::string& error_;
    std::string prefix_;
};

bool read_board(const json& obj, size_t index, SimBoardSpec& b, std::string& error) {
    BoardReader r(obj, index, error);
    if (!obj.is_object()) return r.fail("must be an object");
    static const char* const known[] = {"bus",  "device", "function", "device_id",       "vendor_id", "irq",
                                        "bar1", "bar2",   "eeprom",   "eeprom_responds", "eeprom_do", "config"};
    // Unknown keys are refused before any value is read, so a misspelt field is reported rather
    // than skipped.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == k;
        if (!ok) return r.fail("unknown field \"" + it.key() + "\"");
    }
    uint64_t bus, device, function, device_id, vendor_id, irq, bar1, bar2, do_level;
    // The first failing field stops the chain. Unless given, vendor_id is 1F2Eh, eeprom_do is 1,
    // and function, irq and both BARs are 0.
    if (!r.number("bus", 255, bus, true) || !r.number("device", 31, device, true) ||
        !r.number("function", 7, function, false) || !r.number("device_id", 0xFFFF, device_id, true) ||
        !r.number("vendor_id", 0xFFFF, vendor_id, false, 0x1F2E) || !r.number("irq", 255, irq, false) ||
        !r.number("bar1", 0xFFFFFFFF, bar1, false) || !r.number("bar2", 0xFFFFFFFF, bar2, false) ||
        !r.number("eeprom_do", 1, do_level, false, 1) || !r.flag("eeprom_responds", b.eeprom_responds))
        return false;
    b.bus = static_cast<unsigned>(bus);
    b.device = static_cast<unsigned>(device);
    b.function = static_cast<unsigned>(function);
    b.eeprom_do = static_cast<int>(do_level);
    // The board's place in the "boards" array, which save_eeproms uses to write back into the same
    // element.
    b.file_index = index;
    // The configuration is built from the separate fields first; a "config" array, when present,
    // then replaces all of it.
    b.config = sim_board_config(static_cast<uint16_t>(vendor_id), static_cast<uint16_t>(device_id),
                                static_cast<uint32_t>(bar1), static_cast<uint32_t>(bar2), static_cast<uint8_t>(irq));
    bool present;
    if (!r.words("config", 0xFFFFFFFF, b.config, present)) return false;
    std::array<uint32_t, Eeprom93C46::kWords> words;
    // Read as 32-bit values with max FFFFh, so the narrowing below loses nothing.
    if (!r.words("eeprom", 0xFFFF, words, present)) return false;
    // Without an "eeprom" array, b.eeprom keeps SimBoardSpec's own contents.
    if (present)
        for (size_t i = 0; i < words.size(); ++i) b.eeprom[i] = static_cast<uint16_t>(words[i]);
    return true;
}

}  // namespace

bool MachineFile::load(const std::string& path, std::string* err) {
    std::string text;
    if (!read_whole_file(path, kNoLimit, &text)) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    // Parse messages get the path put in front.
    if (!parse(text, err)) {
        *err = path + ": " + *err;
        return false;
    }
    // A save must replace the file that was read: through a symbolic link,
    // that is the file the link names, never the link itself.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    target_ = real;
    std::free(real);
    // path_ is kept for messages, target_ for the writes.
    path_ = path;
    return true;
}

bool MachineFile::parse(const std::string& text, std::string* err) {
    // Parsed without exceptions; an invalid text comes back as a discarded value.
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        *err = "not valid JSON";
        return false;
    }
    if (!doc.is_object()) {
        *err = "the machine description must be a JSON object";
        return false;
    }
    SimMachineSpec spec;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // Only "pci_bios" and "boards" may appear at the top level.
        if (it.key() != "pci_bios" && it.key() != "boards") {
            *err = "unknown field \"" + it.key() + "\"";
            return false;
        }
    }
    if (auto it = doc.find("pci_bios"); it != doc.end()) {
        if (!it->is_boolean()) {
            *err = "\"pci_bios\" must be true or false";
            return false;
        }
        spec.pci_bios = it->get<bool>();
    }
    if (auto it = doc.find("boards"); it != doc.end()) {
        if (!it->is_array()) {
            *err = "\"boards\" must be an array";
            return false;
        }
        for (size_t i = 0; i < it->size(); ++i) {
            SimBoardSpec b;
            if (!read_board((*it)[i], i, b, *err)) return false;
            spec.boards.push_back(b);
        }
    }
    // Checks that span boards are left to sim_machine_problem, and a non-empty answer is the
    // error.
    if (std::string problem = sim_machine_problem(spec); !problem.empty()) {
        *err = problem;
        return false;
    }
    // doc_ and spec_ change only here, so a failed parse keeps what was loaded before.
    doc_ = std::move(doc);
    spec_ = std::move(spec);
    return true;
}

bool MachineFile::check_writable(std::string* err) const {
    // target_ stays empty until a load has succeeded.
    if (target_.empty()) {
        *err = "no machine file was loaded";
        return false;
    }
    // A read-only file means "do not change it", although the rename of a
    // save would go through; the folder takes the temporary file.
    if (::access(target_.c_str(), W_OK) != 0) {
        *err = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    const size_t slash = target_.find_last_of('/');
    // target_ comes from realpath and is absolute, so a slash is always found: "/data/m.json"
    // gives "/data", and "/m.json" gives "/".
    const std::string folder = slash == 0 ? "/" : target_.substr(0, slash);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        *err = "cannot write in " + folder + " (the folder of " + path_ + "): " + std::strerror(errno);
        return false;
    }
    return true;
}

bool MachineFile::save_eeproms(const SimPciMachine& machine, std::string* err) {
    if (target_.empty()) {
        *err = "cannot save: no machine file was loaded";
        return false;
    }
    for (size_t i = 0; i < machine.board_count(); ++i) {
        json words = json::array();
        // "0x" plus four digits plus the terminator is 7 bytes.
        char hex[8];
        for (uint16_t w : machine.eeprom(i).words()) {
            std::snprintf(hex, sizeof hex, "0x%04X", w);
            words.push_back(hex);
        }
        // Only the "eeprom" key is replaced; the ordered document keeps every other field and its
        // place.
        doc_["boards"][machine.board(i).file_index]["eeprom"] = std::move(words);
    }
    // Two-space indentation and a final newline.
    const std::string text = doc_.dump(2) + "\n";

    // A failed save leaves the old file whole; the file keeps its rights.
    const ReplaceResult r = replace_file(target_, text, FileRights::of_old_file, true);
    if (r.error == 0) return true;
    *err = "cannot save " + path_ + ": " + std::strerror(r.error);
    return false;
}

}  // namespace platform
