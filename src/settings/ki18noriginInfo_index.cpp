// The language index: building records from the registry, lookups by long
// name, short name, locale or LCID, source and target languages, language
// comparisons and the country-to-LCID table.
#include <cstring>

#include "settings/ki18noriginInfo.h"
#include "settings/settings_keys.h"
#include "settings/settings_text.h"
#include "settings/settings_trace.h"

namespace {

// LCIDs by country (a few keys are locale names or language codes). Rows
// whose key occurs earlier could never be returned and are left out.
struct CountryLcid {
    const char* key;
    const char* lcid;
};

// QZGetLcid scans these rows in order and compares the whole key, case included: the country "BR"
// gives "1046".
const CountryLcid kCountryLcids[] = {
    {"FI", "1035"},  {"SQ", "1052"},  {"ZA", "1078"},    {"AM", "1067"},    {"ES", "1069"},
    {"BY", "1059"},  {"SA", "1025"},  {"IQ", "2049"},    {"EG", "3073"},    {"LY", "4097"},
    {"DZ", "5121"},  {"MA", "6145"},  {"TN", "7169"},    {"YE", "9217"},    {"SY", "10241"},
    {"JO", "11265"}, {"LB", "12289"}, {"KW", "13313"},   {"AE", "14337"},   {"BH", "15361"},
    {"QA", "16385"}, {"BG", "1026"},  {"HK", "3076"},    {"SG", "4100"},    {"MO", "5124"},
    {"HR", "1050"},  {"CZ", "1029"},  {"DK", "1030"},    {"BE", "2067"},    {"AU", "3081"},
    {"BZ", "10249"}, {"CA", "4105"},  {"en_CB", "9225"}, {"JM", "8201"},    {"IE", "6153"},
    {"NZ", "5129"},  {"PH", "13321"}, {"en_ZA", "7177"}, {"TT", "11273"},   {"GB", "2057"},
    {"EE", "1061"},  {"IR", "1065"},  {"FO", "1080"},    {"LU", "5132"},    {"CH", "4108"},
    {"AT", "3079"},  {"LI", "5127"},  {"de_CH", "2055"}, {"GR", "1032"},    {"IL", "1037"},
    {"HI", "1081"},  {"HU", "1038"},  {"IS", "1039"},    {"ID", "1057"},    {"LV", "1062"},
    {"LT", "1063"},  {"MK", "1071"},  {"BR", "1046"},    {"PT", "2070"},    {"NO", "1044"},
    {"NY", "2068"},  {"RO", "1048"},  {"SK", "1051"},    {"SI", "1060"},    {"AR", "11274"},
    {"BO", "16394"}, {"CL", "13322"}, {"CO", "9226"},    {"CR", "5130"},    {"DO", "7178"},
    {"EC", "12298"}, {"SV", "17418"}, {"GT", "4106"},    {"HN", "18442"},   {"MX", "2058"},
    {"NI", "19466"}, {"PA", "6154"},  {"PY", "15370"},   {"PE", "10250"},   {"PR", "20490"},
    {"UY", "14346"}, {"VE", "8202"},  {"KE", "1089"},    {"sv_FI", "2077"}, {"IN", "1097"},
    {"TH", "1054"},  {"TR", "1055"},  {"UA", "1058"},    {"VN", "1066"},    {"RU", "1049"},
};

}  // namespace

// The reference points into m_SetLocaleNames or into rec itself, so it must not outlive either. A
// missing or empty mapping falls back to the long name.
const qz_utf8string& CQZOriginInfoImpl::ForSetLocale(const CQZOriginInfo& o, const _Long_Short_Name& rec) {
    QZTextMap::const_iterator it = o.m_SetLocaleNames.find(rec.locale);
    if (it == o.m_SetLocaleNames.end() || it->second.empty()) return rec.longName;
    return it->second;
}

// Fills rec from the Available subkey of shortName, but leaves the status and the cache pointers
// to the caller. A non-null registryName is a name the caller has already read, which saves a
// second read.
void CQZOriginInfoImpl::ReadLanguageFromRegistry(CQZOriginInfo& o, const char* shortName,
                                                 const qz_utf8string* registryName, _Long_Short_Name& rec) {
    const qz_utf8string key = qz_utf8string(kAvailableKey) + "\\" + shortName;
    rec.shortName = shortName;
    rec.longName = registryName ? *registryName : QZReadRegistry(key, "name");
    rec.lang = QZReadRegistry(key, "LG_iso639A2");
    rec.country = QZReadRegistry(key, "Country");
    rec.qz = QZReadRegistry(key, "LG_LocSuffix");
    rec.codepage = QZDecimal(QZReadRegistry(key, "LG_CodePage"));
    rec.lcid = QZReadRegistry(key, "lcid");
    // Order matters here: the locale is composed from lang and country, and ForSetLocale looks
    // that locale up or falls back to longName, so all three must be set first.
    rec.locale = QZLocaleName(rec.lang, rec.country);
    rec.forsetlocale = ForSetLocale(o, rec);
    // A code page of 0 becomes 1252 and takes the LCID 1033 with it, even when the registry gave
    // another LCID; the language, country and locale stay as read.
    if (rec.codepage == 0) {
        rec.codepage = 1252;
        rec.lcid = "1033";
    }
}

