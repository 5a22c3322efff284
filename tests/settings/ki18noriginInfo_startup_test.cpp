// Start-up on a real machine hive and a real i18n.xml: the merge of the
// registry's and the file's languages, the switches, the numbered traces and
// the present-language list.
#include "i18n/group.h"

#include "settings_fixture.h"

namespace {

using A = CQZOriginInfoAccess;

// Each language stands for one case against the registry keys of Startup: German differs in
// country and code page, Japanese is also installed and keeps 932, and Catalan is in the file
// alone. Locale names are given for fr_FR and ja_JP only, so the other languages fall back to
// their long names. The font entry named substituteallfonts sets a switch.
const char* const kFullXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<i18n>
  <locales>
    <locale name="fr_FR"><os type="win32" value="French_France"/></locale>
    <locale name="ja_JP"><os type="win32" value="Japanese_Japan"/></locale>
  </locales>
  <unsupported_languages>
    <LongName value="German"><ShortName value="de_AT"/><LG_iso639A2 value="de"/><LG_iso3166A2 value="AT"/>
      <LG_LocSuffix value="dea"/><LG_CodePage value="1250"/></LongName>
    <LongName value="Japanese"><ShortName value="ja"/><LG_iso639A2 value="ja"/><LG_iso3166A2 value="JP"/>
      <LG_LocSuffix value="jpx"/><LG_CodePage value="932"/></LongName>
    <LongName value="Catalan"><ShortName value="ca"/><LG_iso639A2 value="ca"/><LG_iso3166A2 value="ES"/>
      <LG_LocSuffix value="cat"/><LG_CodePage value="1252"/></LongName>
  </unsupported_languages>
  <activate_languages>
    <State value="1"/>
    <State value="1" cs_lang="Japanese"/>
    <State value="1" orig_lang="Japanese" cible_lang="French"/>
    <State value="0"/>
  </activate_languages>
  <font_aliasing>
    <T1><font name="Times"><os type="all"><Attributs style="0" filename="t.pfb" encoding="e" aliaspsname="T"/></os></font></T1>
    <TTF><font name="substituteallfonts"><os type="win32"><Attributs style="0" filename="s.ttf" encoding="e" aliaspsname="S"/></os></font></TTF>
  </font_aliasing>
  <FontFinder><font key="MS Mincho" value="IPAMincho"/></FontFinder>
  <FontFinder2><font key="Arial" value="Liberation Sans"/></FontFinder2>
</i18n>
)";

// Two languages are installed and four are available, with ja before fr in one list and after it
// in the other. The expected rows follow the installed list first, then what the available list
// adds: Japanese, French, German, Korean.
class Startup : public SettingsEnvironment {
  protected:
    void SetUp() override {
        SettingsEnvironment::SetUp();
        installed("ja");
        installed("fr");
        available("fr", "French", "fr", "FR", "fra", "1252", "1036");
        available("de", "German", "de", "DE", "deu", "1252", "1031");
        available("ja", "Japanese", "ja", "JP", "jpn", "932", "1041");
        available("ko", "Korean", "ko", "KR", "kor", "949", "1042");
    }

    void init() { A::Init(m_info, root().c_str()); }

    // Status, as the tests expect it: 0 installed, 1 available but not installed, 2 known from the
    // file alone. A file entry that replaces a registry record turns 0 into 3 and 1 into 4.
    struct Row {
        const char* longName;
        const char* locale;
        int status;
    };
    // Checks the list in order and the index behind it. Equal sizes at the end rule out index
    // entries without a row. A failed ASSERT here only leaves this function; the calling test goes
    // on.
    void expectRows(const std::vector<Row>& rows) {
        const std::vector<usl_item>& present = A::Present(m_info);
        ASSERT_EQ(present.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(present[i].longName.str(), rows[i].longName) << i;
            EXPECT_EQ(present[i].locale.str(), rows[i].locale) << i;
            EXPECT_EQ(present[i].status, rows[i].status) << i;
            const QZLangIndex::const_iterator rec = A::Index(m_info).find(present[i].longName);
            ASSERT_NE(rec, A::Index(m_info).end()) << i;
            EXPECT_EQ(rec->second.status, rows[i].status) << i;
        }
        EXPECT_EQ(A::Index(m_info).size(), rows.size());
    }
    // Uses the map's indexing, which enters a blank record for an unknown long name; ask only for
    // languages that are known to be there, or later size checks are upset.
    const _Long_Short_Name& record(const char* longName) { return A::Index(m_info)[qz_utf8string(longName)]; }

