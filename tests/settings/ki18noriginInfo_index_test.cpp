// The language index: records built from a real machine hive, the four
// searches of FillStruct, the comparisons and the LCID table.
#include "settings_fixture.h"

namespace {

using A = CQZOriginInfoAccess;

// Puts three languages under the Available key of the machine hive but does not start the object,
// so the index holds only what a test enters. The third language has no code page and the LCID
// 2000, which shows how the defaults replace both.
class LangIndex : public SettingsEnvironment {
  protected:
    void SetUp() override {
        SettingsEnvironment::SetUp();
        available("fr", "French", "fr", "FR", "fra", "1252", "1036");
        available("ja", "Japanese", "ja", "JP", "jpn", "932", "1041");
        available("nocp", "NoCodePage", "xx", "XX", "xxx", "", "2000");
    }

    _Long_Short_Name enter(const char* longName, const char* shortName, int status = 0) {
        _Long_Short_Name rec;
        A::SetLangIndex(m_info, longName, shortName, status, rec);
        return rec;
    }

    CQZOriginInfo m_info;
};

TEST_F(LangIndex, SetLangIndexBuildsTheRecordFromTheRegistry) {
    // Must be in place before the record is built: forsetlocale is looked up under the locale
    // fr_FR, which is made of the lang fr and the country FR.
    A::SetLocaleNames(m_info)[qz_utf8string("fr_FR")] = qz_utf8string("French_France");
    CaptureSink sink;
    const _Long_Short_Name fr = enter("French", "fr", 7);
    EXPECT_EQ(fr.shortName.str(), "fr");
    EXPECT_EQ(fr.longName.str(), "French");
    EXPECT_EQ(fr.locale.str(), "fr_FR");
    EXPECT_EQ(fr.forsetlocale.str(), "French_France");
    EXPECT_EQ(fr.codepage, 1252);
    EXPECT_EQ(fr.lcid.str(), "1036");
    EXPECT_EQ(fr.status, 1) << "any non-zero status stores 1";
    const std::vector<std::string> expected = {"shortName :fr",
                                               "longName :French",
                                               "lang :fr",
                                               "country :FR",
                                               "qz :fra",
                                               "locale :fr_FR",
                                               "forsetlocale :French_France",
                                               "codepage :1252",
                                               "lcid :1036",
                                               "status :1"};
    EXPECT_EQ(sink.traces(), expected);
    for (const CaptureSink::Entry& e : sink.entries()) EXPECT_EQ(e.file, "ki18noriginInfo");
    ASSERT_EQ(A::Present(m_info).size(), 1u);
    EXPECT_EQ(A::Present(m_info)[0].longName.str(), "French");
    EXPECT_EQ(A::Present(m_info)[0].locale.str(), "fr_FR");
    EXPECT_EQ(A::Present(m_info)[0].status, 1);
}

// The registry is changed between the calls. The second one finds French by its long name and
// returns before reading, so it still sees 1252, writes no trace and adds no second row.
TEST_F(LangIndex, SecondCallReturnsTheStoredRecordWithoutReading) {
    enter("French", "fr");
    machine(std::string(kAvailable) + "\\fr", "LG_CodePage", "1250");
    CaptureSink sink;
    const _Long_Short_Name again = enter("French", "fr");
    EXPECT_EQ(again.codepage, 1252);
    EXPECT_TRUE(sink.entries().empty());
    EXPECT_EQ(A::Present(m_info).size(), 1u);
}

// An empty code page resets the LCID as well: the hive says 2000 for this language, yet the record
// gets 1033.
TEST_F(LangIndex, MissingCodePageMeans1252AndLcid1033) {
    const _Long_Short_Name rec = enter("NoCodePage", "nocp");
    EXPECT_EQ(rec.codepage, 1252);
    EXPECT_EQ(rec.lcid.str(), "1033");
    EXPECT_EQ(rec.forsetlocale.str(), "NoCodePage") << "no locale name entry: the long name";
}

TEST_F(LangIndex, NullShortNameOnlyLooksUp) {
    _Long_Short_Name rec;
    rec.longName = "untouched";
    A::SetLangIndex(m_info, "French", nullptr, 0, rec);
    EXPECT_EQ(rec.longName.str(), "untouched");
    EXPECT_TRUE(A::Index(m_info).empty());
}

// The long name passed in serves for the lookup only. Francais is not found, the key fr says
// French, and the record goes in under French; asking for Francais again misses again and replaces
// that entry instead of adding a row.
TEST_F(LangIndex, RecordIsStoredUnderTheRegistrysName) {
    enter("Francais", "fr");
    EXPECT_EQ(A::Index(m_info).count(qz_utf8string("French")), 1u);
    EXPECT_EQ(A::Index(m_info).count(qz_utf8string("Francais")), 0u);
    enter("Francais", "fr");  // built again under the registry's name, listed once
    EXPECT_EQ(A::Present(m_info).size(), 1u);
    EXPECT_EQ(A::Index(m_info).size(), 1u);
}

// The searches run in a fixed order: long name, first two bytes as a short name, locale, LCID.
// Thus fr_CA fails as a long name and matches on fr, while 1041 tries 10 as a short name and ends
// at the LCID. Two records carry 1041, and Japanese is expected before Other.
TEST_F(LangIndex, FillStructSearchesInOrder) {
    enter("French", "fr");
    enter("Japanese", "ja");
    _Long_Short_Name zh;  // a record whose locale is "ja_XX" would lose to the short name "ja"
    zh.longName = "Other";
    zh.shortName = "ot";
    zh.locale = "ja_JP";
    zh.lcid = "1041";
    A::Index(m_info)[zh.longName] = zh;
    _Long_Short_Name bare;  // no locale, no LCID: an empty name must not find it
    bare.longName = "Bare";
    bare.shortName = "ba";
    A::Index(m_info)[bare.longName] = bare;

    struct Case {
        const char* name;
        const char* found;  // null: no match
    } cases[] = {
        {"Japanese", "Japanese"},  // long name
        {"ja_JP", "Japanese"},     // two-byte short name before the locale search
        {"fr_CA", "French"},       // any locale of the language
        {"f", nullptr},            // "f" is nobody's short name
        {"ot_XX", "Other"},
        {"1041", "Japanese"},  // no short name "10", no locale: the LCID
        {"1036", "French"},
        {"9999", nullptr},
        {"FRENCH", nullptr},  // exact text only: "FR" is not "fr"
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // The marker text shows whether a failed search touched the output; it must not.
        _Long_Short_Name rec;
        rec.longName = "unchanged";
        const bool found = A::FillStruct(m_info, rec, c.name);
        EXPECT_EQ(found, c.found != nullptr) << c.name;
        EXPECT_EQ(rec.longName.str(), c.found ? c.found : "unchanged") << c.name;
    }
    _Long_Short_Name rec;
    EXPECT_FALSE(A::FillStruct(m_info, rec, nullptr));
}

// Both records match 4105, one by locale and one by LCID. In long-name order ByLcid comes first,
// so finding ByLocale shows that the whole index is searched by locale before LCIDs are tried at
// all.
TEST_F(LangIndex, LocaleSearchBeforeLcidSearch) {
    _Long_Short_Name byLocale, byLcid;
    byLocale.longName = "ByLocale";
    byLocale.shortName = "aa";
    byLocale.locale = "4105";
    byLcid.longName = "ByLcid";
    byLcid.shortName = "bb";
    byLcid.lcid = "4105";
    A::Index(m_info)[byLocale.longName] = byLocale;
    A::Index(m_info)[byLcid.longName] = byLcid;
    _Long_Short_Name rec;
    ASSERT_TRUE(A::FillStruct(m_info, rec, "4105"));
    EXPECT_EQ(rec.longName.str(), "ByLocale");
}

TEST_F(LangIndex, NameConversions) {
    enter("French", "fr");
    qz_utf8string name("ja");
    // The lookup goes through the index, not the hive: ja has a registry key but was not entered,
    // so the answer is C and the argument stays. On a match the argument is overwritten with the
    // long name.
    EXPECT_STREQ(m_info.GetLongNameFromRegistry(name), "C");
    EXPECT_EQ(name.str(), "ja");
    name = "fr";
    EXPECT_STREQ(m_info.GetLongNameFromRegistry(name), "French");
    EXPECT_EQ(name.str(), "French");
    A::ShortFromLong(m_info, name);
    EXPECT_EQ(name.str(), "fr");
    A::ShortFromLong(m_info, name);  // "fr" is no long name
    EXPECT_EQ(name.str(), "fr");
}

TEST_F(LangIndex, SetAllFromLongNameSetsTheUiRecord) {
    enter("Japanese", "ja");
    m_info.QZSetAllFromLongName("Unknown");
    EXPECT_STREQ(m_info.QZGetShortName_UI(), "");
    m_info.QZSetAllFromLongName("Japanese");
    EXPECT_STREQ(m_info.QZGetShortName_UI(), "ja");
    EXPECT_EQ(m_info.QZGetCodePage_UI(), 932);
    EXPECT_STREQ(m_info.QZGetShortName(), "") << "document language untouched";
}

// An unknown name logs an error and changes neither the output nor the stored target. A known one
// fills both, and a null name reads the stored target back.
TEST_F(LangIndex, TargetLanguage) {
    enter("French", "fr");
    CaptureSink sink;
    _Long_Short_Name out;
    out.longName = "before";
    m_info.LangTarget(out, "Nowhere");
    EXPECT_EQ(out.longName.str(), "before");
    EXPECT_TRUE(A::Target(m_info).longName.empty());
    EXPECT_EQ(sink.errors(), std::vector<std::string>{"LangTarget Failed"});
    m_info.LangTarget(out, "French");
    EXPECT_EQ(out.shortName.str(), "fr");
    EXPECT_EQ(A::Target(m_info).shortName.str(), "fr");
    _Long_Short_Name read;
    m_info.LangTarget(read, nullptr);
    EXPECT_EQ(read.longName.str(), "French");
}

// Unlike LangTarget, an unknown name here also clears the names of the stored source. Its code
// page remains, which is why the null call at the end still returns 932.
TEST_F(LangIndex, SourceLanguage) {
    enter("Japanese", "ja");
    _Long_Short_Name out;
    m_info.LangSource(out, "Japanese");
    EXPECT_EQ(out.shortName.str(), "ja");
    EXPECT_EQ(A::SourceName(m_info).str(), "Japanese");
    out = _Long_Short_Name();
    m_info.LangSource(out, "Nowhere");
    EXPECT_TRUE(out.longName.empty()) << "output left as it was";
    EXPECT_TRUE(A::SourceName(m_info).empty());
    EXPECT_TRUE(A::Source(m_info).longName.empty());
    EXPECT_TRUE(A::Source(m_info).shortName.empty());
    EXPECT_EQ(A::Source(m_info).codepage, 932) << "other fields kept";
    m_info.LangSource(out, nullptr);
    EXPECT_EQ(out.codepage, 932);
}

TEST_F(LangIndex, LanguageDefinition) {
    enter("French", "fr");
    enter("Japanese", "ja");
    A::CurrLang(m_info).longName = "French";
    _Long_Short_Name doc;
    doc.longName = "Japanese";
    CaptureSink sink;

    // With ForceDoc off the method does not decide anew: it returns the DocToChange value left
    // from before, here true, and still writes the trace.
    A::DocToChange(m_info) = true;
    EXPECT_TRUE(m_info.GetLanguageDefinition(doc, "anything", false)) << "forcing off: previous value";
    EXPECT_EQ(
        sink.traces(),
        std::vector<std::string>{
            "CQZOriginInfo::GetLanguageDenition : Change the Document's locale from French to Japanese"});

    // With forcing on, the document's language is compared with the current one: Japanese against
    // French gives true, French against French gives false and clears DocToChange.
    A::ForceDoc(m_info) = true;
    EXPECT_TRUE(m_info.GetLanguageDefinition(doc, nullptr, false));  // Japanese -> French
    EXPECT_EQ(A::Source(m_info).longName.str(), "French");
    doc.longName = "French";
    EXPECT_FALSE(m_info.GetLanguageDefinition(doc, nullptr, false));
    EXPECT_FALSE(A::DocToChange(m_info));

    // The names still agree, but with ChangeLocale and the last argument set the result is true,
    // and the source record is filled from SourceName.
    A::ChangeLocale(m_info) = true;
    A::SourceName(m_info) = "Japanese";
    EXPECT_TRUE(m_info.GetLanguageDefinition(doc, nullptr, true)) << "locale change always converts";
    EXPECT_EQ(A::Source(m_info).longName.str(), "Japanese");
}

// The relation works one way: zh_HK and zh_MO count as zh_TW, and zh_SG as zh_CN, but a current
// zh_TW is not zh_HK. The variant for the preferences dialog needs equal text.
TEST_F(LangIndex, LanguageComparisons) {
    struct Case {
        const char* current;
        const char* asked;
        bool is;
    } cases[] = {
        {"zh_HK", "zh_TW", true},
        {"zh_MO", "zh_TW", true},
        {"zh_TW", "zh_TW", true},
        {"zh_TW", "zh_HK", false},
        {"zh_SG", "zh_CN", true},
        {"zh_CN", "zh_CN", true},
        {"zh_CN", "zh_SG", false},
        {"zh_HK", "zh_CN", false},
        {"ja", "ja", true},
        {"ja", "JA", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        A::CurrLang(m_info).shortName = c.current;
        A::CurrLangUI(m_info).shortName = c.current;
        EXPECT_EQ(m_info.QZLanguageIs(c.asked), c.is) << c.current << " / " << c.asked;
        EXPECT_EQ(m_info.QZLanguageIsForPrefsDlg(c.asked), std::string(c.current) == c.asked)
            << c.current << " / " << c.asked;
    }
}

// The record's own LCID wins, so 1036 is returned even for the country CA. With none, the country
// text is looked up exactly: CA gives 4105 while ca gives an empty string, as does FR, which has
// no entry.
TEST_F(LangIndex, LcidFromRecordOrCountryTable) {
    struct Case {
        const char* lcid;
        const char* country;
        const char* expected;
    } cases[] = {
        {"", "CA", "4105"},    {"", "BE", "2067"},    {"", "FI", "1035"},     {"", "RU", "1049"},
        {"", "en_CB", "9225"}, {"", "sv_FI", "2077"}, {"", "SQ", "1052"},     {"", "ca", ""},
        {"", "FR", ""},        {"", "", ""},          {"1036", "CA", "1036"},
    };
    for (const Case& c : cases) {
        A::CurrLang(m_info).lcid = c.lcid;
        A::CurrLang(m_info).country = c.country;
        EXPECT_STREQ(m_info.QZGetLcid(), c.expected) << c.country;
    }
}

}  // namespace
