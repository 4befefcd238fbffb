// The host programs' command lines, all read with CLI11, so that usage
// errors look alike everywhere: "PROGRAM: what", a hint, status 2.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace platform {

// Parses argv into app. -1 when the program goes on; else the status to end
// with: 0 once --help or --version was printed, 2 after a usage error.
int cli_parse(CLI::App& app, int argc, char** argv);

// As cli_parse, with CLI11's own wording of a usage error put in ours
// ("--disk given 2 times; give it once").
int cli_parse_in_our_words(CLI::App& app, int argc, char** argv);

// Prints a usage error of the program on stderr; returns 2.
int cli_usage_error(const std::string& program, const std::string& what);

}  // namespace platform
