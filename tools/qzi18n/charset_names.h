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

#endif