    CQZOriginInfo m_info;
};

// Lets through the labels of start-up itself and drops the field traces of each record. The
// comparison is case-sensitive and tied to the front of the text: Locale :Korean passes, locale
// :fr_FR does not.
bool isStartupLabel(const std::string& t) {
    static const char* const prefixes[] = {"CQZOriginInfo::Init",
                                           "Installed Languages :",
                                           "Available Languages :",
                                           "Other Languages :",
                                           "OverWrite : ",
                                           "SetLocale Available:",
                                           "Locale :"};
    for (const char* p : prefixes) {
        if (t.rfind(p, 0) == 0) return true;
    }
    return false;
}

// The file entry replaces the whole registry record, not single fields: German goes from status 1
// to 4 and its locale from de_DE to de_AT, while its position in the list stays. Catalan has no
// registry record and is added at the end with status 2.
TEST_F(Startup, MergesRegistryAndFileLanguages) {
    writeXml(kFullXml);
    init();
    expectRows({{"Japanese", "ja_JP", 3},
                {"French", "fr_FR", 0},
                {"German", "de_AT", 4},
                {"Korean", "ko_KR", 1},
                {"Catalan", "ca_ES", 2}});
    const _Long_Short_Name& german = record("German");
    EXPECT_EQ(german.shortName.str(), "de_AT") << "the file's values win";
    EXPECT_EQ(german.country.str(), "AT");
    EXPECT_EQ(german.qz.str(), "dea");
    EXPECT_EQ(german.codepage, 1250);
    EXPECT_EQ(german.lcid.str(), "") << "the registry's lcid is lost";
    EXPECT_EQ(german.forsetlocale.str(), "German");
    EXPECT_EQ(record("Japanese").forsetlocale.str(), "Japanese_Japan");
    EXPECT_EQ(record("French").forsetlocale.str(), "French_France");
    EXPECT_EQ(record("French").lcid.str(), "1036");
    EXPECT_EQ(record("Korean").forsetlocale.str(), "Korean");
    EXPECT_EQ(record("Catalan").forsetlocale.str(), "Catalan");
    EXPECT_TRUE(record("Catalan").lcid.empty());
}

TEST_F(Startup, TakesSwitchesTablesAndLanguagesFromTheFile) {
    writeXml(kFullXml);
    init();
    EXPECT_FALSE(A::NeedInit(m_info));
    EXPECT_TRUE(A::UseCsLang(m_info));
    EXPECT_EQ(A::CsLangName(m_info).str(), "Japanese");
    EXPECT_TRUE(A::ChangeLocale(m_info));
    EXPECT_TRUE(A::ForceDoc(m_info));
    // Source and target come from orig_lang and cible_lang of the third State element. They are
    // known names only if the index already holds them, so the languages have to be read before
    // these are resolved.
    EXPECT_EQ(A::Target(m_info).longName.str(), "French");
    EXPECT_EQ(A::Source(m_info).longName.str(), "Japanese");
    EXPECT_EQ(A::SourceName(m_info).str(), "Japanese");
    EXPECT_TRUE(m_info.getSubstituteAllFonts());
    EXPECT_EQ(A::T1(m_info).size(), 1u);
    EXPECT_EQ(A::TTF(m_info).size(), 1u);
    EXPECT_EQ(A::FontFinder(m_info).size(), 1u);
    EXPECT_EQ(A::FontFinder2(m_info).size(), 1u);
    EXPECT_EQ(A::XmlLanguages(m_info).size(), 3u);
    EXPECT_EQ(A::SetLocaleNames(m_info).size(), 2u);
    EXPECT_STREQ(m_info.QZGetShortName(), "") << "start-up chooses no current language";
}

