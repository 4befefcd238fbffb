// The host programs' command lines, all read with CLI11, so that usage
// errors look alike everywhere: "PROGRAM: what", a hint, status 2.
#pragma once

#include <cstddef>
#include <string>

#include <CLI/CLI.hpp>

namespace platform {

// Parses argv into app. -1 when the program goes on; else the status to end
// with: 0 once --help or --version was printed, 2 after a usage error.
int cli_parse(CLI::App& app, int argc, char** argv);

// As cli_parse, with the usage errors in plain words instead of CLI11's:
// "--stdout and --output cannot be given together", "--block: given more
// than once", "--size needs a value", "--verify: 'maybe' is no value it
// takes". An error it has no words for keeps
// CLI11's. The program checks the values of its options itself, so that it
// can say what a value must be.
int cli_parse_plain(CLI::App& app, int argc, char** argv);

// Prints a usage error of the program on stderr; returns 2.
int cli_usage_error(const std::string& program, const std::string& what);

// The help of app and of its commands wrapped to width columns, each ending
// with footer (the exit statuses): descriptions broken between words, an
// option's description beside its name and indented under it. An option's
// name shows only its value's type name, not CLI11's notes on its checks
// and exclusions, which the descriptions say in words.
void cli_wrap_help(CLI::App& app, const std::string& footer, std::size_t width = 80);

}  // namespace platform
