// Loading of the settings module. Its commands need libi18n's settings with
// Xerces-C, SQLite and ICU's collation, which take most of a short
// conversion's time to load; the tool maps them only when a settings
// command runs or the help lists every command.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli_error.h"
#include "commands.h"

namespace {

const char* const kSettingsCommands[] = {"registry", "languages", "sort", "fonts"};

bool isSettingsCommand(const char* word) {
    for (const char* name : kSettingsCommands)
        if (std::strcmp(word, name) == 0) return true;
    return false;
}

bool isHelp(const char* word) {
    return std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0 ||
           std::strcmp(word, "--help-all") == 0;
}

// The module beside the tool, by the install layout the build tree shares.
std::string modulePath() {
    char exe[PATH_MAX];
    if (!realpath("/proc/self/exe", exe)) return std::string();
    std::string path = exe;
    return path.substr(0, path.rfind('/') + 1) + QZI18N_SETTINGS_MODULE;
}

bool isCommandOf(CLI::App& app, const char* word) {
    return !app.get_subcommands([word](const CLI::App* command) { return command->check_name(word); })
                .empty();
}

// What the command line asks of the settings commands: nothing (the iconv
// form -f X -t Y FILE, the conversion commands), their names for a listing
// (the help or usage, and a first word that names no command, so that a
// mistyped one is matched against all of them), or one of them to run.
enum class Need { nothing, listing, command };

Need settingsNeed(CLI::App& app, int argc, char** argv) {
    bool listing = argc < 2 || (argv[1][0] != '-' && !isCommandOf(app, argv[1]));
    for (int i = 1; i < argc; ++i) {
        if (isSettingsCommand(argv[i])) return Need::command;
        if (isCommandOf(app, argv[i])) return Need::nothing;
        listing = listing || isHelp(argv[i]);
    }
    return listing ? Need::listing : Need::nothing;
}

}  // namespace

// A missing module fails only the settings command that needed it.
void addSettingsCommands(CLI::App& app, int argc, char** argv) {
    const Need need = settingsNeed(app, argc, argv);
    if (need == Need::nothing) return;
    const std::string path = modulePath();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = void (*)(CLI::App&);
    Entry entry = module ? reinterpret_cast<Entry>(dlsym(module, "qzi18n_add_settings_commands")) : nullptr;
    if (entry) {
        entry(app);  // the module stays loaded: the application holds its callbacks
    } else if (need == Need::command) {
        const char* why = dlerror();
        throw CliError(EXIT_INTERNAL, "cannot load the settings commands: " + std::string(why ? why : path));
    }
}
