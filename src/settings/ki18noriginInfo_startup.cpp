// Start-up: the language index from the setup's registry lists and
// i18n.xml, and the present-language list.
#include "i18n/origininfo.h"
#include "settings/i18nxmlconfigloader.h"
#include "settings/settings_keys.h"
#include "settings/settings_text.h"
#include "settings/settings_trace.h"
#include "syscore/syscore.h"

void CQZOriginInfo::Init(const char* root)
{
    if (!m_bNeedInit)
        return;
    Jotter::Scope scope("CQZOriginInfo::Init");
    // Without an installation root there is no configuration file to read.
    I18NXMLConfigLoader loader(root ? qz_utf8string(root) : qz_utf8string());
    I18N_TRACE_M("CQZOriginInfo::Init 1 :");
    if (root)
        loader.loadConfig();
    I18N_TRACE_M("CQZOriginInfo::Init 2 :");
    TakeConfig(loader);
    // From here on start-up counts as done, whatever happens below.
    m_bNeedInit = false;

    EnterRegistryLanguages(kInstalledKey, 0);
    EnterRegistryLanguages(kAvailableKey, 1);
    I18N_TRACE_M("Other Languages :");
    const std::vector<_Long_Short_Name> fileLanguages = m_XmlLanguages;
    for (std::size_t i = 0; i < fileLanguages.size(); ++i)
        MergeXmlLanguage(fileLanguages[i]);
    ApplySetLocaleNames();
    ChooseTargetAndSource(loader);
}

void CQZOriginInfo::TakeConfig(I18NXMLConfigLoader& loader)
{
    m_SetLocaleNames = loader.getLocales();
    m_XmlLanguages = loader.getLanguages();
    m_FontFinder = loader.getFontFinder();
    m_FontFinder2 = loader.getFontFinder2();
    I18N_TRACE_M("CQZOriginInfo::Init 3 :");
    m_bUseCsLang = loader.m_State[1] != 0;
    m_CsLangName = loader.getCsLang();
    I18N_TRACE_M("CQZOriginInfo::Init 4 :");
    m_bChangeLocale = m_bForceDocLanguage = loader.m_State[2] != 0;
    I18N_TRACE_M("CQZOriginInfo::Init 5 :");
    m_bSubstituteAllFonts = loader.m_bSubstituteAllFonts;
    I18N_TRACE_M("CQZOriginInfo::Init 6 :");
    m_T1 = loader.getT1();
    m_TTF = loader.getTTF();
    I18N_TRACE_M("CQZOriginInfo::Init 7 :");
}

// Installed languages enter with status 0, then the available ones with 1;
// a language already entered keeps its status and its row.
void CQZOriginInfo::EnterRegistryLanguages(const char* listKey, int status)
{
    qz_utf8string key(listKey);
    const std::vector<qz_utf8string> names = GetPresentLanguageList(key);
    if (status == 0) {
        I18N_TRACE_M("CQZOriginInfo::Init 8 :");
        I18N_TRACE_M("Installed Languages :");
    } else {
        I18N_TRACE_M("Available Languages :");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        qz_utf8string longName = QZReadRegistry(qz_utf8string(kAvailableKey) + "\\" + names[i], "name");
        _Long_Short_Name scratch;
        SetLangIndex(longName, names[i].c_str(), status, scratch);
    }
}

namespace {

// A file language that the registry also lists keeps where the registry
// found it: installed (3) or available only (4).
int mergedStatus(int registryStatus)
{
    switch (registryStatus) {
    case 0:
    case 3:
        return 3;
    case 2:
        return 2;  // the file named the language twice
    default:
        return 4;
    }
}

}  // namespace

// The file's definition replaces the registry's record (its codes and code
// page win) but keeps the row of the present-language list.
void CQZOriginInfo::MergeXmlLanguage(_Long_Short_Name rec)
{
    rec.locale = rec.lang + "_" + rec.country;
    I18N_TRACE_M("Other Languages : " << rec.locale);
    std::size_t row = 0;
    while (row < m_PresentLanguages.size() && !QZSameText(m_PresentLanguages[row].longName, rec.longName))
        ++row;
    if (row < m_PresentLanguages.size()) {
        I18N_TRACE_M("OverWrite : ");
        _Long_Short_Name existing;
        SetLangIndex(rec.longName, rec.shortName.c_str(), 0, existing);
        rec.status = mergedStatus(existing.status);
        QZLangIndex::iterator stored = m_LangIndex.find(existing.longName);
        TakeOverCache(rec, stored != m_LangIndex.end() ? stored->second : existing);
        m_PresentLanguages[row] = usl_item(rec.longName, rec.locale, rec.status);
    } else {
        rec.status = 2;
        rec.ClearCache();
        m_PresentLanguages.push_back(usl_item(rec.longName, rec.locale, 2));
    }
    m_LangIndex[rec.longName] = rec;
}

void CQZOriginInfo::ApplySetLocaleNames()
{
    I18N_TRACE_M("SetLocale Available:");
    for (QZLangIndex::iterator it = m_LangIndex.begin(); it != m_LangIndex.end(); ++it) {
        it->second.forsetlocale = qz_utf8string(ForSetLocale(it->second));
        I18N_TRACE_M("Locale :" << it->second.forsetlocale);
    }
}

void CQZOriginInfo::ChooseTargetAndSource(I18NXMLConfigLoader& loader)
{
    _Long_Short_Name scratch;
    const qz_utf8string target = loader.getCibleLang();
    if (m_LangIndex.find(target) != m_LangIndex.end())
        LangTarget(scratch, target.c_str());
    else
        m_bForceDocLanguage = false;
    LangSource(scratch, loader.getOrigLang().c_str());
}

std::vector<qz_utf8string> CQZOriginInfo::GetPresentLanguageList(qz_utf8string& key)
{
    I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList Enter :");
    std::vector<qz_utf8string> names;
    if (key.empty())
        key = kProductLanguageKey;
    I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList 1 :");
    CQZRegEnumKey subKeys(eRegRootMachine, key.c_str());
    I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList 2 :");
    std::string name;
    while (subKeys.GetNext(name) >= 0) {
        I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList 3 :");
        const qz_utf8string text = QZRegistryTextToUtf8(name);
        I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList 4 :");
        names.push_back(text);
        I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList 5 :");
    }
    I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList 6 :");
    return names;
}
