// A FAT disk image as a drive (platform/fat/fat.h does the volume work). An
// image mapped at two letters is one volume; what the volume says is turned
// into DOS results here, its hardware errors into critical-error codes.
#include <climits>
#include <cstdio>
#include <filesystem>

#include "platform/dos_names/dos_names.h"
#include "platform/dos/drive.h"
#include "platform/fat/fat.h"
#include "platform/run/program.h"

namespace platform::drive {
namespace {

using Volume = std::shared_ptr<fat::Volume>;

// One letter's view of a volume, shared with the files opened through it.
struct Disk {
    Volume volume;
    uint8_t letter = 0;
    std::string reported;  // the damage last told on stderr
    std::string noticed;   // the reason for refused changes last told there
};

// Tells once on stderr what is wrong with a damaged image; the call itself
// fails through vector 24h like an unreadable sector.
void report_damage(Disk& d) {
    if (d.volume->problem() == d.reported) return;
    d.reported = d.volume->problem();
    program_message(std::string("drive ") + static_cast<char>('A' + d.letter) + ": " + d.volume->image() +
                    " is damaged: " + d.reported);
}

// Tells once on stderr why the image takes no changes now (another run
// holds it, another program wrote it); the call fails as DOS would.
void report_notice(Disk& d) {
    const std::string& notice = d.volume->notice();
    if (notice.empty() || notice == d.noticed) return;
    d.noticed = notice;
    program_message(std::string("drive ") + static_cast<char>('A' + d.letter) + ": " + d.volume->image() + ": " +
                    notice);
}

// A volume's answer as the call's result, or nothing after a hardware error
// whose code it stores. A full disk or directory is access denied, as for a
// folder.
Attempt result(fat::Error e, Disk& d, bool write, uint16_t& code, int32_t ok = 0) {
    switch (e) {
    case fat::Error::none: return ok;
    case fat::Error::not_found: return -doserr::kFileNotFound;
    case fat::Error::path_not_found: return -doserr::kPathNotFound;
    case fat::Error::exists: return -doserr::kFileExists;
    case fat::Error::access_denied:
    case fat::Error::dir_full:
    case fat::Error::disk_full: return -doserr::kAccessDenied;
    case fat::Error::bad_handle: return -doserr::kInvalidHandle;
    case fat::Error::write_protected:
        report_notice(d);
        code = critical::kWriteProtect;
        return std::nullopt;
    case fat::Error::io:
        report_notice(d);
        code = write ? critical::kWriteFault : critical::kReadFault;
        return std::nullopt;
    case fat::Error::damaged:
        report_damage(d);
        code = critical::kReadFault;
        return std::nullopt;
    }
    return -doserr::kAccessDenied;
}

class ImageFile : public File {
public:
    ImageFile(std::shared_ptr<Disk> disk, fat::Handle fh) : disk_(std::move(disk)), fh_(fh) {}
    const Volume& volume() const { return disk_->volume; }
    fat::Handle handle() const { return fh_; }

    Attempt read(uint8_t* buf, uint16_t n, uint16_t& code) override {
        uint32_t got = 0;
        const fat::Error e = disk_->volume->read(fh_, buf, n, &got);
        return result(e, *disk_, false, code, static_cast<int32_t>(got));
    }

    Attempt write(const uint8_t* buf, uint16_t n, uint16_t& code) override {
        uint32_t put = 0;
        const fat::Error e = disk_->volume->write(fh_, buf, n, &put);
        // A full disk is a short count, as DOS gives it.
        return result(e == fat::Error::disk_full ? fat::Error::none : e, *disk_, true, code, static_cast<int32_t>(put));
    }

    int32_t seek(int32_t offset, uint8_t whence) override {
        uint32_t base = 0;
        if (whence == kSeekCur) disk_->volume->tell(fh_, &base);
        if (whence == kSeekEnd) disk_->volume->size(fh_, &base);
        const int64_t at = int64_t{base} + offset;
        if (at < 0 || at > INT32_MAX) return -1;
        disk_->volume->seek(fh_, static_cast<uint32_t>(at));
        return static_cast<int32_t>(at);
    }

    int32_t size() override {
        uint32_t size = 0;
        disk_->volume->size(fh_, &size);
        return size > INT32_MAX ? -doserr::kAccessDenied : static_cast<int32_t>(size);
    }

    int32_t get_time(uint16_t* date, uint16_t* time) override {
        return disk_->volume->get_time(fh_, date, time) == fat::Error::none ? 0 : -doserr::kAccessDenied;
    }

    Attempt set_time(uint16_t date, uint16_t time, uint16_t& code) override {
        return result(disk_->volume->set_time(fh_, date, time), *disk_, true, code);
    }

