// What makes the frontends. The backends table (platform/backends) keeps
// their start steps; a program with a screen hands frontend_factory() in
// with its HostMachine, so that a console program, which hands in nothing,
// links no window code and none of the libraries behind it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/frontend/frontend.h"
#include "platform/input/keyscript.h"
#include "platform/video/video.h"

namespace platform {

class FrontendFactory {
public:
    virtual ~FrontendFactory() = default;
    virtual std::unique_ptr<Frontend> headless(std::vector<ScriptAction> script) const = 0;
    // As display_usable (frontend.h).
    virtual bool display_usable(std::string* why) const = 0;
    // scale as HostOptions::scale.
    virtual std::unique_ptr<Frontend> window(int scale) const = 0;
    // The final screenshot (--screenshot), as png_write: the PNG code comes
    // with the frontends, so a console program links no libpng.
    virtual bool write_png(const std::string& path, const Image& img, std::string* err) const = 0;
};

// The headless frontend and the SDL2 window.
const FrontendFactory& frontend_factory();

}  // namespace platform
