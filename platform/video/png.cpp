// PNG output and input for screenshots and golden images (libpng).
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/hostfile/replace_file.h"
#include "platform/video/video.h"

namespace platform {
namespace {

// Closes the file on every return from png_read, including the ones after a libpng error jumps
// back to its setjmp.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng would print its messages; ours go back to the caller instead.
void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped. Errors go to quiet_error, which longjmps to the setjmp of encode_png or
// png_read, so no libpng call returns after an error.
void quiet_warning(png_structp, png_const_charp) {}

// err may be null, in which case the message is discarded.
void set_err(std::string* err, const std::string& msg) {
    if (err) *err = msg;
}

// img as PNG bytes; false when libpng failed.
bool encode_png(const Image& img, std::string* bytes) {
    // Room for the worst case is made first: the write callback runs inside
    // libpng and must not allocate (nor throw).
    const size_t raw = img.rgb.size() + static_cast<size_t>(img.height);
    // raw is the pixel bytes plus one filter byte per row. For 640x480 it is 921600+480=922080,
    // and the reserve is 922080+14407+4096=940583 bytes.
    bytes->reserve(raw + raw / 64 + 4096);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Every later libpng error lands here, including the png_error raised in append, and both
    // structs are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const auto append = [](png_structp p, png_bytep data, size_t n) {
        auto* out = static_cast<std::string*>(png_get_io_ptr(p));
        // Output that would outgrow the reserved room raises a libpng error instead of letting the
        // string reallocate inside the callback.
        if (out->capacity() - out->size() < n) png_error(p, "PNG larger than its room");
        out->append(reinterpret_cast<const char*>(data), n);
    };
    // The flush callback does nothing, because the output is already in memory.
    png_set_write_fn(png, bytes, append, [](png_structp) {});
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows lie width*3 bytes apart in img.rgb.
    for (int y = 0; y < img.height; ++y) png_write_row(png, img.rgb.data() + static_cast<size_t>(y) * img.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// A full disk leaves an older picture of that name whole and no half file
// behind (see replace_file).
bool png_write(const std::string& path, const Image& img, std::string* err) {
    // The pixel buffer must hold exactly width*height*3 bytes; for example, 640x350 needs 672000.
    if (img.width <= 0 || img.height <= 0 || img.rgb.size() != static_cast<size_t>(img.width) * img.height * 3) {
        set_err(err, "png_write: image has no pixels or a wrong size");
        return false;
    }
    std::string bytes;
    if (!encode_png(img, &bytes)) {
        set_err(err, "cannot write " + path);
        return false;
    }
    // The whole encoded file is handed over at once. A nonzero error becomes the message, worded
    // by r.created.
    const ReplaceResult r = replace_file(path, bytes, FileRights::usual, false);
    if (r.error == 0) return true;
    set_err(err, (r.created ? "cannot write " : "cannot create ") + path + ": " + std::strerror(r.error));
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
    // The transforms that follow turn palette, low-depth grey, 16-bit and alpha images into 8-bit
    // RGB. png_read_update_info then makes the row size reflect them.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // This rejects empty images, any side over 4096, and any layout that is not exactly 3 bytes
    // per pixel, so each png_read_row fits its slice of out.rgb.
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

// This renders the display as it is now, not last_graphics_picture. In a text mode it writes the
// blank image of the text size.
bool screenshot(const std::string& path, std::string* err) { return png_write(path, display_render(), err); }

}  // namespace platform
