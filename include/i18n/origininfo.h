// The process's language settings: the exported global gOrgInfo.
//
// gOrgInfo holds the current document, charset and user-interface languages,
// the index of every language the installation knows (from the registry and
// from <root>/scripts/i18n.xml), a few switches and the font tables of the
// configuration file. It has no lock: one thread sets it up (start-up,
// language switching, Release) while no other thread uses it; afterwards the
// readers may share it. Every text is UTF-8. Valid C++11.
#ifndef I18N_ORIGININFO_H
#define I18N_ORIGININFO_H

#include <map>
#include <vector>

#include "i18n/export.h"
#include "strcore/strcore.h"

class QZPCharTransformer;
class QZCharsetGroup;
class QZCharset;
class QZTransform;
class qz_i18n_helper;
class I18NXMLConfigLoader;

// The settings' maps are ordered by the exact bytes of their keys
// (qz_utf8string's operator<, i.e. compare_helper).
typedef std::map<qz_utf8string, qz_utf8string> QZTextMap;

// One language. A plain value: copying copies every field, the cache pointers
// as pointers, so copies share the cached objects. Only the language index
// entry owns them (CQZOriginInfo::Release frees them); a copy never does.
struct I18N_API _Long_Short_Name {
    qz_utf8string shortName;     // registry key name or i18n.xml ShortName: "ja", "zh_TW"
    qz_utf8string longName;      // "name" value or i18n.xml LongName; key of the index
    qz_utf8string lang;          // ISO 639 code ("LG_iso639A2")
    qz_utf8string country;       // ISO 3166 code ("Country" / "LG_iso3166A2")
    qz_utf8string qz;            // the product's language suffix ("LG_LocSuffix")
    qz_utf8string locale;        // lang + "_" + country
    qz_utf8string forsetlocale;  // name for setlocale: i18n.xml locale name, else longName
    qz_utf8string lcid;          // Windows LCID, decimal; empty for i18n.xml-only languages
    int codepage;                // Windows code page
    int status;                  // 0 installed, 1 available, 2 i18n.xml only, 3/4 = 0/1 + i18n.xml
    // Run-time cache, built on demand for the record's code page.
    QZPCharTransformer* pToUtf8Transformer;
    QZPCharTransformer* pFromUtf8Transformer;
    QZCharsetGroup* pCharsetGroup;  // null: cache not built
    QZCharset* pCodePageCharset;
    QZCharset* pWebCharset;
    QZTransform* pToUtf8Transform;
    QZTransform* pFromUtf8Transform;
    QZTransform* pToHtmlTransform;
    qz_locale* pLocale;

    _Long_Short_Name();

    // Nulls the nine cache fields without freeing anything.
    void ClearCache();
};

// One row of the present-language list handed to the language picker.
struct I18N_API usl_item {
    qz_utf8string longName;
    qz_utf8string locale;
    int status;  // as _Long_Short_Name::status

    usl_item() : status(0) {}
    usl_item(const qz_utf8string& l, const qz_utf8string& loc, int s)
        : longName(l), locale(loc), status(s) {}
};

// One font substitution record of i18n.xml (T1 or TTF section).
struct I18N_API _FontConversion {
    qz_utf8string name;         // the enclosing font's name
    short style;                // style number, low 16 bits of the decimal text
    qz_utf8string filename;
    qz_utf8string encoding;
    qz_utf8string aliaspsname;  // alias PostScript name

    _FontConversion() : style(0) {}
};

typedef std::map<qz_utf8string, _Long_Short_Name> QZLangIndex;

class I18N_API CQZOriginInfo {
public:
    // Empty object: every text empty, records new, m_bNeedInit true. Reads
    // nothing; start-up runs on the first QZReadCurrLangUI.
    CQZOriginInfo();
    // Copies every field; the copy shares the cached conversion objects and
    // the helper, so it must not be used after the original is released.
    CQZOriginInfo(const CQZOriginInfo& other);
    CQZOriginInfo& operator=(const CQZOriginInfo& other);
    // Frees the members only; the cached conversion objects are Release()'s
    // (at unload the conversion core is already gone).
    ~CQZOriginInfo();

    // Frees the cached conversion objects of the index and the helper,
    // empties the index, the i18n.xml languages, the present-language list
    // and the font records, and arms start-up again. The current records keep
    // their texts. Safe to repeat.
    void Release();

