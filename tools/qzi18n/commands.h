// Subcommands of qzi18n; each family registers its own on the application.
// A command reports failure by throwing CliError (cli_error.h).
#ifndef QZI18N_COMMANDS_H
#define QZI18N_COMMANDS_H

#include <CLI/CLI.hpp>

void addConvertCommands(CLI::App& app);   // convert, charsets, uri, currency, detect
void addRegistryCommands(CLI::App& app);  // registry get|set|list|delete|import|export
void addLanguageCommands(CLI::App& app);  // languages, sort, fonts

// The two above live in the settings module, which this loads when the
// command line needs them (settings_commands.cpp).
void addSettingsCommands(CLI::App& app, int argc, char** argv);

// An existing directory, checked without CLI11 adding ":DIR" to the name
// shown in the help ("--root DIR:DIR" reads as a list of two).
inline CLI::Validator existingDirectory() { return CLI::Validator(CLI::ExistingDirectory).description(""); }

// The parts of addConvertCommands that have files of their own.
void addCharsetsCommand(CLI::App& app);
void addUriCommand(CLI::App& app);
void addCurrencyCommand(CLI::App& app);
void addDetectCommand(CLI::App& app);

#endif