    Closed close() override {
        return disk_->volume->close_file(fh_) == fat::Error::none ? Closed::ok : Closed::hardware;
    }

private:
    std::shared_ptr<Disk> disk_;
    fat::Handle fh_;
};

// The volume's own answer for a path, handed back to it by the call that acts on it.
struct ImagePlace : Place {
    explicit ImagePlace(fat::Volume::Lookup l) : at(std::move(l)) {}
    fat::Volume::Lookup at;
};

class ImageDrive : public Drive {
public:
    explicit ImageDrive(std::shared_ptr<Disk> disk) : disk_(std::move(disk)) {}
    const Volume& volume() const { return disk_->volume; }

    // The image's own names for names; an unreadable directory on the way is
    // a read fault.
    Attempt resolve(const std::vector<std::string>& names, Found* out, uint16_t& code) override {
        auto place = std::make_shared<ImagePlace>(disk_->volume->lookup(names));
        const fat::Volume::Lookup& l = place->at;
        const Attempt r = result(l.error, *disk_, false, code);
        if (!r || *r < 0) return r;
        static_cast<Target&>(*out) = l;
        out->names = l.names;
        out->where = join_dos_path(l.names);
        out->place = std::move(place);
        return 0;
    }

    // A read-only image opens files for writing as a write-protected floppy
    // does: the writes fail, not the open.
    Attempt open(const Found& f, uint8_t access, std::unique_ptr<File>* out, uint16_t& code) override {
        fat::Handle fh = -1;
        const bool write = access != kDosRead && disk_->volume->writable();
        const fat::Error e = disk_->volume->open_file(at(f), write, &fh);
        if (e == fat::Error::none) *out = std::make_unique<ImageFile>(disk_, fh);
        return result(e, *disk_, false, code);
    }

    Attempt create(const Found& f, bool exclusive, std::unique_ptr<File>* out, uint16_t& code) override {
        fat::Handle fh = -1;
        const fat::Error e = disk_->volume->create(at(f), exclusive, &fh);
        if (e == fat::Error::none) *out = std::make_unique<ImageFile>(disk_, fh);
        return result(e, *disk_, true, code);
    }

    bool same_file(File& file, const Found& f) override {
        const auto* image = dynamic_cast<ImageFile*>(&file);
        return image && image->volume() == disk_->volume && disk_->volume->same_file(image->handle(), at(f));
    }

    Attempt remove(const Found& f, uint16_t& code) override {
        return result(disk_->volume->remove(at(f)), *disk_, true, code);
    }
    Attempt rename(const Found& from, const Found& to, uint16_t& code) override {
        return result(disk_->volume->rename(at(from), at(to)), *disk_, true, code);
    }
    Attempt mkdir(const Found& f, uint16_t& code) override {
        return result(disk_->volume->mkdir(at(f)), *disk_, true, code);
    }
    Attempt rmdir(const Found& f, uint16_t& code) override {
        return result(disk_->volume->rmdir(at(f)), *disk_, true, code);
    }

    bool sync(std::string* err) override { return disk_->volume->commit(err) == fat::Error::none; }
    bool same_disk(const Drive& other) const override {
        const auto* image = dynamic_cast<const ImageDrive*>(&other);
        return image && image->volume() == disk_->volume;
    }
    bool writable() const override { return disk_->volume->writable(); }
    std::string read_only_why() const override {
        const std::string& why = disk_->volume->notice();
        return why.empty() ? "" : disk_->volume->image() + ": " + why;
    }
    std::string host_path(const Found& f) const override { return disk_->volume->image() + ":" + f.where; }

private:
    // The volume's lookup this drive made for f; a Found from elsewhere is
    // looked up again by its names.
    fat::Volume::Lookup at(const Found& f) const {
        if (const auto* p = dynamic_cast<const ImagePlace*>(f.place.get())) return p->at;
        return disk_->volume->lookup(f.names);
    }

    std::shared_ptr<Disk> disk_;
};

}  // namespace

std::unique_ptr<Drive> image_drive(const std::filesystem::path& image, uint8_t letter, bool write_protected,
                                   const std::vector<const Drive*>& mapped, std::string* err) {
    // An image already mapped at another letter, by this name or another
    // (a link), is the same disk there.
    Volume volume;
    for (const Drive* d : mapped) {
        std::error_code ec;
        if (const auto* other = dynamic_cast<const ImageDrive*>(d);
            other && std::filesystem::equivalent(other->volume()->image(), image, ec))
            volume = other->volume();
    }
    if (!volume) {
        const auto access = write_protected ? fat::Access::read_only : fat::Access::as_allowed;
        volume = fat::Volume::open(image.string(), access, err);
        if (!volume) return nullptr;
    }
    auto disk = std::make_shared<Disk>();
    disk->volume = std::move(volume);
    disk->letter = letter;
    return std::make_unique<ImageDrive>(std::move(disk));
}

}  // namespace platform::drive