TEST_F(Startup, WritesItsNumberedTraces) {
    writeXml(kFullXml);
    CaptureSink sink;
    init();
    std::vector<std::string> labels;
    for (const std::string& t : sink.traces()) {
        if (isStartupLabel(t)) labels.push_back(t);
    }
    // The order is checked too: eight steps, then the installed, available and file languages.
    // OverWrite follows de_AT and ja_JP, which replace registry records, but not ca_ES, which is
    // new. The closing Locale lines follow the long names alphabetically, not the order of the
    // list.
    const std::vector<std::string> expected = {"CQZOriginInfo::Init 1 :",
                                               "CQZOriginInfo::Init 2 :",
                                               "CQZOriginInfo::Init 3 :",
                                               "CQZOriginInfo::Init 4 :",
                                               "CQZOriginInfo::Init 5 :",
                                               "CQZOriginInfo::Init 6 :",
                                               "CQZOriginInfo::Init 7 :",
                                               "CQZOriginInfo::Init 8 :",
                                               "Installed Languages :",
                                               "Available Languages :",
                                               "Other Languages :",
                                               "Other Languages : de_AT",
                                               "OverWrite : ",
                                               "Other Languages : ja_JP",
                                               "OverWrite : ",
                                               "Other Languages : ca_ES",
                                               "SetLocale Available:",
                                               "Locale :Catalan",
                                               "Locale :French_France",
                                               "Locale :German",
                                               "Locale :Japanese_Japan",
                                               "Locale :Korean"};
    EXPECT_EQ(labels, expected);
    // The timed record for the whole call has to be the last one written, after the traces it
    // encloses.
    const std::vector<CaptureSink::Entry> all = sink.entries();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all.back().timed);
    EXPECT_EQ(all.back().function, "CQZOriginInfo::Init");
    EXPECT_TRUE(sink.errors().empty());

    sink.clear();
    init();  // already done: nothing at all
    EXPECT_TRUE(sink.entries().empty());
}

// Nothing is merged, so only statuses 0 and 1 occur and German keeps the registry's de_DE. Without
// locale names from a file, forsetlocale is the long name.
TEST_F(Startup, WithoutFileEveryLanguageComesFromTheRegistry) {
    init();
    expectRows(
        {{"Japanese", "ja_JP", 0}, {"French", "fr_FR", 0}, {"German", "de_DE", 1}, {"Korean", "ko_KR", 1}});
    EXPECT_FALSE(A::ForceDoc(m_info));
    EXPECT_FALSE(A::ChangeLocale(m_info));
    EXPECT_FALSE(A::UseCsLang(m_info));
    EXPECT_EQ(record("French").forsetlocale.str(), "French");
    EXPECT_TRUE(A::SourceName(m_info).empty());
}

TEST_F(Startup, UnknownTargetTurnsForcingAndLocaleChangesOff) {
    // Source and target are both unknown, yet one error is logged, for the target. After it,
    // forcing and locale changes are off and the source name is empty, although the third State
    // has the value 1.
    writeXml(
        R"(<i18n><State value="0"/><State value="0"/><State value="1" cible_lang="Klingon" orig_lang="Klingon"/></i18n>)");
    CaptureSink sink;
    init();
    ASSERT_EQ(sink.errors().size(), 1u);
    EXPECT_NE(sink.errors()[0].find("target language Klingon is not known"), std::string::npos)
        << sink.errors()[0];
    EXPECT_FALSE(A::ChangeLocale(m_info));
    EXPECT_FALSE(A::ForceDoc(m_info));
    EXPECT_TRUE(A::Target(m_info).longName.empty());
    EXPECT_TRUE(A::SourceName(m_info).empty());
}

TEST_F(Startup, BrokenFileLogsOnceAndKeepsTheDefaults) {
    // The cut at 900 characters leaves the German entry complete but the root element open. Even
    // the complete part must not be used: German still has to show the registry's de_DE, not
    // de_AT.
    writeXml(std::string(kFullXml).substr(0, 900));
    CaptureSink sink;
    init();
    EXPECT_EQ(sink.errors().size(), 1u);
    EXPECT_FALSE(A::ForceDoc(m_info));
    EXPECT_FALSE(A::UseCsLang(m_info));
    EXPECT_FALSE(m_info.getSubstituteAllFonts());
    expectRows(
        {{"Japanese", "ja_JP", 0}, {"French", "fr_FR", 0}, {"German", "de_DE", 1}, {"Korean", "ko_KR", 1}});
}

