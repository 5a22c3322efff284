/*
 * Translates the many labels a charset goes by into the one name used for it here. One function
 * owns the table and the other searches it from front to back, ignoring case. The table holds
 * aliases only: "Latin1" gives ISO-8859-1, but "ISO-8859-1" itself is not listed and gives null,
 * so a null result does not mean that the charset is unknown.
 */
#include "charset_aliases.h"

#include <strings.h>

// WHATWG labels, then iconv's names where they differ. Where the two
// disagree, the charset the name says wins: ASCII is ASCII and the Latin-1
// names are the catalogue's ISO-8859-1 (WHATWG reads both as windows-1252,
// which turns C1 controls and invalid bytes into letters), "utf-16" reads a
// mark, and big5-hkscs is left out (windows-950 lacks the Hong Kong
// characters).
const std::vector<CharsetAlias>& charsetAliases() {
    // Each entry is a label followed by its charset, and many labels may share one charset. Byte
    // order matters in the UTF-16 group: "ucs-2" and "unicode" name none and go to kUtf16Le,
    // "unicodefffe" goes to kUtf16Be, and only "utf-16" and "utf16" go to kUtf16. The Latin-5
    // names, "iso-8859-9" among them, do lead to a Windows charset, unlike the Latin-1 names.
    static const std::vector<CharsetAlias> aliases = {
        {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
        {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"cp874", "windows-874"},
        {"csshiftjis", "windows-932"}, {"ms932", "windows-932"}, {"ms_kanji", "windows-932"},
        {"shift_jis", "windows-932"}, {"sjis", "windows-932"}, {"windows-31j", "windows-932"},
        {"x-sjis", "windows-932"}, {"cp932", "windows-932"},
        {"chinese", "windows-936"}, {"csgb2312", "windows-936"}, {"csiso58gb231280", "windows-936"},
        {"gb2312", "windows-936"}, {"gb_2312", "windows-936"}, {"gb_2312-80", "windows-936"},
        {"gbk", "windows-936"}, {"iso-ir-58", "windows-936"}, {"x-gbk", "windows-936"}, {"cp936", "windows-936"},
        {"cseuckr", "KS_C_5601_1987"}, {"csksc56011987", "KS_C_5601_1987"}, {"euc-kr", "KS_C_5601_1987"},
        {"iso-ir-149", "KS_C_5601_1987"}, {"korean", "KS_C_5601_1987"}, {"ks_c_5601-1987", "KS_C_5601_1987"},
        {"ks_c_5601-1989", "KS_C_5601_1987"}, {"ksc5601", "KS_C_5601_1987"}, {"ksc_5601", "KS_C_5601_1987"},
        {"windows-949", "KS_C_5601_1987"}, {"cp949", "KS_C_5601_1987"}, {"uhc", "KS_C_5601_1987"},
        {"big5", "windows-950"}, {"cn-big5", "windows-950"}, {"csbig5", "windows-950"},
        {"x-x-big5", "windows-950"}, {"cp950", "windows-950"},
        {"cp1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
        {"cp1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
        {"cp1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
        {"latin1", "ISO-8859-1"}, {"l1", "ISO-8859-1"}, {"cp819", "ISO-8859-1"}, {"ibm819", "ISO-8859-1"},
        {"csisolatin1", "ISO-8859-1"}, {"iso-ir-100", "ISO-8859-1"}, {"iso8859-1", "ISO-8859-1"},
        {"iso88591", "ISO-8859-1"}, {"iso_8859-1", "ISO-8859-1"}, {"iso_8859-1:1987", "ISO-8859-1"},
        {"csiso88598i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
        {"cp1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
        {"cp1254", "windows-1254"}, {"x-cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"},
        {"iso-8859-9", "windows-1254"}, {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"},
        {"iso88599", "windows-1254"}, {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"},
        {"l5", "windows-1254"}, {"latin5", "windows-1254"},
        {"cp1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
        {"cp1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
        {"cp1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
        {"cp1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
        {"utf8", kUtf8}, {"unicode-1-1-utf-8", kUtf8}, {"unicode11utf8", kUtf8}, {"unicode20utf8", kUtf8},
        {"x-unicode20utf8", kUtf8},
        {"utf-16", kUtf16}, {"utf16", kUtf16},
        {"utf-16le", kUtf16Le}, {"utf16le", kUtf16Le}, {"ucs-2le", kUtf16Le}, {"ucs-2", kUtf16Le},
        {"csunicode", kUtf16Le}, {"iso-10646-ucs-2", kUtf16Le}, {"unicode", kUtf16Le}, {"unicodefeff", kUtf16Le},
        {"utf-16be", kUtf16Be}, {"utf16be", kUtf16Be}, {"unicodefffe", kUtf16Be},
        {"us-ascii", kAscii}, {"ascii", kAscii}, {"ansi_x3.4-1968", kAscii}, {"iso646-us", kAscii},
        {"csascii", kAscii}, {"cp367", kAscii}, {"ibm367", kAscii},
    };
    // The table is built on the first call and kept from then on, so callers may hold on to the
    // reference.
    return aliases;
}

// The whole label has to match apart from case: "SJIS" finds windows-932, while "sjis " with a
// trailing space finds nothing. The first match wins, so a label added twice would keep its
// earlier charset.
const char* charsetOfAlias(const std::string& label) {
    for (const CharsetAlias& a : charsetAliases())
        if (strcasecmp(label.c_str(), a.label) == 0) return a.charset;
    // Callers must check for null before using the result as a string.
    return nullptr;
}