// A record stored again under the same long name (a caller's long name that
// differs from the registry's) takes over the cache of the one it replaces,
// or frees it when the code pages differ: nothing is stranded.
void CQZOriginInfoImpl::StoreInIndex(CQZOriginInfo& o, _Long_Short_Name& rec) {
    QZLangIndex::iterator it = o.m_LangIndex.find(rec.longName);
    // This has to come before the assignment below, which overwrites the pointers held by the old
    // entry.
    if (it != o.m_LangIndex.end() && it->second.pCharsetGroup) TakeOverCache(o, rec, it->second);
    o.m_LangIndex[rec.longName] = rec;
}

void CQZOriginInfoImpl::TraceRecord(const _Long_Short_Name& rec) {
    I18N_TRACE_M("shortName :" << rec.shortName);
    I18N_TRACE_M("longName :" << rec.longName);
    I18N_TRACE_M("lang :" << rec.lang);
    I18N_TRACE_M("country :" << rec.country);
    I18N_TRACE_M("qz :" << rec.qz);
    I18N_TRACE_M("locale :" << rec.locale);
    I18N_TRACE_M("forsetlocale :" << rec.forsetlocale);
    I18N_TRACE_M("codepage :" << rec.codepage);
    I18N_TRACE_M("lcid :" << rec.lcid);
    I18N_TRACE_M("status :" << rec.status);
}

// Enters a language once. A long name already in the index is only copied to rec, so its stored
// status wins over the argument. Otherwise the record is built from the registry, stored and
// listed. Without a short name or a registry name, rec keeps its former content.
void CQZOriginInfoImpl::SetLangIndex(CQZOriginInfo& o, qz_utf8string& longName, const char* shortName,
                                     int status, _Long_Short_Name& rec, const qz_utf8string* registryName) {
    QZLangIndex::const_iterator found = o.m_LangIndex.find(longName);
    if (found != o.m_LangIndex.end()) {
        rec = found->second;
        return;
    }
    if (!shortName) return;
    // A language the registry does not name (no key, or no "name" value)
    // would be a blank row of the picker and a nameless entry of the index.
    _Long_Short_Name read;
    ReadLanguageFromRegistry(o, shortName, registryName, read);
    if (read.longName.empty()) {
        I18N_TRACE_ERROR("SetLangIndex : the registry has no name for the language " << shortName
                                                                                     << "; skipped");
        return;
    }
    rec = read;
    rec.status = status != 0 ? 1 : 0;
    // The new record starts without conversion objects; StoreInIndex may then give it those of the
    // entry it replaces, so clearing after that call would lose them.
    rec.ClearCache();
    StoreInIndex(o, rec);
    TraceRecord(rec);
    // Such a record built again keeps its one row in the list.
    const usl_item row(rec.longName, rec.locale, rec.status);
    for (usl_item& listed : o.m_PresentLanguages) {
        if (QZSameText(listed.longName, rec.longName)) {
            listed = row;
            return;
        }
    }
    o.m_PresentLanguages.push_back(row);
}

// Tries the exact long name, then the short name, the locale and the LCID. The first hit ends the
// search, and rec is untouched when the result is false.
bool CQZOriginInfoImpl::FillStruct(CQZOriginInfo& o, _Long_Short_Name& rec, const char* name) {
    // An empty name would match the first record with an empty short name,
    // locale or LCID: some arbitrary language.
    if (!name || !*name) return false;
    QZLangIndex::const_iterator found = o.m_LangIndex.find(qz_utf8string(name));
    if (found != o.m_LangIndex.end()) {
        rec = found->second;
        return true;
    }
    // A locale name such as "zh_TW" finds the language by its first letters.
    const ucs2string prefix(qz_utf8string(name, std::min<std::size_t>(2, std::strlen(name))));
    const ucs2string whole{qz_utf8string(name)};
    const qz_utf8string _Long_Short_Name::*const fields[3] = {
        &_Long_Short_Name::shortName, &_Long_Short_Name::locale, &_Long_Short_Name::lcid};
    // Each field gets a full pass over the index before the next is tried. For "zh_TW" the first
    // pass compares short names with "zh", and the other two compare locales and LCIDs with
    // "zh_TW".
    for (int f = 0; f < 3; ++f) {
        const ucs2string& wanted = f == 0 ? prefix : whole;
        for (found = o.m_LangIndex.begin(); found != o.m_LangIndex.end(); ++found) {
            if (ucs2string(found->second.*fields[f]).compare_helper(wanted) == 0) {
                rec = found->second;
                return true;
            }
        }
    }
    return false;
}

