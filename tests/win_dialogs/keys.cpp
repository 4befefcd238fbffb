// The application's key hooks for the window-library tests.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <utility>

#include "tests/win_dialogs/dialogs_fixture.h"

namespace {
// Keys are served front first. g_reads counts every getkey call, g_dry counts calls on an empty
// script, and g_probe runs at each read.
std::deque<int> g_script;
int g_reads = 0;
int g_dry = 0;
std::function<void()> g_probe;
}  // namespace

// Appends, so several calls queue their keys in call order.
void script_keys(std::initializer_list<int> keys) { g_script.insert(g_script.end(), keys); }
void script_text(const char* text) {
    // The cast keeps bytes above 127 as codes 128 to 255 instead of negative values.
    for (const char* p = text; *p; ++p) g_script.push_back(static_cast<unsigned char>(*p));
}
void script_on_read(std::function<void()> probe) { g_probe = std::move(probe); }
void script_clear() {
    g_script.clear();
    g_probe = {};
    g_reads = 0;
    g_dry = 0;
}
size_t script_left() { return g_script.size(); }
int script_reads() { return g_reads; }

int getkey() {
    ++g_reads;
    // The probe runs before the pop, so script_left() inside it still counts the key about to be
    // returned.
    if (g_probe) g_probe();
    if (g_script.empty()) {
        // Only the first dry read records a failure. Each dry read returns Esc so that the dialogs
        // can close.
        if (g_dry++ == 0) ADD_FAILURE() << "key script ran dry";
        // A loop that Esc does not end would hang the test program.
        if (g_dry > 200) {
            std::fprintf(stderr, "key script ran dry 200 times: giving up\n");
            std::abort();
        }
        return KEY_ESC;
    }
    const int k = g_script.front();
    g_script.pop_front();
    return k;
}

// Does nothing, so dialogs never block waiting.
void wait_key() {}
