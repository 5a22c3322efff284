// Text helpers shared by the settings object and its configuration loader.
#ifndef I18N_SETTINGS_SETTINGS_TEXT_H
#define I18N_SETTINGS_SETTINGS_TEXT_H

#include <string>

#include "strcore/strcore.h"

// Reads a decimal number the way atoi does (leading blanks, optional sign,
// digits; anything else gives 0), without atoi's undefined overflow: values
// beyond the 32-bit range keep their low 32 bits.
int QZDecimal(const qz_utf8string& text);

// Registry text as UTF-8: text that is valid UTF-8 is taken as it is, any
// other bytes are read as code page 1252. Never throws.
qz_utf8string QZRegistryTextToUtf8(const std::string& bytes);

// A language's locale name: "fr_FR", or the language alone ("fr") when no
// country is given, which still names a collation.
inline qz_utf8string QZLocaleName(const qz_utf8string& lang, const qz_utf8string& country) {
    return country.empty() ? lang : lang + "_" + country;
}

// Equality of two names as the language lookups compare them: as UCS-2.
inline bool QZSameText(const qz_utf8string& a, const qz_utf8string& b) {
    return ucs2string(a).compare_helper(ucs2string(b)) == 0;
}

#endif
