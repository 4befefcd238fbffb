// distpack compress|expand [-c|-o OUT] [-f] [-k] [-v|-q] [FILE...]: each
// FILE is written beside itself under its compressed (expanded) name; with
// no FILE, standard input goes to standard output. "-" is standard input.
// distpack disk [--size KB] [--label NAME] [-f] [-v|-q] SRC_DIR OUT.img
// distpack list IMAGE; distpack check DISK

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/cli/cli.h"
#include "platform/dos_names/dos_names.h"
#include "platform/run/program.h"
#include "tools/distpack/check.h"
#include "tools/distpack/disk.h"
#include "tools/distpack/distpack.h"
#include "version.h"

namespace {

// Swaps the standard-stream marker for the words the caller gives, such as "(standard input)", so
// messages never show the marker itself; any other name is returned unchanged.
std::string shown(const std::string& name, const char* stream) {
    return name == distpack::standard_stream ? stream : name;
}

// -v: both sizes and the compressed size as a share of the expanded one.
void print_sizes(const std::string& in, const distpack::Summary& done, bool compressing) {
    // When compressing, the output is the packed side; when expanding, the input is. For example,
    // 1200 bytes compressed to 300 gives packed 300 and plain 1200.
    const uint64_t packed = compressing ? done.out_bytes : done.in_bytes;
    const uint64_t plain = compressing ? done.in_bytes : done.out_bytes;
    std::string ratio;
    // An empty plain side leaves the ratio out and so avoids a division by zero; 300 of 1200
    // prints " (25.0%)".
    if (plain > 0) {
        char text[32];
        std::snprintf(text, sizeof text, " (%.1f%%)", 100.0 * static_cast<double>(packed) / static_cast<double>(plain));
        ratio = text;
    }
    std::fprintf(stderr, PROGRAM_NAME ": %s -> %s: %llu -> %llu bytes%s\n", shown(in, "(standard input)").c_str(),
                 shown(done.out, "(standard output)").c_str(), static_cast<unsigned long long>(done.in_bytes),
                 static_cast<unsigned long long>(done.out_bytes), ratio.c_str());
}

// With extras allowed, CLI11 leaves the words it does not take; they are
// reported here in the program's own form.
int unexpected_words(const std::vector<std::string>& words) {
    // Only the first leftover word is reported, and the caller passes a non-empty list. A word
    // starting with '-' counts as an option, anything else as an argument.
    const std::string& w = words.front();
    if (!w.empty() && w[0] == '-') return platform::cli_usage_error(PROGRAM_NAME, w + ": unknown option");
    return platform::cli_usage_error(PROGRAM_NAME, w + ": unexpected argument");
}

// A message of the program: a line on stderr for each of its lines.
void say(const std::string& message) {
    // The loop runs while at <= size, so an empty message still prints one empty line. For "a\nb"
    // it prints "a", then "b", then stops with at at 4.
    for (size_t at = 0; at <= message.size();) {
        size_t end = message.find('\n', at);
        if (end == std::string::npos) end = message.size();
        std::fprintf(stderr, PROGRAM_NAME ": %s\n", platform::printable(message.substr(at, end - at)).c_str());
        at = end + 1;
    }
}

// Named in every unknown-command and no-command message, so it has to match is_command below.
constexpr const char* kCommands = "compress, expand, disk, list and check";

// Appended to the help by cli_wrap_help before parsing.
constexpr const char* kExitStatus =
    "Exit status: 0 done; 1 failed, and the message says why (check: the installer would not install it all; "
    "with several FILEs, at least one failed); 2 a usage error.";

// text as a whole decimal number from low to high, into *value.
bool number_in(const std::string& text, int low, int high, int* value) {
    // Refusing signs, blanks and more than 9 digits keeps std::stoi from failing or overflowing an
    // int. *value is written even when out of range: "2001" for 1 to 2000 stores 2001 and returns
    // false. Leading zeros pass, so "0010" gives 10.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    *value = std::stoi(text);
    return *value >= low && *value <= high;
}

// The pre-scan in main uses this list to pick the command word, so it must match the subcommand
// names.
bool is_command(const std::string& word) {
    return word == "compress" || word == "expand" || word == "disk" || word == "list" || word == "check";
}

// The options that take the next word as their value.
bool takes_value(const std::string& word) {
    // The pre-scan skips the word after these options, so a value such as "-9" given to -o is not
    // refused as an option.
    return word == "-o" || word == "--output" || word == "--block" || word == "--size" || word == "--label";
}

// The words of a command after "--": names, whatever they look like.
// Handed to the command's positionals in order; words left over are
// returned.
std::vector<std::string> fill(const std::vector<std::string*>& slots, std::vector<std::string> operands) {
    // Slots CLI11 has already filled are skipped. For "disk SRC -- OUT", src is set, image gets
    // "OUT" and nothing is returned. Words left over are refused by main.
    for (std::string* slot : slots) {
        if (operands.empty()) break;
        if (!slot->empty()) continue;
        *slot = operands.front();
        operands.erase(operands.begin());
    }
    return operands;
}

}  // namespace

