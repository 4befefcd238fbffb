#include "platform/cli/cli.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace platform {
namespace {

// "--sim: 1 required FILE missing" is an option given without its value.
std::string needs_value(std::string what) {
    const size_t colon = what.find(": 1 required ");
    if (colon != std::string::npos && what.ends_with(" missing")) what = what.substr(0, colon) + " needs a value";
    return what;
}

// CLI11's errors are exceptions; none leaves this function. plain: the
// usage errors CLI11 words in its own way are said in ours.
int parse(CLI::App& app, int argc, char** argv, bool plain) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ArgumentMismatch& e) {
        std::string what = needs_value(e.what());
        // "--block: At Most 1 required but received 2"
        const size_t colon = what.find(": At Most ");
        if (plain && colon != std::string::npos) what = what.substr(0, colon) + ": given more than once";
        return cli_usage_error(app.get_name(), what);
    } catch (const CLI::ExtrasError& e) {
        // "The following arguments were not expected: --smi"
        std::string what = e.what();
        const std::string marker = "not expected: ";
        const size_t at = what.find(marker);
        if (plain && at != std::string::npos) {
            const std::string words = what.substr(at + marker.size());
            what = words + (words.starts_with("-") ? ": unknown option" : ": unexpected argument");
        }
        return cli_usage_error(app.get_name(), what);
    } catch (const CLI::ExcludesError& e) {
        // "--stdout excludes --output"
        std::string what = e.what();
        const size_t at = what.find(" excludes ");
        if (plain && at != std::string::npos)
            what = what.substr(0, at) + " and " + what.substr(at + 10) + " cannot be given together";
        return cli_usage_error(app.get_name(), what);
    } catch (const CLI::ConversionError& e) {
        // "Could not convert: --verify = maybe"
        std::string what = e.what();
        const std::string head = "Could not convert: ";
        const size_t eq = what.find(" = ");
        if (plain && what.starts_with(head) && eq != std::string::npos)
            what = what.substr(head.size(), eq - head.size()) + ": '" + what.substr(eq + 3) + "' is no value it takes";
        return cli_usage_error(app.get_name(), what);
    } catch (const CLI::ParseError& e) {
        return cli_usage_error(app.get_name(), e.what());
    }
    return -1;
}

// text broken between words into lines of at most width characters (a
// longer word stands alone); its own line breaks are kept.
std::string wrap(const std::string& text, size_t width) {
    std::string out, line, word;
    const auto put_word = [&] {
        if (word.empty()) return;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (const char c : text) {
        if (c == ' ' || c == '\n') {
            put_word();
            if (c == '\n') {
                out += line + "\n";
                line.clear();
            }
        } else {
            word += c;
        }
    }
    put_word();
    return out + line;
}

class WrappingFormatter : public CLI::Formatter {
public:
    explicit WrappingFormatter(size_t width) : width_(width) {}

    std::string make_description(const CLI::App* app) const override {
        return wrap(CLI::Formatter::make_description(app), width_);
    }
    std::string make_footer(const CLI::App* app) const override {
        return wrap(CLI::Formatter::make_footer(app), width_);
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), wrap(sub->get_description(), text_width()),
                                 column_width_);
        return out.str();
    }
    std::string make_option_desc(const CLI::Option* opt) const override {
        return wrap(opt->get_description(), text_width());
    }
    std::string make_option_opts(const CLI::Option* opt) const override {
        if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
        std::string out;
        if (opt->get_type_size() == 0) return out;
        if (!opt->get_type_name().empty()) out += " " + opt->get_type_name();
        if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
        if (opt->get_required()) out += " REQUIRED";
        return out;
    }

private:
    size_t text_width() const { return width_ > column_width_ + 20 ? width_ - column_width_ : 20; }
    size_t width_;
};

void set_help(CLI::App* app, const std::shared_ptr<CLI::Formatter>& formatter, const std::string& footer) {
    app->formatter(formatter);
    app->footer(footer);
    for (CLI::App* sub : app->get_subcommands({})) set_help(sub, formatter, footer);
}

}  // namespace

int cli_usage_error(const std::string& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), what.c_str(),
                 program.c_str());
    return 2;
}

int cli_parse(CLI::App& app, int argc, char** argv) { return parse(app, argc, argv, false); }

int cli_parse_plain(CLI::App& app, int argc, char** argv) { return parse(app, argc, argv, true); }

void cli_wrap_help(CLI::App& app, const std::string& footer, size_t width) {
    set_help(&app, std::make_shared<WrappingFormatter>(width), footer);
}

}  // namespace platform
