// Exit codes of qzi18n and the exception a command throws to end with one.
// Each failure ends the program with one line on stderr and a code a script
// can tell apart from the others.
#ifndef QZI18N_CLI_ERROR_H
#define QZI18N_CLI_ERROR_H

#include <stdexcept>
#include <string>

enum ExitCode {
    EXIT_OK = 0,
    EXIT_NOT_FOUND = 1,        // a lookup found nothing (currency of an unknown locale)
    EXIT_UNCONVERTIBLE = 1,    // --check met input it could not convert exactly
    EXIT_USAGE = 2,            // bad command line
    EXIT_UNKNOWN_CHARSET = 3,  // a charset name no catalogue entry answers to
    EXIT_IO = 4,               // a file could not be read or the output not written
    EXIT_INTERNAL = 5          // the library could not build what was asked for
};

// An empty message ends with the code alone, the failure having been said.
class CliError : public std::runtime_error {
  public:
    CliError(ExitCode code, const std::string& message) : std::runtime_error(message), code(code) {}
    ExitCode code;
};

#endif
