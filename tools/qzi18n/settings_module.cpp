// The entry of the settings module (settings.so): the commands that need the
// language settings, the registry and collation, registered on the tool's
// application when the tool loads the module.
#include <CLI/CLI.hpp>

#include "commands.h"

extern "C" __attribute__((visibility("default"))) void qzi18n_add_settings_commands(CLI::App& app) {
    addRegistryCommands(app);
    addLanguageCommands(app);
}
