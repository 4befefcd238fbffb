#include "platform/cli/cli.h"

#include <cstdio>

namespace platform {

int cli_usage_error(const std::string& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), what.c_str(),
                 program.c_str());
    return 2;
}

// CLI11's errors are exceptions; none leaves this function.
int cli_parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--sim: 1 required FILE missing" is an option given without its value.
        std::string what = e.what();
        const size_t colon = what.find(": 1 required ");
        if (colon != std::string::npos && what.ends_with(" missing")) what = what.substr(0, colon) + " needs a value";
        return cli_usage_error(app.get_name(), what);
    } catch (const CLI::ParseError& e) {
        return cli_usage_error(app.get_name(), e.what());
    }
    return -1;
}

}  // namespace platform
