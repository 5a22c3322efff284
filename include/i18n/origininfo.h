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
#include <memory>
#include <string>
#include <vector>

#include "i18n/charset.h"
#include "i18n/export.h"
#include "langpick/usl_item.h"  // the rows of the present-language list
#include "strcore/strcore.h"

class QZPCharTransformer;
class QZCharsetGroup;
class QZCharset;
class QZTransform;
class qz_i18n_helper;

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
    qz_utf8string locale;        // lang + "_" + country; lang alone without a country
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
    qz_locale* pLocale;  // current records only; the settings object's locale store owns it

    _Long_Short_Name();

    // Nulls the nine cache fields without freeing anything.
    void ClearCache();
};

// One font substitution record of i18n.xml (T1 or TTF section).
struct I18N_API _FontConversion {
    qz_utf8string name;  // the enclosing font's name
    short style;         // style number, low 16 bits of the decimal text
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

    // The languages start-up found (installed, then available, then those
    // only i18n.xml defines), as the language picker offers them.
    const std::vector<usl_item>& GetPresentLanguages() const { return m_PresentLanguages; }
    // The index record of longName (exact bytes), or null. Valid until the
    // index next changes (start-up, Release, a language built from the
    // registry).
    const _Long_Short_Name* FindLanguage(const char* longName) const;

    // --- Font tables of i18n.xml (empty before start-up or without the file) ---
    std::vector<_FontConversion> get_T1() const { return m_T1; }
    std::vector<_FontConversion> get_TTF() const { return m_TTF; }
    // The replacement of fontName (bytes up to the first NUL, exact match)
    // from the East Asian table for code pages 932, 936, 949 and 950, from
    // the other table for every other code page; empty when there is none.
    std::string GetFontName(int codePage, std::string fontName) const;

    // --- Document and interface language switching ---
    // The indexed language of longName (long name, short name, locale or
    // LCID) becomes the document language; a name the index does not know
    // is built from the registry's Available key of shortName (when given).
    // A language the registry does not name changes nothing and logs an
    // error.
    void QZSetCurrLang(const char* longName, char* shortName);
    // The same for the charset language.
    void QZSetCurrLang_CS(const char* longName, char* shortName);
    // The indexed language of longName becomes the interface language; an
    // unknown name changes nothing and logs "QZSetCurrLangUI Failed".
    void QZSetCurrLangUI(const char* longName);
    // Runs start-up with root (the installation root, null: no i18n.xml) if
    // it has not run, then sets the document, interface and charset
    // languages from the registry (the user's values, else the
    // installation's). A configured interface language that is not available
    // empties the user's choice and takes the installation's.
    void QZReadCurrLangUI(const char* root);
    // With show and a non-null s1, asks the language picker (langpick) for a
    // document language, offering the present languages and preselecting the
    // interface locale; the choice becomes the document and target language,
    // and no choice changes nothing. Otherwise QZReadCurrLangUI(null). The
    // eight texts and the context are the picker's, passed through.
    void QZLangSelection(const char* s1, const char* s2, const char* s3, const char* s4, const char* s5,
                         const char* s6, const char* s7, const char* s8, void* context, bool show);
    // The interface language becomes the indexed language of SetLongName's name.
    void DoQZChangeLang();
    // Clears the document, charset and interface records (texts empty, code
    // page -1, status 0); their cache pointers are left to Release.
    void ResetUILanguage();
    // East Asian conversion of documents from the source into the target
    // language: 0 into Japanese, 1 into Chinese, 2 from Japanese, 3 Japanese
    // to Chinese, 4 from Chinese, 5 Chinese to Japanese, -1 none. The bool
    // is not used.
    int DocCase(bool);
    bool ForceDocLanguage() const { return false; }
    bool IsForceDocLanguage() const { return m_bForceDocLanguage; }
    // Sets the flag and returns its previous value.
    bool IsForceDocLanguage(bool on);
    bool IsDocToChange() const { return m_bDocToChange; }
    bool IsDocToChange(bool on);
    // The locale change is fixed by i18n.xml at start-up.
    void SetChangeLocale() {}
    bool ChangeLocale() const { return m_bChangeLocale; }
    // Server mode: the user's registry values are neither read for forcing
    // nor written.
    void SetServerMode(bool on);
    // The characters allowed for the RDBMS, "a-z A-Z 0-9 \- _ $" unless set
    // to a non-empty text; valid until the next set or reset.
    const char* GetRDBMSAllowedChars() const;
    void SetRDBMSAllowedChars(const qz_utf8string& chars) { m_RDBMSAllowedChars = chars; }
    void ResetRDBMSAllowedChars() { m_RDBMSAllowedChars = qz_utf8string(); }