TEST_F(Startup, NullRootReadsNoFile) {
    writeXml(kFullXml);
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(root());  // even a relative lookup would find nothing to read
    CaptureSink sink;
    A::Init(m_info, nullptr);
    // The working directory belongs to the whole process, so it is put back before anything else
    // runs. The four index entries checked below come from the registry.
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(sink.errors().empty());
    EXPECT_TRUE(A::XmlLanguages(m_info).empty());
    EXPECT_FALSE(m_info.getSubstituteAllFonts());
    EXPECT_EQ(A::Index(m_info).size(), 4u);
}

TEST_F(Startup, ReleaseThenInitReadsEverythingAgain) {
    writeXml(kFullXml);
    init();
    // Release empties the index and lets start-up run again. The second run sees the new key and
    // the shorter file; what the first file set, such as German's de_AT and the substitution
    // switch, must be gone.
    m_info.Release();
    EXPECT_TRUE(A::Index(m_info).empty());
    available("it", "Italian", "it", "IT", "ita", "1252", "1040");
    writeXml(R"(<i18n><locale name="it_IT"><os type="win32" value="Italian_Italy"/></locale></i18n>)");
    init();
    expectRows({{"Japanese", "ja_JP", 0},
                {"French", "fr_FR", 0},
                {"German", "de_DE", 1},
                {"Korean", "ko_KR", 1},
                {"Italian", "it_IT", 1}});
    EXPECT_EQ(record("Italian").forsetlocale.str(), "Italian_Italy");
    EXPECT_FALSE(m_info.getSubstituteAllFonts());
    EXPECT_TRUE(A::T1(m_info).empty());
}

using StartupBare = SettingsEnvironment;

TEST_F(StartupBare, NoLanguageKeysLeavesOnlyTheFileLanguages) {
    writeXml(kFullXml);
    CQZOriginInfo info;
    // All three file languages are new here, so they keep the order of the file and get status 2.
    // The target French is neither in the registry nor among them, which turns forcing off.
    A::Init(info, root().c_str());
    const std::vector<usl_item>& rows = A::Present(info);
    ASSERT_EQ(rows.size(), 3u);
    for (const usl_item& row : rows) EXPECT_EQ(row.status, 2) << row.longName;
    EXPECT_EQ(rows[0].longName.str(), "German");
    EXPECT_EQ(A::Index(info).size(), 3u);
    EXPECT_EQ(A::Target(info).longName.str(), "") << "French is not known";
    EXPECT_FALSE(A::ForceDoc(info));
}

