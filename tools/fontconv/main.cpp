// fontconv: turns a PC Screen Font into one of the installer's raw font files
// (8X16.FNT, 16X18.FNT, 8X8.FNT) and can show the result as a PNG.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/charset/cp437.h"
#include "platform/cli/cli.h"
#include "platform/hostfile/replace_file.h"
#include "platform/video/video.h"
#include "tools/fontconv/convert.h"
#include "tools/fontconv/psf.h"

namespace {

// Draws each line of text with the font, white on blue, pixels doubled.
bool write_preview(const fontconv::RawFont& font, const std::vector<std::string>& lines, const std::string& path,
                   std::string& error) {
    // columns starts at 1, so the picture is at least one glyph wide even when every line is
    // empty.
    size_t columns = 1;
    for (const auto& l : lines) columns = std::max(columns, l.size());
    const int scale = 2, margin = 4;
    platform::Image img;
    // margin is counted in font pixels before doubling. For an 8x16 font and "INSTALLATION" (12
    // columns, 1 line), the picture is (96+8)*2 = 208 by (16+8)*2 = 48.
    img.width = (static_cast<int>(columns) * font.width + 2 * margin) * scale;
    img.height = (static_cast<int>(lines.size()) * font.height + 2 * margin) * scale;
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    // Every pixel starts as the background colour, RGB 0, 0, 170.
    for (size_t p = 0; p < img.rgb.size(); p += 3) {
        img.rgb[p] = 0;
        img.rgb[p + 1] = 0;
        img.rgb[p + 2] = 170;
    }
    for (size_t row = 0; row < lines.size(); ++row)
        for (size_t col = 0; col < lines[row].size(); ++col) {
            // Each byte is a CP437 code, because the lines were converted at the --text step
            // below, so it indexes the font's 256 glyphs directly.
            int code = static_cast<unsigned char>(lines[row][col]);
            for (int y = 0; y < font.height; ++y)
                for (int x = 0; x < font.width; ++x) {
                    if (!font.pixel(code, x, y)) continue;
                    int px = margin + static_cast<int>(col) * font.width + x;
                    int py = margin + static_cast<int>(row) * font.height + y;
                    // Each set font pixel becomes a scale x scale white block; unset pixels keep
                    // the background.
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            // The offset is (picture row * picture width + picture column) * 3,
                            // since there are three bytes per pixel.
                            size_t at = (static_cast<size_t>(py * scale + dy) * img.width + px * scale + dx) * 3;
                            img.rgb[at] = img.rgb[at + 1] = img.rgb[at + 2] = 255;
                        }
                }
        }
    return platform::png_write(path, img, &error);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Converts a PC Screen Font (PSF1/PSF2, gzip or not) into a raw 256-glyph font file.", "fontconv"};
    std::string source, output, size = "8x16", preview;
    std::vector<std::string> preview_text, fallbacks;
    bool by_index = false;
    app.add_option("source", source, "PSF font file")->required();
    app.add_option("-o,--output", output, "raw font file to write");
    app.add_option("-s,--size", size, "glyph size of the output")->check(CLI::IsMember({"8x16", "16x18", "8x8"}));
    app.add_option("--fallback", fallbacks, "PSF font for the codes the source lacks; repeatable, tried in order");
    app.add_flag("--by-index", by_index, "take glyph n for code n instead of looking codes up in the Unicode table");
    app.add_option("--preview", preview, "also draw sample text with the converted font into this PNG");
    app.add_option("--text", preview_text, "a line of sample text (UTF-8) for the preview; repeatable");
    // A non-negative status means help, version or a parse error already ended the run.
    if (const int status = platform::cli_parse(app, argc, argv); status >= 0) return status;
    if (output.empty() && preview.empty())
        return platform::cli_usage_error("fontconv", "nothing to do: give --output and/or --preview");

    // The source comes first and the fallbacks follow in the given order; convert takes each code
    // from the first font that has it.
    std::vector<std::string> paths{source};
    paths.insert(paths.end(), fallbacks.begin(), fallbacks.end());
    // The vector is sized before loading, so the pointers kept in sources stay valid.
    std::vector<fontconv::PsfFont> fonts(paths.size());
    std::vector<const fontconv::PsfFont*> sources;
    std::string error;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!fontconv::psf_load(paths[i], fonts[i], error)) {
            std::fprintf(stderr, "fontconv: %s\n", error.c_str());
            return 1;
        }
        sources.push_back(&fonts[i]);
    }
    // 8x16 gives 8 by 16, 16x18 gives 16 by 18, and 8x8 gives 8 by 8.
    int width = size == "16x18" ? 16 : 8, height = size == "8x16" ? 16 : size == "16x18" ? 18 : 8;
    fontconv::RawFont raw = fontconv::convert(sources, width, height, by_index);
    // A missing code is only a warning; the font is still written with that glyph blank.
    for (int code : raw.missing)
        std::fprintf(stderr, "fontconv: warning: no glyph for code 0x%02X (U+%04X); left blank\n", code,
                     static_cast<unsigned>(platform::kCp437Unicode[code]));

    if (!output.empty()) {
        const std::string_view bytes(reinterpret_cast<const char*>(raw.data.data()), raw.data.size());
        const platform::ReplaceResult r = platform::replace_file(output, bytes, platform::FileRights::usual, false);
        // r.error holds an errno value, which strerror turns into text.
        if (r.error != 0) {
            std::fprintf(stderr, "fontconv: cannot write %s: %s\n", output.c_str(), std::strerror(r.error));
            return 1;
        }
    }
    if (!preview.empty()) {
        std::vector<std::string> lines;
        // Each --text line is turned from UTF-8 into CP437 bytes, one byte per glyph.
        for (const auto& t : preview_text) lines.push_back(platform::utf8_to_cp437(t, platform::Cp437Use::glyphs));
        // Without --text, the preview shows this one sample line.
        if (lines.empty()) lines.push_back("INSTALLATION");
        if (!write_preview(raw, lines, preview, error)) {
            std::fprintf(stderr, "fontconv: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