    // --- Charsets, transforms and locales of the current languages ---
    // Each language's conversion objects come from one charset group of its
    // code page, made on first request and shared by every record of that
    // language through its index entry. They belong to the settings object
    // (Release frees them); callers never delete them and stop using them at
    // Release. A language whose group cannot be made (unknown code page,
    // missing data library, cleared record) or that the index does not know
    // (after Release, before start-up runs again) gives null; the next call
    // tries again.
    // QZCS_CODEPAGE or QZCS_WEB of the document language; null otherwise.
    QZCharset* GetCharset(QZCharsetID id);
    QZCharset* GetCharset_CS(QZCharsetID id);  // of the charset language
    QZCharset* GetCharset_UI(QZCharsetID id);  // of the interface language
    // QZTR_CP_TO_UTF8, QZTR_UTF8_TO_CP or QZTR_CP_TO_HTML; null otherwise.
    QZTransform* GetTransform(QZTransformID id);
    QZTransform* GetTransform_UI(QZTransformID id);
    // QZTR_CP_TO_UTF8 and QZTR_UTF8_TO_CP: the language's transformers; any
    // other identifier: one UTF-8 to HTML-escaped UTF-8 transformer shared by
    // every language. A transformer serves one thread at a time.
    QZPCharTransformer* GetTransformer(QZTransformID id);
    QZPCharTransformer* GetTransformer_UI(QZTransformID id);
    // A locale made from the document (interface) record's locale text on
    // first request. The settings object keeps one locale per locale name
    // until it is destroyed, whatever the language switches and Release do,
    // so a pointer once returned never dangles and no locale is made twice.
    // A record without a locale name gives a locale without collation.
    const qz_locale* GetQzLocale();
    const qz_locale* GetQzLocaleUI();
    // Sets the run-time library's locale (all categories) to the document's
    // (with ui, the interface's) setlocale name and stores that name in
    // name, whether or not the run time accepted it.
    void SetLocale(qz_utf8string& name, bool ui);

  private:
    // The settings object's own helpers, and the tests' access to its
    // members: src/settings/ki18noriginInfo.h, internal to the library.
    friend struct CQZOriginInfoImpl;

    _Long_Short_Name m_CurrLang;     // document language
    _Long_Short_Name m_CurrLang_CS;  // charset language
    _Long_Short_Name m_CurrLang_UI;  // user-interface language
    bool m_bOrgDBCS;
    bool m_bNeedInit;         // start-up still to run
    QZLangIndex m_LangIndex;  // long name -> record; owns the caches
    qz_utf8string m_RDBMSAllowedChars;
    qz_utf8string m_LongName;                      // from SetLongName
    qz_utf8string m_CsLangName;                    // charset language from i18n.xml
    std::vector<_Long_Short_Name> m_XmlLanguages;  // i18n.xml languages, file order
    QZTextMap m_SetLocaleNames;                    // locale -> setlocale name (i18n.xml)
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
    qz_i18n_helper* m_pHelper;  // owned; made on first use
    qz_utf8string m_SourceLangName;
    bool m_bServerMode;
    QZTextMap m_FontFinder;   // font substitutions, CJK code pages
    QZTextMap m_FontFinder2;  // font substitutions, other code pages
    bool m_bSubstituteAllFonts;
    // Every locale GetQzLocale/GetQzLocaleUI made, by locale name; a current
    // record's pLocale points into it (an index entry's never does).
    std::map<qz_utf8string, std::shared_ptr<qz_locale> > m_Locales;
};

// The process's settings object, constructed empty when the library loads.
extern I18N_API CQZOriginInfo gOrgInfo;

#endif
