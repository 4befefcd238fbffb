// Key scripts from outside: parsing never crashes, and what parses keeps its
// tokens' text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/input/keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<platform::ScriptAction> actions;
    std::string err;
    if (!platform::parse_key_script(text, &actions, &err)) {
        if (err.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    for (const auto& a : actions)
        if (a.token.empty()) std::abort();
    return 0;
}
