// The headless frontend: a key script replays a person at the keyboard. An
// action waits until the program waits for a key (program_waiting: it keeps
// polling with no drawing or file work in between), so keys typed ahead are not thrown away
// by a box that clears pending keys first; a "now:" action goes in at the
// next poll. When the script is used up and the program waits, the run ends
// with kExitScriptUsedUp.
#pragma once

#include <string>
#include <vector>

#include "platform/frontend/frontend.h"
#include "platform/input/keyscript.h"

namespace platform {

class HeadlessFrontend : public Frontend {
public:
    // shots: folder for shot:NAME files ("" = current folder).
    HeadlessFrontend(std::vector<ScriptAction> script, std::string shots);
    // Becomes the keyboard's poll hook.
    void install();
    bool open(const std::string&, std::string*) override {
        install();
        return true;
    }
    void close() override;
    void on_poll();
    size_t remaining() const { return script_.size() - next_; }

private:
    void run(const ScriptAction& a);

    std::vector<ScriptAction> script_;
    size_t next_ = 0;
    std::string shots_;
};

}  // namespace platform
