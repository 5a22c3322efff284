// The registry primitives and the stored language choices, on real hives.
#include "settings_fixture.h"

namespace {

using A = CQZOriginInfoAccess;

const char* const kUserLang = "%QZGENERALCFG%\\Language Settings";
const char* const kUserDoc = "%QZGENERALCFG%\\Language Settings\\Doc";
const char* const kProductDoc = "%QZRoot%\\Quazelle\\Quazo Configuration\\General\\Language Settings\\Doc";

// Works on hives written by each test, without start-up; the records and index entries that the
// setters need are filled in by hand.
class RegistrySettings : public SettingsEnvironment {
  protected:
    CQZOriginInfo m_info;
};

// An empty user value counts as lacking, so emptyUser is answered by the machine hive. A value or
// key found in neither hive reads as an empty string, just like emptyBoth: the caller cannot tell
// them apart.
TEST_F(RegistrySettings, ReadsTheUserHiveFirstAndTheMachineHiveForWhatItLacks) {
    const char* key = "%QZRoot%\\Test";
    user(key, "both", "from user");
    machine(key, "both", "from machine");
    user(key, "emptyUser", "");
    machine(key, "emptyUser", "machine decides");
    user(key, "userOnly", "u");
    machine(key, "machineOnly", "m");
    machine(key, "emptyBoth", "");
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {{"both", "from user"}, {"emptyUser", "machine decides"},
                 {"userOnly", "u"},     {"machineOnly", "m"},
                 {"emptyBoth", ""},     {"absent", ""}};
    for (const Case& c : cases) EXPECT_EQ(A::Read(m_info, key, c.value).str(), c.expected) << c.value;
    EXPECT_EQ(A::Read(m_info, "%QZRoot%\\No\\Such\\Key", "both").str(), "");
}

// The choice is made for the value as a whole. C3 A9 E9 starts like UTF-8 but its last byte has no
// continuation, so all three bytes are converted singly, giving six bytes.
TEST_F(RegistrySettings, TextIsUtf8WhenValidElseCodePage1252) {
    const char* key = "%QZRoot%\\Text";
    struct Case {
        const char* stored;
        const char* expected;
    } cases[] = {
        {"caf\xE9", "caf\xC3\xA9"},                    // 1252 byte
        {"caf\xC3\xA9", "caf\xC3\xA9"},                // already UTF-8
        {"\x80 \x9F", "\xE2\x82\xAC \xC5\xB8"},        // euro sign, Y diaeresis
        {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},  // not valid as a whole: all 1252
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        machine(key, "v", c.stored);
        EXPECT_EQ(A::Read(m_info, key, "v").str(), c.expected) << c.stored;
    }
}

TEST_F(RegistrySettings, WritesGoToTheUserHive) {
    EXPECT_GE(A::Write(m_info, "%QZRoot%\\W", "name", "value"), 0);
    EXPECT_EQ(readUser("%QZRoot%\\W", "name"), "value");
    CQZRegValue machineValue(eRegRootMachine, "%QZRoot%\\W", "name");
    e_data_struct data;
    EXPECT_LT(machineValue.Read("name", data), 0);
}

TEST_F(RegistrySettings, UserInterfaceLanguageIsStored) {
    _Long_Short_Name ja;
    ja.shortName = "ja";
    ja.longName = "Japanese";
    A::Index(m_info)[ja.longName] = ja;
    A::CurrLangUI(m_info).shortName = "fr";
    A::CurrLangUI(m_info).longName = "French";
    qz_utf8string other("Japanese");
    // The argument false stores the current interface language, French. True stores the index
    // record of the name given to SetLongName, Japanese, and falls back to French when that name,
    // such as Klingon, is not in the index.
    m_info.SetLongName(other);

    EXPECT_GE(m_info.SetUserKeyStringValue(false), 0);
    EXPECT_EQ(readUser(kUserLang, "ShortName"), "fr");
    EXPECT_EQ(readUser(kUserLang, "LongName"), "French");
    EXPECT_GE(m_info.SetUserKeyStringValue(true), 0);
    EXPECT_EQ(readUser(kUserLang, "ShortName"), "ja");
    EXPECT_EQ(readUser(kUserLang, "LongName"), "Japanese");
    qz_utf8string unknown("Klingon");
    m_info.SetLongName(unknown);
    EXPECT_GE(m_info.SetUserKeyStringValue(true), 0);
    EXPECT_EQ(readUser(kUserLang, "ShortName"), "fr");
}

TEST_F(RegistrySettings, DocumentLanguageIsStoredExceptInServerMode) {
    _Long_Short_Name de;
    de.shortName = "de";
    de.longName = "German";
    A::Index(m_info)[de.longName] = de;
    A::Target(m_info).shortName = "ko";
    A::Target(m_info).longName = "Korean";

    // With a null name the target language is written. A name takes effect only when the first
    // argument is true: false with German leaves Korean, true with German writes the index record,
    // so ShortName becomes de.
    EXPECT_GE(m_info.SetUserKeyStringValueDoc(true, nullptr), 0);
    EXPECT_EQ(readUser(kUserDoc, "ShortName"), "ko");
    EXPECT_EQ(readUser(kUserDoc, "LongName"), "Korean");
    EXPECT_GE(m_info.SetUserKeyStringValueDoc(false, "German"), 0);
    EXPECT_EQ(readUser(kUserDoc, "LongName"), "Korean");
    EXPECT_GE(m_info.SetUserKeyStringValueDoc(true, "German"), 0);
    EXPECT_EQ(readUser(kUserDoc, "ShortName"), "de");

    // The target gets a new long name first so that a write would show. Server mode returns 0,
    // which is no failure, and leaves German in the hive.
    A::ServerMode(m_info) = true;
    A::Target(m_info).longName = "Server";
    EXPECT_EQ(m_info.SetUserKeyStringValueDoc(true, nullptr), 0);
    EXPECT_EQ(readUser(kUserDoc, "LongName"), "German");
}

TEST_F(RegistrySettings, ForceLocaleAndProductShortName) {
    m_info.SetRegistryForceDocLanguage("True");
    EXPECT_EQ(readUser(kUserDoc, "ForceLocale"), "True");
    // The old text proves that a missing value clears the output instead of leaving it.
    qz_utf8string out("stale");
    m_info.QZGetShortNameFromRegistry(out);
    EXPECT_EQ(out.str(), "");
    machine(kProductDoc, "ShortName", "fr");
    m_info.QZGetShortNameFromRegistry(out);
    EXPECT_EQ(out.str(), "fr");
}

TEST_F(RegistrySettings, FailedWriteIsReportedByTheSecondWrite) {
    // The user hive's directory cannot be created under a regular file.
    writeFile(dir() / "blocker", "");
    // From here on the user hive's path runs through a regular file, so creating the key fails
    // whatever rights the test runs with. Failure shows as a negative result.
    setenv("XDG_CONFIG_HOME", (dir() / "blocker").c_str(), 1);
    EXPECT_LT(m_info.SetUserKeyStringValue(false), 0);
    EXPECT_LT(A::Write(m_info, kUserDoc, "ForceLocale", "True"), 0);
    m_info.SetRegistryForceDocLanguage("True");  // reports nothing, must not fail loudly
}

}  // namespace
