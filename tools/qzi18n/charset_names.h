// Charset names as a user types them, and the catalogue's list of them.
#ifndef QZI18N_CHARSET_NAMES_H
#define QZI18N_CHARSET_NAMES_H

#include <string>
#include <vector>

#include "pipeline.h"

struct CatalogEntry {
    unsigned int codePage;
    std::string name, label;  // the code page's charset
    std::string webName;      // its web charset (the same name when it has none)
};

// The code pages whose data libraries are installed, in code-page order.
std::vector<CatalogEntry> listCatalog();

// A charset name of the catalogue in any letter case, a code page number
// ("1252"), UTF-8, UTF-16, UTF-16LE (or UCS-2LE), UTF-16BE, US-ASCII, or a
// label of charset_aliases.h. Throws CliError(EXIT_UNKNOWN_CHARSET) for
// anything else.
CharsetChoice resolveCharset(const std::string& text);

// "auto": the source charset is detected in each input (detect_cmd.cpp).
class InputFiles;
bool isAutoCharset(const std::string& name);
// Reads the prefix of input i into `head` and resolves the charset detected
// in it (named on stderr when verbose); UTF-8 for an empty input or ASCII.
// A byte-order mark that decided is dropped from `head`. Throws
// CliError(EXIT_UNKNOWN_CHARSET) when the input does not look like text or
// is UCS-2BE.
CharsetChoice detectCharset(InputFiles& input, std::size_t i, std::string& head, bool verbose);

#endif
