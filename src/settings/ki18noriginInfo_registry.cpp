// The registry primitives of the settings object and the operations that
// store the user's language choices.
#include "settings/ki18noriginInfo.h"
#include "settings/settings_keys.h"
#include "settings/settings_text.h"
#include "syscore/syscore.h"

// Reads text values from the user hive and then the machine hive, and writes language choices to
// the user hive only. A user value wins when it can be read and is not empty, so writing an empty
// text uncovers the installation's value again. The store operations pick a record from the index
// or a current one, then write its short name before its long name and return the result of the
// second write alone.
qz_utf8string CQZOriginInfoImpl::QZReadRegistry(qz_utf8string& key, qz_utf8string& valueName) {
    static const enumRegRoot roots[2] = {eRegRootUser, eRegRootMachine};
    qz_utf8string result;
    for (int i = 0; i < 2 && result.empty(); ++i) {
        CQZRegValue value(roots[i], key.c_str(), nullptr);
        e_data_struct data;
        if (value.Read(valueName.c_str(), data) >= 0) result = QZRegistryTextToUtf8(data.str());
    }
    return result;
}

qz_utf8string CQZOriginInfoImpl::QZReadRegistry(const qz_utf8string& key, const char* valueName) {
    qz_utf8string k(key);
    qz_utf8string name(valueName);
    return QZReadRegistry(k, name);
}

// A null text is stored as an empty string.
long CQZOriginInfoImpl::QZSetRegistry(const char* key, const char* valueName, const char* text) {
    CQZRegValue value(eRegRootUser, key, valueName);
    return value.Write(valueName, text ? text : "");
}

// The interface language is stored when useLongName is off or when no index entry matches
// m_LongName.
long CQZOriginInfo::SetUserKeyStringValue(bool useLongName) {
    const _Long_Short_Name* names = &m_CurrLang_UI;
    if (useLongName) {
        for (QZLangIndex::const_iterator it = m_LangIndex.begin(); it != m_LangIndex.end(); ++it) {
            if (QZSameText(it->second.longName, m_LongName)) {
                names = &it->second;
                break;
            }
        }
    }
    CQZOriginInfoImpl::QZSetRegistry(kUserLanguageKey, "ShortName", names->shortName.c_str());
    return CQZOriginInfoImpl::QZSetRegistry(kUserLanguageKey, "LongName", names->longName.c_str());
}

// Server mode writes nothing and reports 0. Without a usable name, the names of m_TargetLang are
// stored, so the target must be set beforehand.
long CQZOriginInfo::SetUserKeyStringValueDoc(bool useName, const char* longName) {
    if (m_bServerMode) return 0;
    const _Long_Short_Name* names = &m_TargetLang;
    if (useName && longName) {
        const qz_utf8string wanted(longName);
        for (QZLangIndex::const_iterator it = m_LangIndex.begin(); it != m_LangIndex.end(); ++it) {
            if (QZSameText(it->second.longName, wanted)) {
                names = &it->second;
                break;
            }
        }
    }
    CQZOriginInfoImpl::QZSetRegistry(kUserDocKey, "ShortName", names->shortName.c_str());
    return CQZOriginInfoImpl::QZSetRegistry(kUserDocKey, "LongName", names->longName.c_str());
}

void CQZOriginInfo::SetRegistryForceDocLanguage(const char* text) {
    CQZOriginInfoImpl::QZSetRegistry(kUserDocKey, "ForceLocale", text);
}

void CQZOriginInfo::QZGetShortNameFromRegistry(qz_utf8string& out) {
    out = CQZOriginInfoImpl::QZReadRegistry(qz_utf8string(kProductDocKey), "ShortName");
}
