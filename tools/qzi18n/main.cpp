// qzi18n: the library's conversions and settings at the command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_error.h"
#include "commands.h"

namespace {

// Edit distance, for suggesting the command a mistyped word meant.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// A first word that is no command: name it, with the nearest command when
// one is close enough.
bool unknownCommand(const CLI::App& app, const std::string& word) {
    std::string best;
    std::size_t bestDistance = 3;  // more edits than this suggest nothing
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == word) return false;
        std::size_t d = distance(word, sub->get_name());
        if (d < bestDistance || (d == bestDistance && best.empty() && sub->get_name().rfind(word, 0) == 0)) {
            bestDistance = d;
            best = sub->get_name();
        }
    }
    std::fprintf(stderr, "qzi18n: unknown command \"%s\"", word.c_str());
    if (!best.empty()) std::fprintf(stderr, "; did you mean \"%s\"?", best.c_str());
    std::fprintf(stderr, " (see qzi18n --help)\n");
    return true;
}

// iconv's form, `qzi18n -f X -t Y FILE...` and `qzi18n -l`, is convert and
// charsets --list.
std::vector<std::string> withIconvForm(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return args;
    const std::string& first = args[0];
    if (first == "-l" || first == "--list") {
        args[0] = "--list";
        args.insert(args.begin(), "charsets");
    } else if (first.rfind("-f", 0) == 0 || first.rfind("-t", 0) == 0 || first.rfind("--from", 0) == 0 ||
               first.rfind("--to", 0) == 0 || first == "-c") {
        args.insert(args.begin(), "convert");
    }
    std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Convert text between code pages, UTF-8, UTF-16, HTML and URI escapes"
        ", and manage the language settings' registry"};
    app.name("qzi18n");
    app.set_version_flag("-V,--version", "qzi18n " QZI18N_VERSION);
    // At most one command; none is a usage error reported after parsing, so
    // that an unknown word is named rather than "a command is required".
    app.require_subcommand(0, 1);
    app.fallthrough(false);

    addConvertCommands(app);
    // After the commands, which would take it over.
    app.footer(
        "iconv's form works too: qzi18n -f FROM -t TO [FILE...] converts, qzi18n -l lists the charset "
        "names.");

    try {
        addSettingsCommands(app, argc, argv);
        std::vector<std::string> args = withIconvForm(argc, argv);
        if (!args.empty() && args.back()[0] != '-' && unknownCommand(app, args.back())) return EXIT_USAGE;
        app.parse(args);
        if (app.get_subcommands().empty()) {
            std::fprintf(stderr, "%s", app.help().c_str());
            return EXIT_USAGE;
        }
    } catch (const CLI::Success& e) {  // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "qzi18n: %s (see qzi18n --help)\n", e.what());
        return EXIT_USAGE;
    } catch (const CliError& e) {
        if (*e.what()) std::fprintf(stderr, "qzi18n: %s\n", e.what());  // empty: said already
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qzi18n: %s\n", e.what());
        return EXIT_INTERNAL;
    }
    return EXIT_OK;
}
