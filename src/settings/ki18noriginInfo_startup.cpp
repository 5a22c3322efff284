// Start-up: the language index from the setup's registry lists and
// i18n.xml, and the present-language list.
#include "settings/ki18noriginInfo.h"
#include "settings/i18nxmlconfigloader.h"
#include "settings/settings_keys.h"
#include "settings/settings_text.h"
#include "settings/settings_trace.h"
#include "syscore/registry.h"
#include "syscore/syscore.h"

void CQZOriginInfoImpl::Init(CQZOriginInfo& o, const char* root) {
    if (!o.m_bNeedInit) return;
    Jotter::Scope scope("CQZOriginInfo::Init");
    // Without an installation root there is no configuration file to read.
    I18NXMLConfigLoader loader(root ? qz_utf8string(root) : qz_utf8string());
    I18N_TRACE_M("CQZOriginInfo::Init 1 :");
    if (root) loader.loadConfig();
    I18N_TRACE_M("CQZOriginInfo::Init 2 :");
    TakeConfig(o, loader);
    // From here on start-up counts as done, whatever happens below.
    o.m_bNeedInit = false;

    EnterRegistryLanguages(o, kInstalledKey, 0);
    EnterRegistryLanguages(o, kAvailableKey, 1);
    I18N_TRACE_M("Other Languages :");
    const std::vector<_Long_Short_Name> fileLanguages = o.m_XmlLanguages;
    for (std::size_t i = 0; i < fileLanguages.size(); ++i) MergeXmlLanguage(o, fileLanguages[i]);
    ApplySetLocaleNames(o);
    ChooseTargetAndSource(o, loader);
}

void CQZOriginInfoImpl::TakeConfig(CQZOriginInfo& o, I18NXMLConfigLoader& loader) {
    o.m_SetLocaleNames = loader.getLocales();
    o.m_XmlLanguages = loader.getLanguages();
    o.m_FontFinder = loader.getFontFinder();
    o.m_FontFinder2 = loader.getFontFinder2();
    I18N_TRACE_M("CQZOriginInfo::Init 3 :");
    o.m_bUseCsLang = loader.m_State[1] != 0;
    o.m_CsLangName = loader.getCsLang();
    I18N_TRACE_M("CQZOriginInfo::Init 4 :");
    o.m_bChangeLocale = o.m_bForceDocLanguage = loader.m_State[2] != 0;
    I18N_TRACE_M("CQZOriginInfo::Init 5 :");
    o.m_bSubstituteAllFonts = loader.m_bSubstituteAllFonts;
    I18N_TRACE_M("CQZOriginInfo::Init 6 :");
    o.m_T1 = loader.getT1();
    o.m_TTF = loader.getTTF();
    I18N_TRACE_M("CQZOriginInfo::Init 7 :");
}

// Installed languages enter with status 0, then the available ones with 1;
// a language already entered keeps its status and its row.
void CQZOriginInfoImpl::EnterRegistryLanguages(CQZOriginInfo& o, const char* listKey, int status) {
    qz_utf8string key(listKey);
    const std::vector<qz_utf8string> names = o.GetPresentLanguageList(key);
    if (status == 0) {
        I18N_TRACE_M("CQZOriginInfo::Init 8 :");
        I18N_TRACE_M("Installed Languages :");
    } else {
        I18N_TRACE_M("Available Languages :");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        qz_utf8string longName = QZReadRegistry(qz_utf8string(kAvailableKey) + "\\" + names[i], "name");
        _Long_Short_Name scratch;
        SetLangIndex(o, longName, names[i].c_str(), status, scratch, &longName);
    }
}

namespace {

// A file language that the registry also lists keeps where the registry
// found it: installed (3) or available only (4).
int mergedStatus(int registryStatus) {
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
void CQZOriginInfoImpl::MergeXmlLanguage(CQZOriginInfo& o, _Long_Short_Name rec) {
    rec.locale = QZLocaleName(rec.lang, rec.country);
    I18N_TRACE_M("Other Languages : " << rec.locale);
    std::size_t row = 0;
    while (row < o.m_PresentLanguages.size() && !QZSameText(o.m_PresentLanguages[row].longName, rec.longName))
        ++row;
    if (row < o.m_PresentLanguages.size()) {
        I18N_TRACE_M("OverWrite : ");
        _Long_Short_Name existing;
        SetLangIndex(o, rec.longName, rec.shortName.c_str(), 0, existing);
        rec.status = mergedStatus(existing.status);
        QZLangIndex::iterator stored = o.m_LangIndex.find(existing.longName);
        TakeOverCache(o, rec, stored != o.m_LangIndex.end() ? stored->second : existing);
        o.m_PresentLanguages[row] = usl_item(rec.longName, rec.locale, rec.status);
    } else {
        rec.status = 2;
        rec.ClearCache();
        o.m_PresentLanguages.push_back(usl_item(rec.longName, rec.locale, 2));
    }
    o.m_LangIndex[rec.longName] = rec;
}

void CQZOriginInfoImpl::ApplySetLocaleNames(CQZOriginInfo& o) {
    I18N_TRACE_M("SetLocale Available:");
    for (QZLangIndex::iterator it = o.m_LangIndex.begin(); it != o.m_LangIndex.end(); ++it) {
        it->second.forsetlocale = qz_utf8string(ForSetLocale(o, it->second));
        I18N_TRACE_M("Locale :" << it->second.forsetlocale);
    }
}

void CQZOriginInfoImpl::ChooseTargetAndSource(CQZOriginInfo& o, I18NXMLConfigLoader& loader) {
    _Long_Short_Name scratch;
    const qz_utf8string target = loader.getCibleLang();
    if (o.m_LangIndex.find(target) != o.m_LangIndex.end()) {
        o.LangTarget(scratch, target.c_str());
    } else {
        // No document language to change to: the registry's is used, as
        // with locale changes off, rather than none at all.
        if (o.m_bChangeLocale)
            I18N_TRACE_ERROR("ChooseTargetAndSource : the target language "
                             << target << " is not known; locale changes are off");
        o.m_bForceDocLanguage = o.m_bChangeLocale = false;
    }
    o.LangSource(scratch, loader.getOrigLang().c_str());
}

std::vector<qz_utf8string> CQZOriginInfo::GetPresentLanguageList(qz_utf8string& key) {
    I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList Enter :");
    std::vector<qz_utf8string> names;
    if (key.empty()) key = kProductLanguageKey;
    I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList 1 :");
    CQZRegEnumKey subKeys(eRegRootMachine, key.c_str());
    I18N_TRACE_M("CQZOriginInfo::GetPresentLanguageList 2 :");
    if (subKeys.Status() < 0 && subKeys.Status() != QZREG_NOT_FOUND)
        I18N_TRACE_ERROR("GetPresentLanguageList : " << key << " cannot be read from the machine hive "
                                                     << qzreg::HivePath(eRegRootMachine) << ": "
                                                     << qzreg::ResultText(subKeys.Status()));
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