    // --- Current languages (pointers valid until the field is next assigned) ---
    const char* QZGetShortName() const { return m_CurrLang.shortName.c_str(); }
    const char* QZGetLongName() const { return m_CurrLang.longName.c_str(); }
    const char* QZGetLang() const { return m_CurrLang.lang.c_str(); }
    const char* QZGetCountry() const { return m_CurrLang.country.c_str(); }
    const char* QZGetQz() const { return m_CurrLang.qz.c_str(); }
    int QZGetCodePage() const { return m_CurrLang.codepage; }
    const char* GetLocale() const { return m_CurrLang.locale.c_str(); }
    const char* GetLocale4SetLocale() const { return m_CurrLang.forsetlocale.c_str(); }
    const char* QZGetCurrentLanguage() const { return m_CurrLang.shortName.c_str(); }
    const char* QZGetLang_CS() const { return m_CurrLang_CS.lang.c_str(); }
    const char* QZGetCountry_CS() const { return m_CurrLang_CS.country.c_str(); }
    const char* QZGetShortName_UI() const { return m_CurrLang_UI.shortName.c_str(); }
    const char* QZGetLongName_UI() const { return m_CurrLang_UI.longName.c_str(); }
    const char* QZGetLang_UI() const { return m_CurrLang_UI.lang.c_str(); }
    const char* QZGetCountry_UI() const { return m_CurrLang_UI.country.c_str(); }
    const char* QZGetQz_UI() const { return m_CurrLang_UI.qz.c_str(); }
    int QZGetCodePage_UI() const { return m_CurrLang_UI.codepage; }
    const char* GetLocale_UI() const { return m_CurrLang_UI.locale.c_str(); }
    const char* GetLocale4SetLocale_UI() const { return m_CurrLang_UI.forsetlocale.c_str(); }
    const char* QZGetCurrentLanguageUI() const { return m_CurrLang_UI.shortName.c_str(); }
    const char* QZGetCurrentCountryUI() const { return m_CurrLang_UI.country.c_str(); }

    // --- Flags the library only stores for its callers ---
    bool GetOrgDBCS() const { return m_bOrgDBCS; }
    void SetOrgDBCS(bool on) { m_bOrgDBCS = on; }
    bool NeedTranscod() const { return m_bTranscod; }
    void SetTranscod(bool on) { m_bTranscod = on; }
    bool GetOlbQZString() const { return m_bOlbQZString; }
    void SetOlbQZString(bool on) { m_bOlbQZString = on; }
    bool getSubstituteAllFonts() const { return m_bSubstituteAllFonts; }
    // Stores a copy of the long name for DoQZChangeLang and SetUserKeyStringValue.
    void SetLongName(qz_utf8string& longName) { m_LongName = longName; }

    // --- Language tables ---
    // Replaces a short name by the long name of the first index record with
    // that short name and returns it; "C" (name unchanged) when none has it.
    // Reads the index only, never the registry.
    const char* GetLongNameFromRegistry(qz_utf8string& name);
    // Makes the indexed language of that long name the UI record; unknown
    // names change nothing.
    void QZSetAllFromLongName(const char* longName);
    // Null longName: copies the target language into rec. Otherwise makes the
    // indexed language the target and copies it into rec; an unknown name
    // changes nothing and logs "LangTarget Failed".
    void LangTarget(_Long_Short_Name& rec, const char* longName);
    // As LangTarget for the source language; an unknown name empties the
    // source's long and short names and m_SourceLangName.
    void LangSource(_Long_Short_Name& rec, const char* longName);
    // Whether a document of language rec must change to the wanted language
    // (name, or the document language when null). The bool is not used.
    bool GetLanguageDefinition(_Long_Short_Name& rec, const char* name, bool);
    // Document language's short name equals shortName; "zh_HK"/"zh_MO" also
    // match "zh_TW" and "zh_SG" matches "zh_CN".
    bool QZLanguageIs(const char* shortName);
    // UI language's short name equals shortName exactly.
    bool QZLanguageIsForPrefsDlg(const char* shortName);
    // The document language's LCID text, else the LCID of its country from
    // the built-in table; empty text when no row matches.
    const char* QZGetLcid();

