// distpack compress IN [OUT] | distpack expand IN [OUT]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/distpack/distpack.h"

int main(int argc, char** argv) {
    CLI::App app{"Compress files for the distribution disk, or expand them again."};
    app.require_subcommand(1);
    distpack::options opt;
    std::string in;
    std::string out;

    CLI::App* compress = app.add_subcommand("compress", "write the compressed form of IN");
    compress->add_option("IN", in, "file to compress")->required();
    compress->add_option("OUT", out, "output (default: IN with \"~\" as last character of a 3-letter extension, else \"~\" appended)");
    compress->add_option("--block", opt.block, "block size 1-2000")->check(CLI::Range(1, 2000));
    compress->add_flag("--verify", opt.verify, "expand the result again and compare");
    compress->add_flag("-f,--force", opt.force, "overwrite an existing OUT");

    CLI::App* expand = app.add_subcommand("expand", "expand a compressed file");
    expand->add_option("IN", in, "compressed file")->required();
    expand->add_option("OUT", out, "output (default: IN without its trailing \"~\")");
    expand->add_flag("-f,--force", opt.force, "overwrite an existing OUT");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    distpack::remove_temp_on_signals();
    std::string error;
    const int r = compress->parsed() ? distpack::compress(in, out, opt, &error)
                                     : distpack::expand(in, out, opt, &error);
    if (r != 0) std::fprintf(stderr, "distpack: %s\n", error.c_str());
    return r;
}
