// Font substitution: the replacement tables of i18n.xml.
#include "settings/ki18noriginInfo.h"

// Looks up a replacement font in one table for code pages 932, 936, 949 and 950 and in another
// otherwise; an unlisted font gives an empty string.
std::string CQZOriginInfo::GetFontName(int codePage, std::string fontName) const {
    const bool eastAsian = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
    const QZTextMap& table = eastAsian ? m_FontFinder : m_FontFinder2;
    const QZTextMap::const_iterator found = table.find(qz_utf8string(fontName.c_str()));
    return found == table.end() ? std::string() : found->second.str();
}
