#include "platform/run/machine_exit.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/run/program.h"

namespace platform {
namespace {

std::vector<std::function<void()>> g_hooks;

}  // namespace

void at_machine_exit(std::function<void()> hook) { g_hooks.push_back(std::move(hook)); }

void machine_exit_hooks_run() {
    // A hook may end the process itself or register another; take them out first.
    std::vector<std::function<void()>> hooks;
    hooks.swap(g_hooks);
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

void machine_exit(int status, const std::string& message) {
    machine_exit_hooks_run();
    if (!message.empty()) program_message(message);
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace platform
