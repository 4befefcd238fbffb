#include "platform/cli/cli.h"

#include <cstdio>

namespace platform {
namespace {

// CLI11's wording of an error in ours, where we have words for it.
std::string in_our_words(const std::string& what) {
    // "--disk: At Most 1 required but received 2"
    const std::string at_most = ": At Most 1 required but received ";
    if (const size_t at = what.find(at_most); at != std::string::npos)
        return what.substr(0, at) + " given " + what.substr(at + at_most.size()) + " times; give it once";
    return what;
}

// CLI11's errors are exceptions; none leaves this function.
int parse(CLI::App& app, int argc, char** argv, bool our_words) {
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
        return cli_usage_error(app.get_name(), our_words ? in_our_words(what) : what);
    } catch (const CLI::ParseError& e) {
        return cli_usage_error(app.get_name(), our_words ? in_our_words(e.what()) : e.what());
    }
    return -1;
}

}  // namespace

int cli_usage_error(const std::string& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), what.c_str(),
                 program.c_str());
    return 2;
}

int cli_parse(CLI::App& app, int argc, char** argv) { return parse(app, argc, argv, false); }

int cli_parse_in_our_words(CLI::App& app, int argc, char** argv) { return parse(app, argc, argv, true); }

}  // namespace platform
