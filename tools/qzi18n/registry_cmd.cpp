// qzi18n registry get|set|list|delete|import|export: the two hives and
// Windows .reg files.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli_error.h"
#include "commands.h"
#include "stream_io.h"
#include "syscore/regfile.h"
#include "syscore/registry.h"
#include "syscore/syscore.h"

namespace {

// One instance serves all the subcommands: the parser fills it and the chosen callback reads it.
// Options that were not given keep these defaults, so both flags false means that no root was
// named.
struct RegistryOptions {
    bool user = false;
    bool machine = false;
    std::string key;
    std::string name;
    std::string text;
    std::string file;
    int format = 5;
};

// The flags are bound to fields of `o`, which must outlive parsing; the callbacks' copies of the
// pointer see to that. `defaultRoot` is only help text and selects nothing.
void addRootFlags(CLI::App* command, const std::shared_ptr<RegistryOptions>& o, const char* defaultRoot) {
    CLI::Option* user =
        command->add_flag("--user", o->user, std::string("the user's hive (root 1)") + defaultRoot);
    CLI::Option* machine = command->add_flag("--machine", o->machine, "the machine hive (root 5)");
    // Giving both flags is a parse error, so the code below never sees `user` and `machine` true
    // together.
    user->excludes(machine);
}

// With no flag this gives the user's hive. runGet and runImport treat a missing flag differently
// and test the flags themselves.
enumRegRoot rootOf(const RegistryOptions& o) { return o.machine ? eRegRootMachine : eRegRootUser; }

[[noreturn]] void fail(long result, const std::string& what) {
    // Scripts can tell a missing key or value from a bad argument by the exit code; every other
    // result counts as an I/O error.
    ExitCode code = result == QZREG_NOT_FOUND ? EXIT_NOT_FOUND
                                              : (result == QZREG_INVALID_PARAMETER ? EXIT_USAGE : EXIT_IO);
    throw CliError(code, what + ": " + qzreg::ResultText(result));
}

// Without a root flag, a value is read as the library reads it: the user's
// hive first, then the machine's.
void runGet(const RegistryOptions& o) {
    // --user gives {user}, --machine gives {machine}, no flag gives {user, machine} in that order.
    // The list is never empty, so the initial `result` is always replaced by a real one.
    std::vector<enumRegRoot> roots;
    if (o.user || !o.machine) roots.push_back(eRegRootUser);
    if (o.machine || !o.user) roots.push_back(eRegRootMachine);
    long result = QZREG_NOT_FOUND;
    for (enumRegRoot root : roots) {
        e_data_struct data;
        result = CQZRegValue(root, o.key.c_str()).Read(o.name.c_str(), data);
        if (result >= 0) {
            OutputTarget output("");
            output.write(data.str() + '\n');
            return;
        }
        // Only "not found" moves on to the next hive. Another error in the user's hive is reported
        // instead of being hidden by a value from the machine's.
        if (result != QZREG_NOT_FOUND) break;
    }
    fail(result, o.key + " " + (o.name.empty() ? "(default)" : o.name));
}

void runSet(const RegistryOptions& o) {
    long result = CQZRegValue(rootOf(o), o.key.c_str()).Write(o.name.c_str(), o.text.c_str());
    if (result < 0) fail(result, "cannot write " + o.key);
}

// Both lists are collected before anything is printed, so a failure in either leaves standard
// output empty.
void runList(const RegistryOptions& o) {
    std::vector<std::string> keys;
    long result = qzreg::ListSubKeys(rootOf(o), o.key.c_str(), keys);
    if (result < 0) fail(result, o.key);
    std::vector<qzreg::Value> values;
    // For a path that expands to nothing, the top of the hive, only sub-keys are listed.
    if (!qzreg::ExpandKey(o.key.c_str()).empty()) {
        result = qzreg::ListValues(rootOf(o), o.key.c_str(), values);
        if (result < 0) fail(result, o.key);
    }
    std::string text;
    for (const std::string& k : keys) text += k + "\\\n";
    // A sub-key A prints as A\, a value n holding x as n=x, and the default value as @=x. The text
    // is not quoted or escaped, so this is not .reg syntax.
    for (const qzreg::Value& v : values) text += (v.name.empty() ? "@" : v.name) + '=' + v.text + '\n';
    OutputTarget output("");
    output.write(text);
}

// An empty name selects the whole key here, while runGet and runSet pass it on as the default
// value.
void runDelete(const RegistryOptions& o) {
    long result = o.name.empty() ? qzreg::DeleteKey(rootOf(o), o.key.c_str())
                                 : qzreg::DeleteValue(rootOf(o), o.key.c_str(), o.name.c_str());
    if (result < 0) fail(result, "cannot delete " + o.key);
}

std::string readInput(const std::string& file) {
    // Bytes are kept unconverted, as the parser has to see the file's own encoding. Empty input
    // sets the stream's fail bit, but str() still returns an empty string.
    std::ostringstream bytes;
    if (file == "-") {
        bytes << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw CliError(EXIT_IO, "cannot read " + file);
        bytes << in.rdbuf();
    }
    return bytes.str();
}

// A root flag sends every section of the file to that hive.
void runImport(const RegistryOptions& o) {
    qzreg::RegParseResult parsed = qzreg::ParseRegFile(readInput(o.file));
    // The whole file is parsed before Apply runs, so a syntax error changes no hive. Warnings are
    // printed and the import goes on.
    if (!parsed.ok) throw CliError(EXIT_USAGE, o.file + ": " + parsed.error);
    for (const std::string& warning : parsed.warnings)
        std::fprintf(stderr, "qzi18n: %s: %s\n", o.file.c_str(), warning.c_str());
    // Without a flag each change keeps the root the parser gave it, so one file can reach both
    // hives.
    if (o.user || o.machine)
        for (qzreg::Change& change : parsed.changes) change.root = rootOf(o);
    long result = qzreg::Apply(parsed.changes);
    if (result < 0) fail(result, "cannot import " + o.file);
}

void runExport(const RegistryOptions& o) {
    std::vector<qzreg::KeyEntry> keys;
    long result = qzreg::ReadTree(rootOf(o), o.key.c_str(), keys);
    if (result < 0) fail(result, o.key.empty() ? std::string("the hive") : o.key);
    // An export that would not import back is refused before anything is
    // written; a failed one keeps the old file, replaced only whole.
    const qzreg::RegFormatResult formatted =
        qzreg::FormatRegFile(o.format == 4 ? qzreg::RegEdit4 : qzreg::RegEdit5, rootOf(o), keys);
    if (!formatted.ok) throw CliError(EXIT_IO, "cannot export " + formatted.error);
    // Opened only after reading and formatting have succeeded, since this already creates the
    // temporary file.
    OutputTarget out(o.file);
    out.write(formatted.file);
    // Without this call the destructor would discard the temporary file; for standard output it
    // does nothing.
    out.commit();
}

}  // namespace

