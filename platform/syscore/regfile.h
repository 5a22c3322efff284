// Windows .reg files: "REGEDIT4" (code page 1252) and "Windows Registry
// Editor Version 5.00" (UTF-16LE with a byte-order mark). The hives hold
// UTF-8 text; import converts to it, export converts from it.
#ifndef SYSCORE_REGFILE_H
#define SYSCORE_REGFILE_H

#include "syscore/registry.h"

#include <string>
#include <vector>

namespace qzreg {

enum RegFormat { RegEdit4, RegEdit5 };

struct RegParseResult {
    bool ok;
    std::string error;                  // why the file was refused, with its line
    std::vector<Change> changes;        // in file order
    std::vector<std::string> warnings;  // entries skipped (other roots, binary types)
};

// Parses a whole file. HKEY_CURRENT_USER (HKCU) maps to root 1,
// HKEY_LOCAL_MACHINE (HKLM) to root 5; other roots are skipped with a
// warning. String values, dword (as decimal text) and hex(1)/hex(2) strings
// are taken; other types are skipped with a warning.
SYSCORE_API RegParseResult ParseRegFile(const std::string& bytes);

struct RegFormatResult {
    bool ok;
    std::string error;  // why the keys cannot be written, naming the first such key
    std::string file;   // empty when refused
};

// Writes a file for the keys of one root, or refuses when importing it would
// not give back the same keys and values: a key path or value name holding
// a line break or a zero character, a text holding a zero character, a key
// path starting with a placeholder (import would expand it), two names that
// differ as stored but read alike and, in RegEdit4, a character code page
// 1252 cannot hold. Stored text (each key name of a path on its own) that
// is not valid UTF-8 is taken as code page 1252, as the settings read it.
SYSCORE_API RegFormatResult FormatRegFile(RegFormat format, enumRegRoot root,
                                          const std::vector<KeyEntry>& keys);

}  // namespace qzreg

#endif
