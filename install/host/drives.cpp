#include "install/host/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/hostfile/same_file.h"

namespace install_host {

namespace fs = std::filesystem;

bool map_drive(const DriveSource& d, std::string* err) {
    platform::DriveOptions options;
    options.write_protected = d.read_only;
    return platform::dos_map_drive(d.letter, d.path, err, options);
}

// Drive C: when none is given: driverdisk/C in the user's data folder,
// $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as
// the XDG rules say), else $HOME/.local/share. False when there is none.
bool default_c_folder(fs::path* c) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && *xdg == '/')
        *c = fs::path(xdg) / "driverdisk" / "C";
    else if (home && *home == '/')
        *c = fs::path(home) / ".local" / "share" / "driverdisk" / "C";
    else
        return false;
    return true;
}

// Makes drive C:'s default folder. The folders it makes are added to *made,
// outermost first, so that a run that installs nothing can take them away
// again. False with the reason in *why.
bool default_c_drive(std::string* dir, std::vector<fs::path>* made, std::string* why) {
    fs::path c;
    if (!default_c_folder(&c)) {
        *why =
            "drive C: needs a folder, and HOME is not set (nor is it or XDG_DATA_HOME an absolute path); give --drive "
            "C=DIR";
        return false;
    }
    fs::path at;
    for (const fs::path& part : c) {
        at /= part;
        std::error_code ec;
        if (fs::is_directory(at, ec)) continue;
        if (fs::exists(fs::symlink_status(at, ec))) {
            *why = "cannot make drive C:'s folder: " + at.string() + " is not a folder";
            return false;
        }
        if (!fs::create_directory(at, ec) || ec) {
            *why = "cannot make drive C:'s folder " + at.string() + ": " +
                   (ec ? ec.message() : std::string(std::strerror(EEXIST)));
            return false;
        }
        made->push_back(at);
    }
    *dir = c.string();
    return true;
}

// The folders default_c_drive made, innermost first, as long as they are
// empty: nothing was installed into them.
void remove_unused(const std::vector<fs::path>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        std::error_code ec;
        if (!fs::is_empty(*it, ec) || ec || !fs::remove(*it, ec)) return;
    }
}

namespace {

// The run's own files: what --screenshot and --log may not name.

// A host file or folder the run uses, and how a message names it.
struct UsedPath {
    std::string path;
    std::string what;  // "drive C:'s disk image"
};

// A path with its folders resolved (links and ".." followed) and its last
// name kept as given: the entry a rename over it replaces.
fs::path entry_of(const fs::path& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    if (ec) return path;
    const fs::path folder = fs::weakly_canonical(abs.parent_path(), ec);
    return ec ? abs : folder / abs.filename();
}

// Where an open of the path puts its bytes: its entry, and links there
// followed, a dangling one too (the open would create its target).
fs::path written_at(const fs::path& path) {
    fs::path at = entry_of(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(at, ec)) break;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) break;
        at = entry_of(to.is_absolute() ? to : at.parent_path() / to);
    }
    return at;
}

// Whether inner is folder or lies below it (both resolved).
bool inside(const fs::path& inner, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end()).first == folder.end();
}

// Whether a folder's tree holds another name of the file st describes (a
// hard link from outside); looked for only when the file has more than one
// name and lies on the folder's device.
bool holds_inode(const fs::path& folder, const struct stat& st) {
    struct stat top {};
    if (st.st_nlink < 2 || ::stat(folder.c_str(), &top) != 0 || top.st_dev != st.st_dev) return false;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        struct stat e {};
        if (::lstat(it->path().c_str(), &e) == 0 && platform::same_file(e, st)) return true;
    }
    return false;
}

// Why the file the run writes at path (given with option) would overwrite
// one it uses; "" when it would not. Files are compared by what they are
// (device and inode when both exist, else where their bytes would go),
// folders by whether the file would land in them, so that a link, "..", a
// linked folder or a hard link does not get round it.
std::string clash(const std::string& option, const std::string& path, const std::vector<UsedPath>& used) {
    struct stat w {};
    const bool exists = ::stat(path.c_str(), &w) == 0;
    const fs::path entry = entry_of(path), target = written_at(path);
    for (const UsedPath& u : used) {
        struct stat us {};
        const bool u_exists = ::stat(u.path.c_str(), &us) == 0;
        std::error_code ec;
        const fs::path shown = u_exists ? fs::canonical(u.path, ec) : written_at(u.path);
        if (u_exists && S_ISDIR(us.st_mode)) {
            if (!ec && (inside(entry, shown) || inside(target, shown) || (exists && holds_inode(shown, w))))
                return option + " " + path + " lies in " + u.what + " " + shown.string() + "; name a file outside it";
        } else if (u_exists && exists ? platform::same_file(us, w)
                                      : written_at(u.path) == target || entry_of(u.path) == entry) {
            return option + " " + path + " is " + u.what + " " + shown.string() + "; name another file";
        }
    }
    return "";
}

}  // namespace

// Why --screenshot or --log would overwrite a file the run uses (a drive's
// image, a file in a drive's folder, the key script, the other of the two);
// "" when neither would. Checked before anything is written.
std::string output_clash(const Options& o, const platform::HostOptions& host) {
    std::vector<UsedPath> used;
    const auto add_drive = [&](const DriveSource& d) {
        std::error_code ec;
        const std::string kind = fs::is_directory(d.path, ec) ? "folder" : "disk image";
        used.push_back({d.path, std::string("drive ") + d.letter + ":'s " + kind});
    };
    add_drive(drive_source('A', o.disk));
    bool have_c = false;
    for (const DriveSource& d : o.drives) {
        add_drive(d);
        have_c = have_c || d.letter == 'C';
    }
    if (fs::path c; !have_c && default_c_folder(&c)) used.push_back({c.string(), "drive C:'s folder"});
    if (!host.keys.empty()) used.push_back({host.keys, "the key script"});
    if (!host.screenshot.empty()) {
        std::vector<UsedPath> others = used;
        if (!o.log.empty()) others.push_back({o.log, "the --log file"});
        if (std::string why = clash("--screenshot", host.screenshot, others); !why.empty()) return why;
    }
    if (!o.log.empty()) return clash("--log", o.log, used);
    return "";
}

// What plainly makes the folder on A: no distribution disk, or empty: a DOS
// folder holding the installation list or the fonts. A disk that has one
// but lacks the other is left to the installer's own messages.
std::string disk_missing(const std::string& dir) {
    const auto is_file = [](const char* dos_path) {
        const int32_t a = platform::dos_get_attributes(dos_path);
        return a >= 0 && !(a & platform::kDosAttrDirectory);
    };
    if (platform::dos_get_attributes("A:\\DOS") != platform::kDosAttrDirectory)
        return dir + " is not a distribution disk: it has no DOS folder (with DOSINST.INF and the fonts in DOS\\BIN)";
    if (!is_file("A:\\DOS\\DOSINST.INF") && !is_file("A:\\DOS\\BIN\\8X16.FNT") && !is_file("A:\\DOS\\BIN\\16X18.FNT"))
        return dir + " is not a distribution disk: its DOS folder has neither DOSINST.INF nor the fonts in DOS\\BIN";
    return "";
}

}  // namespace install_host
