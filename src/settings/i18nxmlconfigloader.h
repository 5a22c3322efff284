// Reader of the optional configuration file <root>/scripts/i18n.xml.
//
// Start-up builds one loader on the stack, calls loadConfig() once, copies
// the results into the settings object and destroys the loader. Nothing is
// written back; nothing is reported to the caller: a missing file gives the
// defaults, a broken one an error record and whatever was read before the
// failure (nothing, when the document itself cannot be parsed).
#ifndef I18N_SETTINGS_I18NXMLCONFIGLOADER_H
#define I18N_SETTINGS_I18NXMLCONFIGLOADER_H

#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "i18n/origininfo.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class I18NXMLConfigLoader {
  public:
    // Keeps root and initialises the XML library (reference counted; a
    // failure is logged and leaves the loader reading nothing).
    explicit I18NXMLConfigLoader(const qz_utf8string& root);
    ~I18NXMLConfigLoader();

    I18NXMLConfigLoader(const I18NXMLConfigLoader&) = delete;
    I18NXMLConfigLoader& operator=(const I18NXMLConfigLoader&) = delete;

    // Reads the file into the members; call once.
    void loadConfig();

    // root + "/scripts/i18n.xml", the root taken as it is.
    qz_utf8string getConfigFilePath() const;

    std::vector<_Long_Short_Name> getLanguages() const { return m_Languages; }
    QZTextMap getLocales() const { return m_Locales; }
    QZTextMap getFontFinder() const { return m_FontFinder; }
    QZTextMap getFontFinder2() const { return m_FontFinder2; }
    std::vector<_FontConversion> getT1() const { return m_T1; }
    std::vector<_FontConversion> getTTF() const { return m_TTF; }
    qz_utf8string getCsLang() const { return m_CsLang; }
    qz_utf8string getOrigLang() const { return m_OrigLang; }
    qz_utf8string getCibleLang() const { return m_CibleLang; }

  private:
    void readDocument(const xercesc::DOMElement* root);
    void readFontFinders(const xercesc::DOMElement* root, const char* tag, QZTextMap& table);
    void readLocales(const xercesc::DOMElement* root);
    void readLanguages(const xercesc::DOMElement* root);
    void readStates(const xercesc::DOMElement* root);
    void readFontSections(const xercesc::DOMElement* root, const char* tag, bool ttf);
    void readFontSection(const xercesc::DOMElement* section, bool ttf);

    std::vector<_Long_Short_Name> m_Languages;  // LongName entries, file order
    QZTextMap m_Locales;                        // locale name -> win32 setlocale name
    QZTextMap m_FontFinder;
    QZTextMap m_FontFinder2;

  public:
    int m_State[4];              // values of the first four State entries
    bool m_bSubstituteAllFonts;  // the TTF entry "substituteallfonts" gave a record

  private:
    qz_utf8string m_CsLang;     // last non-empty cs_lang of an enabled State
    qz_utf8string m_OrigLang;   // likewise orig_lang
    qz_utf8string m_CibleLang;  // likewise cible_lang
    std::vector<_FontConversion> m_T1;
    std::vector<_FontConversion> m_TTF;
    qz_utf8string m_Root;
    bool m_bXmlReady;  // the XML library initialised for this loader
};

#endif