int main(int argc, char** argv) {
    // The help text is built from these strings.
    CLI::App app{
        "Compress files for the distribution disk, or expand them again; make the disk's floppy image, list an "
        "image's files, check a disk before it is shipped. "
        "Each FILE is written beside itself (SETUP.EXE -> SETUP.EX~ and back) and kept; with no FILE, "
        "standard input goes to standard output. FILE \"-\" is standard input.",
        PROGRAM_NAME};
    app.set_help_flag("-h,--help", "print this help and end (after a command: the command's)");
    app.set_version_flag("--version", PROGRAM_NAME " " DRIVERDISK_VERSION, "print the version and end");
    // Exactly one command must be given.
    app.require_subcommand(1);
    // Inherited by the commands: their stray words are reported below.
    app.allow_extras();
    // These variables are shared: compress and expand bind the same ones through common, and only
    // one command is ever parsed.
    distpack::Options opt;
    std::vector<std::string> files;
    std::string out;
    bool to_stdout = false;
    bool keep = false;
    bool verbose = false;
    bool quiet = false;
    bool test = false;
    bool decompress = false;

    // The same rules apply to compress and expand. -c and -o exclude each other, -t excludes both
    // because a test writes nothing, and -v excludes -q.
    auto common = [&](CLI::App* cmd, const char* files_help) {
        cmd->add_option("FILE", files, files_help)->type_name("");
        CLI::Option* c = cmd->add_flag("-c,--stdout", to_stdout, "write to standard output");
        CLI::Option* o =
            cmd->add_option("-o,--output", out, "write to FILE instead of the name beside the input (one input only)")
                ->type_name("FILE");
        c->excludes(o);
        CLI::Option* t =
            cmd->add_flag("-t,--test", test, "test: does each compressed FILE expand whole? (nothing is written)");
        t->excludes(c);
        t->excludes(o);
        cmd->add_flag("-k,--keep", keep, "keep the input (always done; for gzip's users)");
        CLI::Option* v = cmd->add_flag("-v,--verbose", verbose, "print the sizes and the ratio on stderr");
        CLI::Option* q = cmd->add_flag("-q,--quiet", quiet, "print nothing but errors");
        v->excludes(q);
    };
    CLI::App* compress = app.add_subcommand(
        "compress",
        "write the compressed form of each FILE beside it (the last character of a 3-letter extension "
        "replaced by \"~\", else \"~\" appended), keeping FILE, its mode and its date");
    common(compress, "files to compress (\"-\": standard input)");
    // Kept as text so number_in can check it after parsing and the program can give its own
    // message.
    std::string block_text;
    CLI::Option* block =
        compress->add_option("--block", block_text, "block size, 1 to 2000 (the default)")->type_name("N");
    CLI::Option* verify = compress->add_flag("--verify", opt.verify, "expand the result again and compare");
    // -d makes compress behave as expand (see compressing below), so the compress-only --block and
    // --verify are refused with it.
    CLI::Option* d = compress->add_flag("-d,--decompress", decompress, "expand instead, as compress -d and gzip -d do");
    d->excludes(block);
    d->excludes(verify);
    compress->add_flag("-f,--force", opt.force, "overwrite an existing output; write to a terminal");

    CLI::App* expand = app.add_subcommand(
        "expand",
        "write the expanded form of each compressed FILE beside it (its name without the trailing \"~\"), "
        "keeping FILE, its mode and its date");
    common(expand, "compressed files (\"-\": standard input)");
    // For expand, -f also lets a terminal serve as standard input (see the isatty check below).
    expand->add_flag("-f,--force", opt.force, "overwrite an existing output; read from a terminal");

    CLI::App* disk = app.add_subcommand(
        "disk", "make a FAT12 floppy image of a distribution disk folder (DOS\\DOSINST.INF and the files it names)");
    std::string src;
    std::string image;
    distpack::DiskOptions disk_opt;
    disk->add_option("SRC", src, "the disk folder; a listed \"~\" file that is missing is compressed from its original")
        ->type_name("DIR");
    disk->add_option("OUT", image, "the image file")->type_name("FILE");
    std::string size_text;
    // Kept as text and checked after parsing against the four floppy sizes.
    disk->add_option("--size", size_text, "floppy size in KB: 1440 (default), 720, 1200 or 360")->type_name("KB");
    disk->add_option("--label", disk_opt.label, "volume label (up to 11 characters)")->type_name("NAME");
    disk->add_flag("-f,--force", disk_opt.force, "overwrite an existing OUT");
    CLI::Option* dv = disk->add_flag("-v,--verbose", verbose, "print a summary on stderr");
    CLI::Option* dq = disk->add_flag("-q,--quiet", quiet, "print nothing but errors");
    dv->excludes(dq);

    CLI::App* list = app.add_subcommand("list", "print the files of a floppy image: date, size and DOS path");
    std::string listed;
    list->add_option("IMAGE", listed, "the image file")->type_name("");

    CLI::App* check = app.add_subcommand(
        "check", "read a disk's installation list as the installer does and say whether it would install it all");
    std::string checked;
    check->add_option("DISK", checked, "a disk folder or a floppy image")->type_name("");
    // Each command gets --version as well, so it also works after the command word.
    for (CLI::App* cmd : {compress, expand, disk, list, check})
        cmd->set_version_flag("--version", PROGRAM_NAME " " DRIVERDISK_VERSION, "print the version and end");

    // The first word that is no option names the command; CLI11 would call
    // an unknown one, or none, a missing subcommand.
    int command_at = 0;
    bool help_asked = false;
    // Only the words before the command are scanned. Option words, and with them any option value,
    // are skipped; the first other word must be a command.
    for (int i = 1; i < argc && command_at == 0; ++i) {
        const std::string word = argv[i];
        // A help or version word lets the run go on without a command, so CLI11 can print the help
        // or version.
        if (word == "-h" || word == "--help" || word == "--version") help_asked = true;
        if (!word.empty() && word[0] == '-') continue;
        if (!is_command(word))
            return platform::cli_usage_error(PROGRAM_NAME,
                                             word + ": unknown command (the commands are " + kCommands + ")");
        command_at = i;
    }
    if (command_at == 0 && !help_asked)
        return platform::cli_usage_error(PROGRAM_NAME,
                                         std::string("no command given (the commands are ") + kCommands + ")");
    // After the command, "--" ends the options: the words after it are
    // names, taken as they are. Before it, a word such as "-9" is an
    // option, though CLI11 would read it as a negative number.
    std::vector<std::string> operands;
    // By default CLI11 sees every word. When "--" appears, it sees only the words before it, and
    // the rest are kept as operands.
    int options_end = argc;
    // This scan runs only if a command was found.
    for (int i = command_at + 1; command_at > 0 && i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            operands.assign(argv + i + 1, argv + argc);
            options_end = i;
            break;
        }
        if (takes_value(word)) {
            ++i;
        } else if (word.size() > 1 && word[0] == '-' && std::isdigit(static_cast<unsigned char>(word[1]))) {
            return platform::cli_usage_error(PROGRAM_NAME, word + ": unknown option");
        }
    }
    platform::cli_wrap_help(app, kExitStatus);
    // A non-negative status means the run ends here with it: after help, version or a parse error.
    if (const int status = platform::cli_parse_plain(app, options_end, argv); status >= 0) return status;
    // The leftover words include those left by the commands, which allow extras too.
    if (const std::vector<std::string> extra = app.remaining(true); !extra.empty()) return unexpected_words(extra);
    // For compress and expand, any number of names after "--" join the FILE list.
    if (compress->parsed() || expand->parsed()) files.insert(files.end(), operands.begin(), operands.end());
    if (disk->parsed()) operands = fill({&src, &image}, operands);
    if (list->parsed()) operands = fill({&listed}, operands);
    if (check->parsed()) operands = fill({&checked}, operands);
    // Any word after "--" that fits no positional of disk, list or check is refused.
    if (!operands.empty() && !compress->parsed() && !expand->parsed())
        return platform::cli_usage_error(PROGRAM_NAME, operands.front() + ": unexpected argument");
    // Positionals fill in order, so an empty OUT covers both a missing SRC and a missing OUT.
    if (disk->parsed() && image.empty())
        return platform::cli_usage_error(PROGRAM_NAME, "disk: give the disk folder SRC and the image file OUT");
    if (list->parsed() && listed.empty()) return platform::cli_usage_error(PROGRAM_NAME, "list: give the IMAGE");
    if (check->parsed() && checked.empty())
        return platform::cli_usage_error(PROGRAM_NAME, "check: give the DISK, a folder or an image");
    // This is checked only when --block was given; otherwise opt.block keeps its default.
    if (!block_text.empty() && !number_in(block_text, 1, 2000, &opt.block))
        return platform::cli_usage_error(PROGRAM_NAME,
                                         "--block: '" + block_text + "' is no block size (a number from 1 to 2000)");
    // "1000" is inside the range but none of the four sizes, so the second test refuses it.
    if (!size_text.empty() &&
        (!number_in(size_text, 360, 1440, &disk_opt.kb) ||
         (disk_opt.kb != 360 && disk_opt.kb != 720 && disk_opt.kb != 1200 && disk_opt.kb != 1440)))
        return platform::cli_usage_error(PROGRAM_NAME,
                                         "--size: '" + size_text + "' is no floppy size (1440, 720, 1200 or 360 KB)");
    // list and check write their report to standard output, while warnings and the error go to
    // stderr after it.
    if (list->parsed() || check->parsed()) {
        std::string error;
        std::vector<std::string> warnings;
        const int r = list->parsed() ? distpack::list_image(listed, stdout, &error)
                                     : distpack::check_disk(checked, stdout, &warnings, &error);
        // A failed flush, such as a full disk or a closed pipe, gives status 1, but only when
        // there is no other error to report.
        if (std::fflush(stdout) != 0 && error.empty()) {
            std::fprintf(stderr, PROGRAM_NAME ": standard output: cannot write\n");
            return 1;
        }
        for (const std::string& w : warnings) say(w);
        if (!error.empty()) say(error);
        return r;
    }
    if (disk->parsed()) {
        // This uses count instead of emptiness, so an explicitly empty --label is checked too.
        if (disk->count("--label") > 0 && !platform::volume_label(disk_opt.label))
            return platform::cli_usage_error(
                PROGRAM_NAME, "--label: '" + disk_opt.label + "' is no volume label (" + distpack::kLabelRule + ")");
        // The image is written as a named file, so the standard-stream name is refused here.
        if (image == distpack::standard_stream)
            return platform::cli_usage_error(PROGRAM_NAME, "disk writes an image file: give its name as OUT");
        // Set by a build that must come out the same each time; a value that
        // is not a plain count of seconds is refused, not ignored.
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
            // errno is cleared first, so an ERANGE left from earlier is not taken as an overflow
            // of this value.
            errno = 0;
            char* end = nullptr;
            const long long seconds = std::strtoll(epoch, &end, 10);
            // The first character must be a digit, which refuses signs and leading blanks that
            // strtoll would accept. A non-empty *end means trailing characters, so "12ab" is
            // refused.
            if (!std::isdigit(static_cast<unsigned char>(*epoch)) || *end || errno == ERANGE) {
                std::fprintf(stderr, PROGRAM_NAME ": SOURCE_DATE_EPOCH: '%s' is not a number of seconds since 1970\n",
                             epoch);
                return 1;
            }
            disk_opt.source_date = static_cast<std::time_t>(seconds);
            // Every date on the image in UTC, wherever the build runs.
            ::setenv("TZ", "UTC0", 1);
            ::tzset();
        }
        // The handlers are installed before make_disk, so an interrupted run removes its temporary
        // image.
        distpack::remove_temp_on_signals();
        std::string error;
        distpack::DiskSummary done;
        const int r = distpack::make_disk(src, image, disk_opt, &error, &done);
        // On failure only the error is printed, with none of the warnings.
        if (r != 0) {
            say(error);
            return r;
        }
        // -q hides the warnings, and -v adds a one-line summary.
        if (!quiet)
            for (const std::string& w : done.warnings) say(w);
        if (verbose)
            std::fprintf(stderr,
                         PROGRAM_NAME
                         ": %s -> %s: %d KB, %d files (%d compressed here) in %d folders, %llu bytes free\n",
                         src.c_str(), image.c_str(), disk_opt.kb, done.files, done.packed, done.folders,
                         static_cast<unsigned long long>(done.free_bytes));
        return 0;
    }
    // expand, and compress with -d, both expand. The test path ignores this except when choosing
    // print_sizes.
    const bool compressing = compress->parsed() && !decompress;
    (void)keep;  // the input is never removed
    // No FILE: a filter, as long as something can come on standard input.
    if (files.empty()) {
        // Without -f, a terminal on standard input is refused instead of waiting for typed input.
        if (::isatty(STDIN_FILENO) && !opt.force)
            return platform::cli_usage_error(PROGRAM_NAME, std::string(compress->parsed() ? "compress" : "expand") +
                                                               ": no FILE given, and standard input is a terminal");
        files.push_back(distpack::standard_stream);
    }
    // The count includes the names after "--", so "-o X -- A B" is refused as two inputs.
    if (!out.empty() && files.size() > 1)
        return platform::cli_usage_error(PROGRAM_NAME, "-o: one output name for " + std::to_string(files.size()) +
                                                           " inputs (give one FILE, or leave -o out)");
    // -o given the standard-stream name acts as -c.
    if (out == distpack::standard_stream) to_stdout = true;
    // The compressed forms of two files do not join into one compressed file.
    if (compressing && to_stdout && files.size() > 1)
        return platform::cli_usage_error(PROGRAM_NAME, "-c: compress writes one file at a time to standard output");
    // out then holds the marker, which makes name_chosen false for every input.
    if (to_stdout) out = distpack::standard_stream;

    distpack::remove_temp_on_signals();
    int status = 0;
    // Each input is handled on its own. The status is the code of the last failure, or 0 when
    // every input succeeded.
    for (const std::string& in : files) {
        // A name the user did not give is said, unless -q.
        const bool name_chosen = out.empty() && in != distpack::standard_stream;
        std::string error;
        distpack::Summary done;
        // -t comes first: it reads each file and writes nothing, whatever the command.
        const int r = test          ? distpack::test(in, opt, &error, &done)
                      : compressing ? distpack::compress(in, out, opt, &error, &done)
                                    : distpack::expand(in, out, opt, &error, &done);
        if (r != 0) {
            // the others are still done: no file depends on another
            std::fprintf(stderr, PROGRAM_NAME ": %s\n", platform::printable(error).c_str());
            status = r;
            continue;
        }
        // A passed test prints only with -v. A written file prints its sizes with -v, or its
        // chosen name unless -q.
        if (test && verbose)
            std::fprintf(stderr, PROGRAM_NAME ": %s: ok, %llu bytes expand to %llu\n",
                         shown(in, "(standard input)").c_str(), static_cast<unsigned long long>(done.in_bytes),
                         static_cast<unsigned long long>(done.out_bytes));
        else if (test)
            continue;
        else if (verbose)
            print_sizes(in, done, compressing);
        else if (name_chosen && !quiet)
            std::fprintf(stderr, PROGRAM_NAME ": %s -> %s\n", in.c_str(), done.out.c_str());
    }
    return status;
}
