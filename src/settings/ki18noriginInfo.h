// The settings object's own helpers: what the files of CQZOriginInfo share
// beyond its public interface, as functions of the object they work on, and
// the white-box access of the library's tests. Internal to the library.
#ifndef I18N_SETTINGS_KI18NORIGININFO_H
#define I18N_SETTINGS_KI18NORIGININFO_H

#include "i18n/origininfo.h"

class I18NXMLConfigLoader;

struct CQZOriginInfoImpl {
    // Start-up: reads i18n.xml under root (none when root is null) and the
    // registry's language lists into the index. Runs once until Release.
    static void Init(CQZOriginInfo& o, const char* root);
    static void TakeConfig(CQZOriginInfo& o, I18NXMLConfigLoader& loader);
    static void EnterRegistryLanguages(CQZOriginInfo& o, const char* listKey, int status);
    static void MergeXmlLanguage(CQZOriginInfo& o, _Long_Short_Name rec);
    static void ApplySetLocaleNames(CQZOriginInfo& o);
    static void ChooseTargetAndSource(CQZOriginInfo& o, I18NXMLConfigLoader& loader);

    // Finds the language in the index, or builds it from the registry key of
    // shortName, enters it and lists it; copies it into rec. A null
    // shortName only looks up; a language without a "name" value is skipped
    // with an error record, rec left as it was. registryName is the "name"
    // value of shortName's key when the caller has read it already.
    static void SetLangIndex(CQZOriginInfo& o, qz_utf8string& longName, const char* shortName, int status,
                             _Long_Short_Name& rec, const qz_utf8string* registryName = nullptr);
    static void ReadLanguageFromRegistry(CQZOriginInfo& o, const char* shortName,
                                         const qz_utf8string* registryName, _Long_Short_Name& rec);
    static void StoreInIndex(CQZOriginInfo& o, _Long_Short_Name& rec);
    static void TraceRecord(const _Long_Short_Name& rec);
    // Long name, two-byte short name, locale, then LCID; false when none.
    static bool FillStruct(CQZOriginInfo& o, _Long_Short_Name& rec, const char* name);
    static void getShortNamefromLongName(CQZOriginInfo& o, qz_utf8string& name);
    static const qz_utf8string& ForSetLocale(const CQZOriginInfo& o, const _Long_Short_Name& rec);

    // Reads the user's hive, then the machine's when the first gives no text.
    static qz_utf8string QZReadRegistry(qz_utf8string& key, qz_utf8string& valueName);
    static qz_utf8string QZReadRegistry(const qz_utf8string& key, const char* valueName);
    static long QZSetRegistry(const char* key, const char* valueName, const char* text);

    // Builds an index entry's cache from the charset group of its code page;
    // nothing when there is no such group.
    static void BuildCache(_Long_Short_Name& entry);
    // Builds rec's cache through its index entry (see GetCharset); false
    // when there is none.
    static bool SetCharsetGroup(CQZOriginInfo& o, _Long_Short_Name& rec);
    static QZCharset* CharsetOf(CQZOriginInfo& o, _Long_Short_Name& rec, QZCharsetID id);
    static QZTransform* TransformOf(CQZOriginInfo& o, _Long_Short_Name& rec, QZTransformID id);
    static QZPCharTransformer* TransformerOf(CQZOriginInfo& o, _Long_Short_Name& rec, QZTransformID id);
    static const qz_locale* LocaleOf(CQZOriginInfo& o, _Long_Short_Name& rec);
    static void SetCurrentLanguage(CQZOriginInfo& o, _Long_Short_Name& rec, const char* longName,
                                   char* shortName);

    // Frees one index record's cached conversion objects and nulls them; the
    // records outside the index that shared them forget them too (their
    // locale stays), so that their next use rebuilds rather than reuses.
    static void ReleaseCache(CQZOriginInfo& o, _Long_Short_Name& rec);
    // rec replaces existing in the index: rec takes over existing's cache
    // when both have the same code page, otherwise that cache is freed.
    static void TakeOverCache(CQZOriginInfo& o, _Long_Short_Name& rec, _Long_Short_Name& existing);

    struct Access;
};

// The members, and the helpers, for the library's tests.
struct CQZOriginInfoImpl::Access : CQZOriginInfoImpl {
    static bool NeedInit(const CQZOriginInfo& o) { return o.m_bNeedInit; }
    static QZLangIndex& Index(CQZOriginInfo& o) { return o.m_LangIndex; }
    static std::vector<usl_item>& Present(CQZOriginInfo& o) { return o.m_PresentLanguages; }
    static std::vector<_Long_Short_Name>& XmlLanguages(CQZOriginInfo& o) { return o.m_XmlLanguages; }
    static QZTextMap& SetLocaleNames(CQZOriginInfo& o) { return o.m_SetLocaleNames; }
    static QZTextMap& FontFinder(CQZOriginInfo& o) { return o.m_FontFinder; }
    static QZTextMap& FontFinder2(CQZOriginInfo& o) { return o.m_FontFinder2; }
    static std::vector<_FontConversion>& T1(CQZOriginInfo& o) { return o.m_T1; }
    static std::vector<_FontConversion>& TTF(CQZOriginInfo& o) { return o.m_TTF; }
    static _Long_Short_Name& CurrLang(CQZOriginInfo& o) { return o.m_CurrLang; }
    static _Long_Short_Name& CurrLangCS(CQZOriginInfo& o) { return o.m_CurrLang_CS; }
    static _Long_Short_Name& CurrLangUI(CQZOriginInfo& o) { return o.m_CurrLang_UI; }
    static _Long_Short_Name& Target(CQZOriginInfo& o) { return o.m_TargetLang; }
    static _Long_Short_Name& Source(CQZOriginInfo& o) { return o.m_SourceLang; }
    static qz_utf8string& SourceName(CQZOriginInfo& o) { return o.m_SourceLangName; }
    static qz_utf8string& CsLangName(CQZOriginInfo& o) { return o.m_CsLangName; }
    static qz_utf8string& LongName(CQZOriginInfo& o) { return o.m_LongName; }
    static bool& UseCsLang(CQZOriginInfo& o) { return o.m_bUseCsLang; }
    static bool& ChangeLocale(CQZOriginInfo& o) { return o.m_bChangeLocale; }
    static bool& ForceDoc(CQZOriginInfo& o) { return o.m_bForceDocLanguage; }
    static bool& DocToChange(CQZOriginInfo& o) { return o.m_bDocToChange; }
    static bool& ServerMode(CQZOriginInfo& o) { return o.m_bServerMode; }
    static qz_i18n_helper*& Helper(CQZOriginInfo& o) { return o.m_pHelper; }

    static void SetLangIndex(CQZOriginInfo& o, const char* longName, const char* shortName, int status,
                             _Long_Short_Name& rec) {
        qz_utf8string name(longName);
        CQZOriginInfoImpl::SetLangIndex(o, name, shortName, status, rec);
    }
    static void ShortFromLong(CQZOriginInfo& o, qz_utf8string& name) { getShortNamefromLongName(o, name); }
    static qz_utf8string Read(CQZOriginInfo&, const char* key, const char* value) {
        qz_utf8string k(key), v(value);
        return QZReadRegistry(k, v);
    }
    static long Write(CQZOriginInfo&, const char* key, const char* value, const char* text) {
        return QZSetRegistry(key, value, text);
    }
    static void Merge(CQZOriginInfo& o, const _Long_Short_Name& rec) { MergeXmlLanguage(o, rec); }
};

#endif
