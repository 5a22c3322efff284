// Registry keys of the language settings, as handed to the registry library
// (which resolves the placeholders). Writes go to the user's hive; reads try
// the user's hive, then the installation's.
#ifndef I18N_SETTINGS_SETTINGS_KEYS_H
#define I18N_SETTINGS_SETTINGS_KEYS_H

// The user's choices: "ShortName", "LongName" of the interface language.
#define kUserLanguageKey "%QZGENERALCFG%\\Language Settings"
// The user's document language: "ShortName", "LongName", "ForceLocale".
#define kUserDocKey "%QZGENERALCFG%\\Language Settings\\Doc"
// Product-wide interface language ("ShortName"); also the default key of
// the present-language list.
#define kProductLanguageKey "%QZRoot%\\Quazelle\\Quazo Configuration\\General\\Language Settings"
// Product-wide document language: "ShortName", "LongName".
#define kProductDocKey "%QZRoot%\\Quazelle\\Quazo Configuration\\General\\Language Settings\\Doc"
// One sub-key per installed language, named by its short name.
#define kInstalledKey "%QZRoot%\\Shared\\General\\Setup\\Languages\\Installed"
// One sub-key per offered language with "name", "LG_iso639A2", "Country",
// "LG_LocSuffix", "LG_CodePage" and "lcid".
#define kAvailableKey "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available"

#endif
