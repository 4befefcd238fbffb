/*
 * Replays a key script into the machine: install makes on_poll the keyboard's poll hook, and close
 * clears it. Each poll may feed the next actions, and run turns an action into keyboard bytes, a
 * mouse click or move, or a PNG file.
 */
#include "platform/frontend/headless.h"

#include <filesystem>

#include "platform/input/keyboard.h"
#include "platform/run/machine_exit.h"
#include "platform/input/mouse_driver.h"
#include "platform/video/video.h"

namespace platform {

HeadlessFrontend::HeadlessFrontend(std::vector<ScriptAction> script, std::string shots)
    : script_(std::move(script)), shots_(std::move(shots)) {}

void HeadlessFrontend::install() {
    poll_count_reset();
    keyboard_set_poll_hook([this] { on_poll(); });
}

void HeadlessFrontend::close() { keyboard_set_poll_hook(nullptr); }

void HeadlessFrontend::on_poll() {
    // A now: action goes in on the first poll that reaches it, without waiting for the program.
    if (next_ < script_.size() && script_[next_].now) {
        run(script_[next_++]);
        poll_count_reset();
        return;
    }
    if (!program_waiting()) return;
    // Pictures of a settled screen; they take no turn of the program.
    while (next_ < script_.size() && script_[next_].kind == ScriptAction::Kind::shot && !script_[next_].now)
        run(script_[next_++]);
    if (next_ == script_.size())
        machine_exit(kExitScriptUsedUp, "the key script is used up and the program is waiting for a key");
    // A now: action behind the shots is left for the first branch of the next poll.
    if (script_[next_].now) return;  // goes in at the next poll
    run(script_[next_++]);
    poll_count_reset();
}

void HeadlessFrontend::run(const ScriptAction& a) {
    switch (a.kind) {
    case ScriptAction::Kind::key: keyboard_send(key_bytes(a.key)); return;
    case ScriptAction::Kind::mouse_click:
        mouse_host_button(a.button, true);
        mouse_host_button(a.button, false);
        return;
    case ScriptAction::Kind::mouse_move: mouse_host_move(a.dx, a.dy); return;
    case ScriptAction::Kind::shot: {
        std::string name = a.shot;
        // Adds .png unless the name already ends with it: "a" becomes "a.png", "b.PNG" stays, and
        // a bare ".png" gets a second one.
        const bool has_ext = name.size() > 4 && (name.ends_with(".png") || name.ends_with(".PNG"));
        if (!has_ext) name += ".png";
        const std::string path = shots_.empty() ? name : (std::filesystem::path(shots_) / name).string();
        std::string err;
        // A failed shot ends the run with status 1, naming the script token.
        if (!screenshot(path, &err)) machine_exit(1, "key script: " + a.token + ": " + err);
        return;
    }
    }
}

}  // namespace platform