    // --- Registry ---
    // Writes the UI language's (or, with useLongName, m_LongName's indexed
    // language's) names to the user's Language Settings; returns the second
    // write's result (negative on failure).
    long SetUserKeyStringValue(bool useLongName);
    // Writes the target language's (or the indexed language of longName's)
    // names to the user's Doc settings; nothing and 0 in server mode.
    long SetUserKeyStringValueDoc(bool useName, const char* longName);
    // Writes "ForceLocale"; readers take exactly "True" as on.
    void SetRegistryForceDocLanguage(const char* text);
    // The product-wide document language's short name, or empty.
    void QZGetShortNameFromRegistry(qz_utf8string& out);

    // --- Start-up ---
    // The sub-key names of key (machine hive) in enumeration order, as UTF-8.
    // An empty key is first set to the product's Language Settings key.
    std::vector<qz_utf8string> GetPresentLanguageList(qz_utf8string& key);

    // Parts of the object other operations need (switching, per-language
    // charsets, font lookups) are declared below by those operations.

private:
    friend struct CQZOriginInfoAccess;  // white-box access for the library's tests

    // Start-up: reads i18n.xml under root (none when root is null) and the
    // registry's language lists into the index. Runs once until Release.
    void Init(const char* root);
    void TakeConfig(I18NXMLConfigLoader& loader);
    void EnterRegistryLanguages(const char* listKey, int status);
    void MergeXmlLanguage(_Long_Short_Name rec);
    void ApplySetLocaleNames();
    void ChooseTargetAndSource(I18NXMLConfigLoader& loader);

    // Finds the language in the index, or builds it from the registry key of
    // shortName, enters it and lists it; copies it into rec. A null
    // shortName only looks up.
    void SetLangIndex(qz_utf8string& longName, const char* shortName, int status, _Long_Short_Name& rec);
    void ReadLanguageFromRegistry(const char* shortName, _Long_Short_Name& rec);
    void StoreInIndex(_Long_Short_Name& rec);
    void TraceRecord(const _Long_Short_Name& rec);
    // Long name, two-byte short name, locale, then LCID; false when none.
    bool FillStruct(_Long_Short_Name& rec, const char* name);
    void getShortNamefromLongName(qz_utf8string& name);
    const qz_utf8string& ForSetLocale(const _Long_Short_Name& rec) const;

    // Reads the user's hive, then the machine's when the first gives no text.
    qz_utf8string QZReadRegistry(qz_utf8string& key, qz_utf8string& valueName);
    qz_utf8string QZReadRegistry(const qz_utf8string& key, const char* valueName);
    long QZSetRegistry(const char* key, const char* valueName, const char* text);

    // Frees one index record's cached conversion objects and nulls them.
    static void ReleaseCache(_Long_Short_Name& rec);
    // rec replaces existing in the index: rec takes over existing's cache
    // when both have the same code page, otherwise that cache is freed.
    static void TakeOverCache(_Long_Short_Name& rec, _Long_Short_Name& existing);

    _Long_Short_Name m_CurrLang;           // document language
    _Long_Short_Name m_CurrLang_CS;        // charset language
    _Long_Short_Name m_CurrLang_UI;        // user-interface language
    bool m_bOrgDBCS;
    bool m_bNeedInit;                      // start-up still to run
    QZLangIndex m_LangIndex;               // long name -> record; owns the caches
    qz_utf8string m_RDBMSAllowedChars;
    qz_utf8string m_LongName;              // from SetLongName
    qz_utf8string m_CsLangName;            // charset language from i18n.xml
    std::vector<_Long_Short_Name> m_XmlLanguages;  // i18n.xml languages, file order
    QZTextMap m_SetLocaleNames;            // locale -> setlocale name (i18n.xml)
    std::vector<usl_item> m_PresentLanguages;      // in discovery order
    bool m_bUseCsLang;
    bool m_bChangeLocale;
    bool m_bForceDocLanguage;
    bool m_bDocToChange;
    std::vector<_FontConversion> m_T1;
    std::vector<_FontConversion> m_TTF;
    _Long_Short_Name m_TargetLang;
    _Long_Short_Name m_SourceLang;
    bool m_bTranscod;
    bool m_bOlbQZString;
    qz_i18n_helper* m_pHelper;             // owned; made on first use
    qz_utf8string m_SourceLangName;
    bool m_bServerMode;
    QZTextMap m_FontFinder;                // font substitutions, CJK code pages
    QZTextMap m_FontFinder2;               // font substitutions, other code pages
    bool m_bSubstituteAllFonts;
};

// The process's settings object, constructed empty when the library loads.
extern I18N_API CQZOriginInfo gOrgInfo;

#endif
