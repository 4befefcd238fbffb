/*
 * Implements the frontend factory as one stateless object whose methods build a HeadlessFrontend
 * or WindowFrontend, or pass straight through to display_usable and png_write.
 */
#include "platform/frontend/factory.h"

#include "platform/frontend/headless.h"
#include "platform/frontend/window.h"

namespace platform {
namespace {

class Factory : public FrontendFactory {
public:
    std::unique_ptr<Frontend> headless(std::vector<ScriptAction> script) const override {
        // An empty shots folder puts shot:NAME files in the current folder.
        return std::make_unique<HeadlessFrontend>(std::move(script), "");
    }
    bool display_usable(std::string* why) const override { return platform::display_usable(why); }
    std::unique_ptr<Frontend> window(int scale) const override { return std::make_unique<WindowFrontend>(scale); }
    bool write_png(const std::string& path, const Image& img, std::string* err) const override {
        return png_write(path, img, err);
    }
};

}  // namespace

const FrontendFactory& frontend_factory() {
    // Built on the first call; every caller gets this same object.
    static const Factory factory;
    return factory;
}

}  // namespace platform
