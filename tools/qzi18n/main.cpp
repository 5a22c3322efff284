// qzi18n: the library's conversions and settings at the command line.
#include <cstdio>
#include <exception>

#include <CLI/CLI.hpp>

#include "cli_error.h"
#include "commands.h"

int main(int argc, char** argv) {
    CLI::App app{"Convert text between code pages, UTF-8, UCS-2, HTML and URI escapes"
                 ", and manage the language settings' registry"};
    app.name("qzi18n");
    app.set_version_flag("--version", "qzi18n " QZI18N_VERSION);
    // At most one command; none is a usage error reported after parsing, so
    // that an unknown word is named rather than "a command is required".
    app.require_subcommand(0, 1);
    app.fallthrough(false);

    addConvertCommands(app);
    addRegistryCommands(app);
    addLanguageCommands(app);

    try {
        app.parse(argc, argv);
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
