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

namespace {

// The option a CLI11 message starts with ("--sim: ..."), or "".
std::string leading_option(const std::string& what) {
    const size_t colon = what.find(": ");
    return what.starts_with("-") && colon != std::string::npos ? what.substr(0, colon) : "";
}

std::string after(const std::string& what, const std::string& marker) {
    const size_t at = what.find(marker);
    return at == std::string::npos ? "" : what.substr(at + marker.size());
}

}  // namespace

int cli_parse_worded(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ArgumentMismatch& e) {
        const std::string what = e.what(), option = leading_option(what);
        if (option.empty()) return cli_usage_error(app.get_name(), what);
        if (what.find(" required ") != std::string::npos && what.ends_with(" missing"))
            return cli_usage_error(app.get_name(), option + " needs a value");
        if (what.find("At Most 1 required") != std::string::npos)
            return cli_usage_error(app.get_name(), option + " given more than once");
        return cli_usage_error(app.get_name(), option + ": wrong number of values");
    } catch (const CLI::ExtrasError& e) {
        std::string words = after(e.what(), "not expected: ");
        if (words.empty()) words = e.what();
        return cli_usage_error(app.get_name(),
                               (words.starts_with("-") ? "unknown option " : "unexpected argument ") + words);
    } catch (const CLI::ExcludesError& e) {
        // "--a excludes --b"
        std::string what = e.what();
        const size_t at = what.find(" excludes ");
        if (at != std::string::npos)
            what = what.substr(0, at) + " and " + what.substr(at + 10) + " cannot be given together";
        return cli_usage_error(app.get_name(), what);
    } catch (const CLI::ConversionError& e) {
        return cli_usage_error(app.get_name(), "a value that cannot be read: " + after(e.what(), ": "));
    } catch (const CLI::ParseError& e) {
        // Our own checks already give "--option: reason".
        return cli_usage_error(app.get_name(), e.what());
    }
    return -1;
}

}  // namespace platform
