// qzi18n convert, and the registration of the conversion family.
#include "cli_error.h"
#include "commands.h"

void addConvertCommands(CLI::App& app) {
    addUriCommand(app);
}
