// Switching the document, charset and interface languages; the language
// picker; the switches, server mode and the RDBMS characters.
#include <string>

#include "settings/ki18noriginInfo.h"
#include "langpick/langpick.h"
#include "settings/settings_keys.h"
#include "settings/settings_text.h"
#include "settings/settings_trace.h"
#include "syscore/syscore.h"

namespace {

const char kDefaultRDBMSAllowedChars[] = "a-z A-Z 0-9 \\- _ $";

// Reads the machine hive alone, unlike QZReadRegistry, so a user's value cannot show through. A
// failed read looks the same as an empty value.
qz_utf8string readInstallation(const qz_utf8string& key, const char* valueName) {
    e_data_struct data;
    if (CQZRegValue(eRegRootMachine, key.c_str(), nullptr).Read(valueName, data) < 0) return qz_utf8string();
    return QZRegistryTextToUtf8(data.str());
}

// The languages the registry configures: the interface language's short
// name, the document language's long name and the interface language's long
// name (from the Available key of that short name).
struct ConfiguredLanguages {
    qz_utf8string shortName;
    qz_utf8string docLongName;
    qz_utf8string uiLongName;
};

// The reader is a parameter so that the same three lookups can run over both hives or over the
// machine hive alone. The short name must be read first because it completes the last key: "fr"
// leads to the Available subkey "fr".
template <class Read>
ConfiguredLanguages readConfigured(const char* languageKey, const char* docKey, Read read) {
    ConfiguredLanguages c;
    c.shortName = read(qz_utf8string(languageKey), "ShortName");
    c.docLongName = read(qz_utf8string(docKey), "LongName");
    c.uiLongName = read(qz_utf8string(kAvailableKey) + "\\" + c.shortName, "name");
    return c;
}

// The machine hive's list of offered languages reads (it may be empty).
bool offerReadable() {
    CQZRegEnumKey offered(eRegRootMachine, kAvailableKey);
    return offered.Status() >= 0 || offered.Status() == QZREG_NOT_FOUND;
}

// Short strings need no check, since compare clips the count: "z" is simply unequal.
bool beginsWithZh(const std::string& shortName) { return shortName.compare(0, 2, "zh") == 0; }

// Leaves the cache pointers alone; the caller drops them. The emptied short name also makes
// QZReadCurrLangUI choose all the languages afresh.
void clearRecord(_Long_Short_Name& rec) {
    qz_utf8string _Long_Short_Name::*const texts[] = {
        &_Long_Short_Name::shortName,    &_Long_Short_Name::longName, &_Long_Short_Name::lang,
        &_Long_Short_Name::country,      &_Long_Short_Name::qz,       &_Long_Short_Name::locale,
        &_Long_Short_Name::forsetlocale, &_Long_Short_Name::lcid};
    for (qz_utf8string _Long_Short_Name::*text : texts) rec.*text = qz_utf8string();
    rec.codepage = -1;
    rec.status = 0;
}

}  // namespace

// The pointer refers to the index entry itself, so it must not be kept once that entry is removed.
const _Long_Short_Name* CQZOriginInfo::FindLanguage(const char* longName) const {
    const QZLangIndex::const_iterator found = m_LangIndex.find(qz_utf8string(longName));
    return found == m_LangIndex.end() ? nullptr : &found->second;
}

void CQZOriginInfoImpl::SetCurrentLanguage(CQZOriginInfo& o, _Long_Short_Name& rec, const char* longName,
                                           char* shortName) {
    // The registry is tried only when the index has no match, and SetLangIndex needs a short name
    // for that. With a null shortName, an unknown language leaves rec as it was.
    if (FillStruct(o, rec, longName)) return;
    qz_utf8string name(longName);
    SetLangIndex(o, name, shortName, 0, rec);
}

void CQZOriginInfo::QZSetCurrLang(const char* longName, char* shortName) {
    CQZOriginInfoImpl::SetCurrentLanguage(*this, m_CurrLang, longName, shortName);
}

void CQZOriginInfo::QZSetCurrLang_CS(const char* longName, char* shortName) {
    CQZOriginInfoImpl::SetCurrentLanguage(*this, m_CurrLang_CS, longName, shortName);
}

// There is no registry fallback here; on failure the previous interface language stays.
void CQZOriginInfo::QZSetCurrLangUI(const char* longName) {
    if (!CQZOriginInfoImpl::FillStruct(*this, m_CurrLang_UI, longName))
        I18N_TRACE_ERROR("QZSetCurrLangUI Failed");
}

