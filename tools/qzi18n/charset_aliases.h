// The labels users know for the charsets: the WHATWG Encoding Standard's and
// iconv's, in one table keyed by the charset each stands for.
#ifndef QZI18N_CHARSET_ALIASES_H
#define QZI18N_CHARSET_ALIASES_H

#include <string>
#include <vector>

// The charsets the tool converts besides the catalogue's code pages.
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kUtf16 = "UTF-16";  // byte order from the mark (little-endian without one)
constexpr const char* kUtf16Le = "UTF-16LE";
constexpr const char* kUtf16Be = "UTF-16BE";
constexpr const char* kAscii = "US-ASCII";

struct CharsetAlias {
    const char* label;    // compared in any letter case
    const char* charset;  // a catalogue name ("windows-1252") or one of the above
};

const std::vector<CharsetAlias>& charsetAliases();

// The charset `label` stands for, or null.
const char* charsetOfAlias(const std::string& label);

#endif