void addRegistryCommands(CLI::App& app) {
    CLI::App* registry =
        app.add_subcommand("registry", "Read and change the registry hives, import and export .reg files");
    registry->require_subcommand(1);
    // Each callback captures this pointer by value, because parsing and the callbacks run after
    // this function has returned.
    auto o = std::make_shared<RegistryOptions>();
    const char* keyHelp = "key path with '\\' separators; may start with %QZRoot% or %QZGENERALCFG%";

    CLI::App* get = registry->add_subcommand("get", "Print a value's text");
    get->add_option("key", o->key, keyHelp)->required();
    get->add_option("name", o->name, "value name (default: the key's default value)");
    addRootFlags(get, o, "; without a flag the user's hive, then the machine's");
    get->callback([o] { runGet(*o); });

    CLI::App* set = registry->add_subcommand("set", "Store a text value, creating the key when needed");
    set->add_option("key", o->key, keyHelp)->required();
    // Required even for the default value, which is asked for with an explicit empty argument, so
    // that the text is not taken for the name.
    set->add_option("name", o->name, "value name (empty: the default value)")->required();
    set->add_option("text", o->text, "the text (UTF-8)")->required();
    addRootFlags(set, o, " (default)");
    set->callback([o] { runSet(*o); });

    CLI::App* list = registry->add_subcommand("list", "List a key's sub-keys (ending in '\\') and values");
    // Optional: without a key, the top of the hive is listed.
    list->add_option("key", o->key, keyHelp);
    addRootFlags(list, o, " (default)");
    list->callback([o] { runList(*o); });

    CLI::App* del = registry->add_subcommand("delete", "Delete a value, or a key with everything below it");
    del->add_option("key", o->key, keyHelp)->required();
    del->add_option("name", o->name, "the value to delete (without it: the key)");
    addRootFlags(del, o, " (default)");
    del->callback([o] { runDelete(*o); });

    CLI::App* import = registry->add_subcommand(
        "import",
        "Apply a .reg file (REGEDIT4 or version 5.00): HKEY_CURRENT_USER to the user's hive, "
        "HKEY_LOCAL_MACHINE to the machine's");
    import->add_option("file", o->file, ".reg file, or - for standard input")->required();
    addRootFlags(import, o, "; a flag sends every section to that hive");
    import->callback([o] { runImport(*o);
});

CLI::App* exp = registry->add_subcommand("export", "Write a key and everything below it as a .reg file");
// Positionals are filled in the order they are added, so the file comes before the optional key.
exp->add_option("file", o->file, "output file, or - for standard output")->required();
exp->add_option("key", o->key, "the key to export (default: the whole hive)");
// The check admits only 4 and 5, which lets runExport treat anything but 4 as version 5.00.
exp->add_option("--format", o->format, "4: REGEDIT4 in code page 1252; 5: version 5.00 in UTF-16LE (default)")
    ->check(CLI::IsMember({4, 5}));
addRootFlags(exp, o, " (default)");
exp->callback([o] { runExport(*o); });
}
