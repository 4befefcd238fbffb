#include "platform/run/program.h"

#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

std::string& name() {
    // Until the program sets it: the name it was started by.
    static std::string n = program_invocation_short_name;
    return n;
}

}  // namespace

void set_program_name(const std::string& n) { name() = n; }

const std::string& program_name() { return name(); }

void program_message(const std::string& message) { std::fprintf(stderr, "%s: %s\n", name().c_str(), message.c_str()); }

}  // namespace platform