// An installed language the registry does not name (no "name" value, or no
// Available key) would be a blank row: it is skipped with an error record.
TEST_F(StartupBare, LanguagesWithoutANameAreSkipped) {
    // x1 has an Available key without a usable name and is met in both passes, so it is reported
    // twice; x2 has no such key and is met only among the installed ones. French proves that a
    // skipped language does not stop the rest.
    installed("x1");
    installed("x2");
    installed("fr");
    available("x1", "", "fr", "FR", "fra", "1252", "1036");
    available("fr", "French", "fr", "FR", "fra", "1252", "1036");
    CaptureSink sink;
    CQZOriginInfo info;
    A::Init(info, root().c_str());
    ASSERT_EQ(A::Present(info).size(), 1u);
    EXPECT_EQ(A::Present(info)[0].longName.str(), "French");
    EXPECT_EQ(A::Index(info).count(qz_utf8string("")), 0u);
    const std::vector<std::string> errors = sink.errors();
    const char* const skipped[] = {"x1", "x2", "x1"};  // the installed list, then the available one
    ASSERT_EQ(errors.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(errors[i].find(std::string("no name for the language ") + skipped[i] + ";"),
                  std::string::npos)
            << errors[i];
}

TEST_F(Startup, PresentLanguageListOfTheProductKeyByDefault) {
    const std::string product = "%QZRoot%\\Quazelle\\Quazo Configuration\\General\\Language Settings";
    createMachineKey(product + "\\zz");
    createMachineKey(product + "\\caf\xE9");
    createMachineKey(product + "\\aa");
    CaptureSink sink;
    qz_utf8string key;
    // The key is input and output: passed in blank, it comes back as the product's key. The names
    // keep the order in which the keys were created, zz before aa, and the single byte E9 becomes
    // UTF-8.
    const std::vector<qz_utf8string> names = m_info.GetPresentLanguageList(key);
    EXPECT_EQ(key.str(), product);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].str(), "zz");
    EXPECT_EQ(names[1].str(), "caf\xC3\xA9");
    EXPECT_EQ(names[2].str(), "aa");
    std::vector<std::string> expected = {
        "CQZOriginInfo::GetPresentLanguageList Enter :", "CQZOriginInfo::GetPresentLanguageList 1 :",
        "CQZOriginInfo::GetPresentLanguageList 2 :"};
    // Steps 3, 4 and 5 are traced once per subkey, so three subkeys give 3 + 9 + 1 = 13 traces.
    for (int i = 0; i < 3; ++i) {
        for (const char* n : {"3", "4", "5"})
            expected.push_back(std::string("CQZOriginInfo::GetPresentLanguageList ") + n + " :");
    }
    expected.push_back("CQZOriginInfo::GetPresentLanguageList 6 :");
    EXPECT_EQ(sink.traces(), expected);

    qz_utf8string missing("%QZRoot%\\Nothing\\Here");
    // A key given by the caller is used as it is; when it does not exist, the list is empty and
    // the product key is not tried instead.
    EXPECT_TRUE(m_info.GetPresentLanguageList(missing).empty());
    EXPECT_EQ(missing.str(), "%QZRoot%\\Nothing\\Here");
}

// A file language replacing an indexed one keeps that record's cache when
// the code pages agree, and frees it when they differ.
TEST_F(Startup, MergeTakesOverOrReleasesTheCache) {
    init();
    _Long_Short_Name& french = A::Index(m_info)[qz_utf8string("French")];
    _Long_Short_Name& korean = A::Index(m_info)[qz_utf8string("Korean")];
    // Gives both records a cache by hand, in place of one built by the getters. Create can return
    // null, so if one group is missing, Release drops the other before the test is skipped.
    french.pCharsetGroup = QZCharsetGroup::Create(1252);
    korean.pCharsetGroup = QZCharsetGroup::Create(949);
    if (!french.pCharsetGroup || !korean.pCharsetGroup) {
        m_info.Release();
        GTEST_SKIP() << "charset data libraries missing";
    }
    QZCharsetGroup* frenchGroup = french.pCharsetGroup;

    _Long_Short_Name fileFrench;
    fileFrench.longName = "French";
    fileFrench.shortName = "fr";
    fileFrench.lang = "fr";
    fileFrench.country = "BE";
    fileFrench.codepage = 1252;
    // Both sides have code page 1252, so the group moves to the new record. The status goes from 0
    // to 3, and the locale is rebuilt from lang fr and country BE; French is row 1 of the list,
    // after Japanese.
    A::Merge(m_info, fileFrench);
    EXPECT_EQ(record("French").pCharsetGroup, frenchGroup);
    EXPECT_EQ(record("French").status, 3);
    EXPECT_EQ(A::Present(m_info)[1].locale.str(), "fr_BE");

    _Long_Short_Name fileKorean;
    fileKorean.longName = "Korean";
    fileKorean.shortName = "ko";
    fileKorean.codepage = 1252;
    // Code page 949 becomes 1252, so the old group no longer fits the language and is released;
    // status 1 becomes 4.
    A::Merge(m_info, fileKorean);
    EXPECT_EQ(record("Korean").pCharsetGroup, nullptr) << "freed: the code page changed";
    EXPECT_EQ(record("Korean").status, 4);

    A::Merge(m_info, fileFrench);  // the file names French twice
    EXPECT_EQ(record("French").status, 3) << "still installed";
    m_info.Release();
}

}  // namespace
