// A small installation on real hives for the switching, per-language and
// comparison tests: three installed and four more available languages, one
// of them with a code page no charset group exists for.
#ifndef I18N_TESTS_SETTINGS_SWITCHING_FIXTURE_H
#define I18N_TESTS_SETTINGS_SWITCHING_FIXTURE_H

#include <memory>

#include "i18n/group.h"

#include "settings_fixture.h"

class Installation : public SettingsEnvironment {
  protected:
    static constexpr const char* kLanguageKey = "%QZGENERALCFG%\\Language Settings";
    static constexpr const char* kDocKey = "%QZGENERALCFG%\\Language Settings\\Doc";

    void SetUp() override {
        SettingsEnvironment::SetUp();
        installed("en");
        installed("fr");
        installed("de");
        available("en", "English", "en", "US", "enu", "1252", "1033");
        available("fr", "French", "fr", "FR", "fra", "1252", "1036");
        available("de", "German", "de", "DE", "deu", "1252", "1031");
        available("sv", "Swedish", "sv", "SE", "sve", "1252", "1053");
        available("ja", "Japanese", "ja", "JP", "jpn", "932", "1041");
        available("ru", "Russian", "ru", "RU", "rus", "1251", "1049");
        available("xx", "Martian", "xx", "MA", "mar", "12345", "");
        machine(kLanguageKey, "ShortName", "en");
        machine(kDocKey, "LongName", "English");
    }

    static bool haveCodePage(unsigned int codePage) {
        std::unique_ptr<QZCharsetGroup> group(QZCharsetGroup::Create(codePage));
        return group != nullptr;
    }
};

#endif