void CQZOriginInfo::QZReadCurrLangUI(const char* root) {
    // This comes first because the lookups below need a filled index; it returns at once when
    // start-up is already done.
    CQZOriginInfoImpl::Init(*this, root);
    // The registry can only switch the flag on, and only with the exact text "True".
    if (!m_bForceDocLanguage && !m_bServerMode)
        m_bForceDocLanguage =
            CQZOriginInfoImpl::QZReadRegistry(qz_utf8string(kUserDocKey), "ForceLocale").str() == "True";

    // A short name here means the languages were already chosen, so only the document language is
    // read again, with the interface language as its fallback.
    if (!m_CurrLang.shortName.empty()) {
        const qz_utf8string docLongName =
            CQZOriginInfoImpl::QZReadRegistry(qz_utf8string(kProductDocKey), "LongName");
        QZSetCurrLang(docLongName.empty() ? m_CurrLang_UI.longName.c_str() : docLongName.c_str(), nullptr);
        return;
    }

    const auto userThenInstallation = [](const qz_utf8string& key, const char* valueName) {
        return CQZOriginInfoImpl::QZReadRegistry(key, valueName);
    };
    ConfiguredLanguages configured =
        readConfigured(kProductLanguageKey, kProductDocKey, userThenInstallation);
    if (configured.uiLongName.empty()) {
        // The configured interface language is not offered: forget the
        // user's choice and take the installation's. In server mode the
        // user's hive is left alone and the installation's values are read
        // directly. When the offer itself cannot be read (a damaged machine
        // hive), the choice is not at fault and is kept.
        if (m_bServerMode) {
            configured = readConfigured(kUserLanguageKey, kUserDocKey, readInstallation);
        } else if (offerReadable()) {
            // Empty texts are enough to forget the choice, because QZReadRegistry passes over an
            // empty user value to the machine hive when the values are read again below.
            CQZOriginInfoImpl::QZSetRegistry(kUserLanguageKey, "ShortName", "");
            CQZOriginInfoImpl::QZSetRegistry(kUserDocKey, "LongName", "");
            configured = readConfigured(kUserLanguageKey, kUserDocKey, userThenInstallation);
        }
    }
    qz_utf8string& docLongName = configured.docLongName;
    const qz_utf8string& uiLongName = configured.uiLongName;
    if (docLongName.empty()) docLongName = uiLongName;
    _Long_Short_Name record;
    CQZOriginInfoImpl::FillStruct(*this, record, docLongName.c_str());
    // Without an interface language the current records stay as they were.
    if (uiLongName.empty()) return;

    // With locale changes on, the configured target becomes the document language and is not
    // stored. Otherwise the registry's document language becomes the target and is written back.
    if (m_bChangeLocale) {
        record = m_TargetLang;
        QZSetCurrLang(m_TargetLang.longName.c_str(), nullptr);
    } else {
        QZSetCurrLang(docLongName.c_str(), nullptr);
        LangTarget(record, docLongName.c_str());
        // LangTarget has to run before this, since a false first argument stores the names of
        // m_TargetLang.
        SetUserKeyStringValueDoc(false, nullptr);
    }
    QZSetCurrLangUI(uiLongName.c_str());
    const qz_utf8string& charsetName = m_bUseCsLang && !m_CsLangName.empty() ? m_CsLangName : uiLongName;
    QZSetCurrLang_CS(charsetName.c_str(), nullptr);
}

void CQZOriginInfo::QZLangSelection(const char* s1, const char* s2, const char* s3, const char* s4,
                                    const char* s5, const char* s6, const char* s7, const char* s8,
                                    void* context, bool show) {
    // Without a picker to show, the languages are taken from the registry and the configuration
    // instead.
    if (!show || !s1) {
        QZReadCurrLangUI(nullptr);
        return;
    }
    const qz_utf8string chosen(LangpickFacade::getLangFromLangpick(
        s1, s2, s3, s4, s5, s6, s7, s8, m_CurrLang_UI.locale.c_str(), context, m_PresentLanguages));
    // An empty choice changes nothing; any other becomes both the current document language and
    // the target, and is not written to the registry here.
    if (chosen.empty()) return;
    QZSetCurrLang(chosen.c_str(), nullptr);
    _Long_Short_Name scratch;
    LangTarget(scratch, chosen.c_str());
}

void CQZOriginInfo::DoQZChangeLang() { QZSetAllFromLongName(m_LongName.c_str()); }

// The cache pointers are dropped, not freed: the index entries own them, and
// a cleared record must not hand out its former language's charsets.
void CQZOriginInfo::ResetUILanguage() {
    _Long_Short_Name* const records[] = {&m_CurrLang, &m_CurrLang_CS, &m_CurrLang_UI};
    for (_Long_Short_Name* rec : records) {
        clearRecord(*rec);
        rec->ClearCache();
    }
}

// Classifies the change by target and source. From "en", a "ja" target gives 0 and "zh_TW" gives
// 1; from "ja", "en" gives 2 and "zh_TW" gives 3; from "zh_CN", "en" gives 4 and "ja" gives 5. The
// target is tested first, so "zh_CN" to "zh_TW" gives 1. Equal short names, or a pair with neither
// language, give -1.
int CQZOriginInfo::DocCase(bool) {
    const std::string& target = m_TargetLang.shortName.str();
    const std::string& source = m_SourceLang.shortName.str();
    if (target == source) return -1;
    const bool targetJa = target == "ja", sourceJa = source == "ja";
    const bool targetZh = beginsWithZh(target), sourceZh = beginsWithZh(source);
    if (targetJa && !sourceZh) return 0;
    if (targetZh && !sourceJa) return 1;
    if (sourceJa) return targetZh ? 3 : 2;
    if (sourceZh) return targetJa ? 5 : 4;
    return -1;
}

// Sets the flag and returns its former value, so that a caller can restore it later.
bool CQZOriginInfo::IsForceDocLanguage(bool on) {
    const bool previous = m_bForceDocLanguage;
    m_bForceDocLanguage = on;
    return previous;
}

bool CQZOriginInfo::IsDocToChange(bool on) {
    const bool previous = m_bDocToChange;
    m_bDocToChange = on;
    return previous;
}

void CQZOriginInfo::SetServerMode(bool on) {
    I18N_TRACE_M("SetServerMode:" << (on ? 1 : 0));
    m_bServerMode = on;
}

// The result may point into m_RDBMSAllowedChars, so it must not be kept across a change of that
// string.
const char* CQZOriginInfo::GetRDBMSAllowedChars() const {
    return m_RDBMSAllowedChars.empty() ? kDefaultRDBMSAllowedChars : m_RDBMSAllowedChars.c_str();
}