// Replaces the name in place; a long name that is not in the index is left as it was.
void CQZOriginInfoImpl::getShortNamefromLongName(CQZOriginInfo& o, qz_utf8string& name) {
    QZLangIndex::const_iterator found = o.m_LangIndex.find(name);
    if (found != o.m_LangIndex.end()) name = found->second.shortName;
}

// Searches the index by short name and does not read the registry. On a hit the returned pointer
// belongs to name, so it lasts only until the caller changes or destroys that string; otherwise
// the result is the literal "C" and name is unchanged.
const char* CQZOriginInfo::GetLongNameFromRegistry(qz_utf8string& name) {
    for (QZLangIndex::const_iterator it = m_LangIndex.begin(); it != m_LangIndex.end(); ++it) {
        if (QZSameText(name, it->second.shortName)) {
            name = it->second.longName;
            return name.c_str();
        }
    }
    return "C";
}

// Only the interface record changes, and an unknown long name leaves the present one in place.
void CQZOriginInfo::QZSetAllFromLongName(const char* longName) {
    QZLangIndex::const_iterator found = m_LangIndex.find(qz_utf8string(longName));
    if (found != m_LangIndex.end()) m_CurrLang_UI = found->second;
}

// A null longName just reads the stored target. An unknown one leaves both m_TargetLang and rec as
// they were.
void CQZOriginInfo::LangTarget(_Long_Short_Name& rec, const char* longName) {
    if (longName) {
        QZLangIndex::const_iterator found = m_LangIndex.find(qz_utf8string(longName));
        if (found == m_LangIndex.end()) {
            I18N_TRACE_ERROR("LangTarget Failed");
            return;
        }
        m_TargetLang = found->second;
    }
    rec = m_TargetLang;
}

// Works like LangTarget, except that an unknown name blanks the source's short and long names, so
// DocCase then compares with an empty short name. Its other fields stay, and rec is not written.
void CQZOriginInfo::LangSource(_Long_Short_Name& rec, const char* longName) {
    if (longName) {
        QZLangIndex::const_iterator found = m_LangIndex.find(qz_utf8string(longName));
        if (found == m_LangIndex.end()) {
            m_SourceLangName = qz_utf8string();
            m_SourceLang.longName = qz_utf8string();
            m_SourceLang.shortName = qz_utf8string();
            return;
        }
        m_SourceLang = found->second;
        m_SourceLangName = longName;
    }
    rec = m_SourceLang;
}

// Without m_bForceDocLanguage the stored flag is returned unchanged. Otherwise it becomes true
// when rec's long name differs from the wanted one or when m_bChangeLocale is set; rec itself is
// only read.
bool CQZOriginInfo::GetLanguageDefinition(_Long_Short_Name& rec, const char* name, bool) {
    I18N_TRACE_M("CQZOriginInfo::GetLanguageDenition : Change the Document's locale from "
                 << m_CurrLang.longName << " to " << rec.longName);
    const qz_utf8string wanted = name ? qz_utf8string(name) : m_CurrLang.longName;
    if (!m_bForceDocLanguage) return m_bDocToChange;
    if (rec.longName == wanted) {
        m_bDocToChange = false;
        if (!m_bChangeLocale) return false;
    } else {
        m_bDocToChange = true;
    }
    // The wanted language becomes the source first; with m_bChangeLocale on, m_SourceLangName
    // overrides it if the index has that name.
    CQZOriginInfoImpl::FillStruct(*this, m_SourceLang, wanted.c_str());
    if (m_bChangeLocale) {
        m_bDocToChange = true;
        QZLangIndex::const_iterator found = m_LangIndex.find(m_SourceLangName);
        if (found != m_LangIndex.end()) m_SourceLang = found->second;
    }
    return m_bDocToChange;
}

// Some matches work in one direction only: when zh_HK is current, asking for zh_TW is true, but
// when zh_TW is current, asking for zh_HK is false. Null counts as an empty name.
bool CQZOriginInfo::QZLanguageIs(const char* shortName) {
    const std::string& current = m_CurrLang.shortName.str();
    const std::string asked = shortName ? shortName : "";
    if ((current == "zh_HK" || current == "zh_MO") && asked == "zh_TW") return true;
    if (current == "zh_SG" && asked == "zh_CN") return true;
    return current == asked;
}

// Compares exactly, without the Chinese equivalences of QZLanguageIs.
bool CQZOriginInfo::QZLanguageIsForPrefsDlg(const char* shortName) {
    return m_CurrLang_UI.shortName.str() == (shortName ? shortName : "");
}

// The record's own LCID wins over the table. With none, the country "CA" gives "4105", and an
// unlisted country gives an empty string rather than null.
const char* CQZOriginInfo::QZGetLcid() {
    if (!m_CurrLang.lcid.empty()) return m_CurrLang.lcid.c_str();
    for (const CountryLcid& row : kCountryLcids) {
        if (m_CurrLang.country.str() == row.key) return row.lcid;
    }
    return "";
}
