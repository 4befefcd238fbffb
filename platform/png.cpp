// PNG output and input for screenshots and golden images (libpng).
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/video.h"

namespace platform {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng would print its messages; ours go back to the caller instead.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet_warning(png_structp, png_const_charp) {}

void set_err(std::string* err, const std::string& msg) {
    if (err) *err = msg;
}

// Writes img as a PNG to f; false when libpng or the stream failed.
bool write_png_stream(std::FILE* f, const Image& img) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < img.height; ++y)
        png_write_row(png, img.rgb.data() + static_cast<size_t>(y) * img.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(f) == 0 && !std::ferror(f);
}

}  // namespace

// The picture goes to a temporary file beside path, renamed over it only when
// complete: a full disk leaves an older picture of that name whole and no
// half file behind.
bool png_write(const std::string& path, const Image& img, std::string* err) {
    if (img.width <= 0 || img.height <= 0 ||
        img.rgb.size() != static_cast<size_t>(img.width) * img.height * 3) {
        set_err(err, "png_write: image has no pixels or a wrong size");
        return false;
    }
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        set_err(err, "cannot create " + path + ": " + std::strerror(errno));
        return false;
    }
    const mode_t mask = ::umask(0);  // a new file's usual rights, not mkstemp's 0600
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* f = ::fdopen(fd, "wb");
    bool ok = f && write_png_stream(f, img);
    int saved_errno = errno;
    if (f ? std::fclose(f) != 0 : ::close(fd) != 0) {
        if (ok) saved_errno = errno;
        ok = false;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        saved_errno = errno;
        ok = false;
    }
    if (ok) return true;
    ::unlink(tmp.c_str());
    set_err(err, "cannot write " + path + (saved_errno != 0 ? std::string(": ") + std::strerror(saved_errno) : ""));
    return false;
}

bool png_read(const std::string& path, Image* img, std::string* err) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        set_err(err, "cannot open " + path);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        set_err(err, "libpng: out of memory");
        return false;
    }
    // Locals that must survive the longjmp are set before setjmp only.
    Image out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_err(err, path + " is not a readable PNG");
        return false;
    }
    png_init_io(png, f.get());
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 4096 || h > 4096 || png_get_rowbytes(png, info) != w * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        set_err(err, path + ": unsupported PNG size or layout");
        return false;
    }
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, out.rgb.data() + static_cast<size_t>(y) * w * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *img = std::move(out);
    return true;
}

}  // namespace platform
