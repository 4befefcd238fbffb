// distpack compress|expand [-c] [-f] [-v|-q] IN [OUT]; "-" is standard
// input or output.
// distpack disk [--size KB] [--label NAME] [-f] [-v|-q] SRC_DIR OUT.img

#include <cstdio>
#include <string>

#include "platform/cli/cli.h"
#include "platform/fat/fat.h"
#include "tools/distpack/disk.h"
#include "tools/distpack/distpack.h"
#include "version.h"

namespace {

std::string shown(const std::string& name, const char* stream) {
    return name == distpack::standard_stream ? stream : name;
}

// -v: both sizes and the compressed size as a share of the expanded one.
void print_sizes(const std::string& in, const distpack::summary& done, bool compressing) {
    const uint64_t packed = compressing ? done.out_bytes : done.in_bytes;
    const uint64_t plain = compressing ? done.in_bytes : done.out_bytes;
    std::string ratio;
    if (plain > 0) {
        char text[32];
        std::snprintf(text, sizeof text, " (%.1f%%)", 100.0 * static_cast<double>(packed) / static_cast<double>(plain));
        ratio = text;
    }
    std::fprintf(stderr, PROGRAM_NAME ": %s -> %s: %llu -> %llu bytes%s\n", shown(in, "(standard input)").c_str(),
                 shown(done.out, "(standard output)").c_str(), static_cast<unsigned long long>(done.in_bytes),
                 static_cast<unsigned long long>(done.out_bytes), ratio.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Compress files for the distribution disk, or expand them again; make the disk's floppy image. "
                 "IN or OUT \"-\" is standard input or output.",
                 PROGRAM_NAME};
    app.set_version_flag("--version", PROGRAM_NAME " " DRIVERDISK_VERSION);
    app.require_subcommand(1);
    distpack::options opt;
    std::string in;
    std::string out;
    bool to_stdout = false;
    bool verbose = false;
    bool quiet = false;

    auto common = [&](CLI::App* cmd, const char* in_help, const char* out_help) {
        cmd->add_option("IN", in, in_help)->required()->type_name("FILE");
        cmd->add_option("OUT", out, out_help)->type_name("FILE");
        cmd->add_flag("-c,--stdout", to_stdout, "write to standard output (as OUT \"-\")");
        CLI::Option* v = cmd->add_flag("-v,--verbose", verbose, "print the sizes and the ratio on stderr");
        CLI::Option* q = cmd->add_flag("-q,--quiet", quiet, "print nothing but errors");
        v->excludes(q);
    };
    CLI::App* compress = app.add_subcommand("compress", "write the compressed form of IN");
    common(compress, "file to compress (\"-\": standard input)",
           "output (default: IN with \"~\" as last character of a 3-letter extension, else \"~\" appended; "
           "standard output for IN \"-\")");
    compress->add_option("--block", opt.block, "block size 1-2000")->check(CLI::Range(1, 2000))->type_name("N");
    compress->add_flag("--verify", opt.verify, "expand the result again and compare");
    compress->add_flag("-f,--force", opt.force, "overwrite an existing OUT; write to a terminal");

    CLI::App* expand = app.add_subcommand("expand", "expand a compressed file");
    common(expand, "compressed file (\"-\": standard input)",
           "output (default: IN without its trailing \"~\", printed on stderr; standard output for IN \"-\")");
    expand->add_flag("-f,--force", opt.force, "overwrite an existing OUT; read from a terminal");

    CLI::App* disk = app.add_subcommand(
        "disk", "make a FAT12 floppy image of a distribution disk folder (DOS\\DOSINST.INF and the files it names)");
    std::string src;
    std::string image;
    distpack::disk_options disk_opt;
    disk->add_option("SRC", src, "the disk folder; a listed \"~\" file that is missing is compressed from its original")
        ->required()
        ->type_name("DIR");
    disk->add_option("OUT", image, "the image file")->required()->type_name("FILE");
    disk->add_option("--size", disk_opt.kb, "floppy size in KB: 1440 (default), 720, 1200 or 360")
        ->check(CLI::IsMember({360, 720, 1200, 1440}))
        ->type_name("KB");
    disk->add_option("--label", disk_opt.label, "volume label (up to 11 characters)")->type_name("NAME");
    disk->add_flag("-f,--force", disk_opt.force, "overwrite an existing OUT");
    CLI::Option* dv = disk->add_flag("-v,--verbose", verbose, "print a summary on stderr");
    CLI::Option* dq = disk->add_flag("-q,--quiet", quiet, "print nothing but errors");
    dv->excludes(dq);

    // The first word that is no option names the command; CLI11 would call
    // an unknown one a missing subcommand.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!word.empty() && word[0] == '-') continue;
        if (word != "compress" && word != "expand" && word != "disk")
            return platform::cli_usage_error(PROGRAM_NAME,
                                             "unknown command '" + word + "' (the commands are compress, expand and disk)");
        break;
    }
    if (const int status = platform::cli_parse(app, argc, argv); status >= 0) return status;
    if (disk->parsed()) {
        if (disk->count("--label") > 0 && !platform::fat::volume_label(disk_opt.label))
            return platform::cli_usage_error(PROGRAM_NAME, "--label: '" + disk_opt.label +
                               "' is no volume label (up to 11 characters, none of \"*+,./:;<=>?[\\]|)");
        if (image == distpack::standard_stream)
            return platform::cli_usage_error(PROGRAM_NAME, "disk writes an image file: give its name as OUT");
        distpack::remove_temp_on_signals();
        std::string error;
        distpack::disk_summary done;
        const int r = distpack::make_disk(src, image, disk_opt, &error, &done);
        if (r != 0) {
            std::fprintf(stderr, PROGRAM_NAME ": %s\n", error.c_str());
            return r;
        }
        if (!quiet)
            for (const std::string& w : done.warnings) std::fprintf(stderr, PROGRAM_NAME ": warning: %s\n", w.c_str());
        if (verbose)
            std::fprintf(stderr,
                         PROGRAM_NAME ": %s -> %s: %d KB, %d files (%d compressed here) in %d folders, %llu bytes free\n",
                         src.c_str(), image.c_str(), disk_opt.kb, done.files, done.packed, done.folders,
                         static_cast<unsigned long long>(done.free_bytes));
        return 0;
    }
    if (to_stdout) {
        if (!out.empty() && out != distpack::standard_stream)
            return platform::cli_usage_error(PROGRAM_NAME, "-c writes to standard output: give no OUT");
        out = distpack::standard_stream;
    }
    // A name the user did not give is said, unless -q.
    const bool name_chosen = out.empty() && in != distpack::standard_stream;

    distpack::remove_temp_on_signals();
    std::string error;
    distpack::summary done;
    const bool compressing = compress->parsed();
    const int r = compressing ? distpack::compress(in, out, opt, &error, &done)
                              : distpack::expand(in, out, opt, &error, &done);
    if (r != 0) {
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", error.c_str());
        return r;
    }
    if (verbose)
        print_sizes(in, done, compressing);
    else if (name_chosen && !quiet)
        std::fprintf(stderr, PROGRAM_NAME ": %s -> %s\n", in.c_str(), done.out.c_str());
    return 0;
}
