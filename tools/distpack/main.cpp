// distpack compress|expand [-c] [-f] [-v|-q] IN [OUT]; "-" is standard
// input or output.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/distpack/distpack.h"
#include "version.h"

namespace {

// Usage errors end with status 2, whatever CLI11's own code for them.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "distpack: %s\nTry 'distpack --help' for more information.\n", what.c_str());
    return 2;
}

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
    std::fprintf(stderr, "distpack: %s -> %s: %llu -> %llu bytes%s\n", shown(in, "(standard input)").c_str(),
                 shown(done.out, "(standard output)").c_str(), static_cast<unsigned long long>(done.in_bytes),
                 static_cast<unsigned long long>(done.out_bytes), ratio.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Compress files for the distribution disk, or expand them again. "
                 "IN or OUT \"-\" is standard input or output.",
                 "distpack"};
    app.set_version_flag("--version", "distpack " DRIVERDISK_VERSION);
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

    // The first word that is no option names the command; CLI11 would call
    // an unknown one a missing subcommand.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!word.empty() && word[0] == '-') continue;
        if (word != "compress" && word != "expand")
            return usage_error("unknown command '" + word + "' (the commands are compress and expand)");
        break;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }
    if (to_stdout) {
        if (!out.empty() && out != distpack::standard_stream)
            return usage_error("-c writes to standard output: give no OUT");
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
        std::fprintf(stderr, "distpack: %s\n", error.c_str());
        return r;
    }
    if (verbose)
        print_sizes(in, done, compressing);
    else if (name_chosen && !quiet)
        std::fprintf(stderr, "distpack: %s -> %s\n", in.c_str(), done.out.c_str());
    return 0;
}
