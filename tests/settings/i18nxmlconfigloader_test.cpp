// The i18n.xml loader on real files: every rule of the format, a broken
// document, and a hostile one.
#include "settings/i18nxmlconfigloader.h"

#include "settings_fixture.h"

namespace {

// Each test writes a document under the fixture's root, loads it and inspects the loader and the
// captured log records. The loader is replaced on each load, but the sink lasts for the whole
// test, so records from several loads add up unless the test clears them.
class XmlLoader : public SettingsEnvironment {
  protected:
    // Loads the given document into m_loader and keeps the records it wrote.
    void load(const std::string& document) {
        writeXml(document);
        load();
    }
    void load() {
        // A new loader starts from its defaults, so what a second load in the same test shows
        // comes from the second document alone.
        m_loader.reset(new I18NXMLConfigLoader(qz_utf8string(root().c_str())));
        m_loader->loadConfig();
    }
    static std::string wrap(const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<i18n>" + body + "</i18n>";
    }

    // Declared before the loader, so it is constructed first and destroyed last and can capture
    // records throughout the loader's life.
    CaptureSink m_sink;
    std::unique_ptr<I18NXMLConfigLoader> m_loader;
};

// The state of a loader that read nothing. The tests for rejected documents use it to show that a
// failure leaves no partial result behind.
void expectDefaults(const I18NXMLConfigLoader& l) {
    EXPECT_TRUE(l.getLanguages().empty());
    EXPECT_TRUE(l.getLocales().empty());
    EXPECT_TRUE(l.getFontFinder().empty());
    EXPECT_TRUE(l.getFontFinder2().empty());
    EXPECT_TRUE(l.getT1().empty());
    EXPECT_TRUE(l.getTTF().empty());
    EXPECT_TRUE(l.getCsLang().empty());
    EXPECT_TRUE(l.getOrigLang().empty());
    EXPECT_TRUE(l.getCibleLang().empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l.m_State[i], 0) << i;
    EXPECT_FALSE(l.m_bSubstituteAllFonts);
}

// The separator is added without looking at the end of the root, so a root that already ends in a
// slash gives two.
TEST_F(XmlLoader, PathIsRootScriptsFileAsGiven) {
    I18NXMLConfigLoader l(qz_utf8string("/opt/q/"));
    EXPECT_EQ(l.getConfigFilePath().str(), "/opt/q//scripts/i18n.xml");
}

// A missing file is a normal case: the check is on all entries, not just errors, so even a warning
// would fail it.
TEST_F(XmlLoader, MissingFileKeepsDefaultsSilently) {
    load();
    expectDefaults(*m_loader);
    EXPECT_TRUE(m_sink.entries().empty());
}

// The type must be exactly win32, and the last such value decides, even when it is empty: sv_SE
// has Swedish first and an empty value after it, and is left out. The os element may stand deeper
// inside the locale, as for ja_JP. Locales without a usable value get no entry at all.
TEST_F(XmlLoader, LocalesTakeTheLastWin32Value) {
    load(wrap(R"(<locales>
      <locale name="fr_FR"><os type="linux" value="x"/><os type="win32" value="French_France"/></locale>
      <locale name="de_DE"><os type="win32" value="first"/><os type="win32" value="German"/></locale>
      <locale name="it_IT"><os type="linux" value="it"/></locale>
      <locale name="es_ES"><os type="win32" value=""/></locale>
      <locale name="pt_PT"><os type="Win32" value="cased"/></locale>
      <locale name="nl_NL"/>
      <locale name="sv_SE"><os type="win32" value="Swedish"/><os type="win32" value=""/></locale>
    </locales>
    <elsewhere><deeper><locale name="ja_JP"><any><os type="win32" value="Japanese"/></any></locale></deeper></elsewhere>)"));
    const QZTextMap expected = {{qz_utf8string("fr_FR"), qz_utf8string("French_France")},
                                {qz_utf8string("de_DE"), qz_utf8string("German")},
                                {qz_utf8string("ja_JP"), qz_utf8string("Japanese")}};
    EXPECT_EQ(m_loader->getLocales(), expected);
}

// A language is dropped when one of its five child elements is missing, as NoSuffix is, but an
// element that is present with an empty value counts, as the suffix of Odd shows. The parts may
// also sit inside another element, like the group in Odd.
TEST_F(XmlLoader, LanguagesNeedAllFiveParts) {
    load(wrap(R"(<unsupported_languages>
      <LongName value="Catalan"><ShortName value="ca"/><LG_iso639A2 value="ca"/><LG_iso3166A2 value="ES"/>
        <LG_LocSuffix value="cat"/><LG_CodePage value="1252"/></LongName>
      <LongName value="NoSuffix"><ShortName value="ns"/><LG_iso639A2 value="ns"/><LG_iso3166A2 value="NS"/>
        <LG_CodePage value="1252"/></LongName>
      <LongName value="Odd"><group><ShortName value="od"/><ShortName value="second"/></group>
        <LG_iso639A2 value="od"/><LG_iso3166A2 value="OD"/><LG_LocSuffix value=""/><LG_CodePage value="cp1250"/></LongName>
      <LongName value="Spaced"><ShortName value="sp"/><LG_iso639A2 value="sp"/><LG_iso3166A2 value="SP"/>
        <LG_LocSuffix value="s"/><LG_CodePage value="  -874x"/></LongName>
    </unsupported_languages>)"));
    const std::vector<_Long_Short_Name> langs = m_loader->getLanguages();
    // Three of the four entries remain; the assertion also guards the indexing below.
    ASSERT_EQ(langs.size(), 3u);
    EXPECT_EQ(langs[0].longName.str(), "Catalan");
    EXPECT_EQ(langs[0].shortName.str(), "ca");
    EXPECT_EQ(langs[0].lang.str(), "ca");
    EXPECT_EQ(langs[0].country.str(), "ES");
    EXPECT_EQ(langs[0].qz.str(), "cat");
    EXPECT_EQ(langs[0].codepage, 1252);
    // The document has no source for these fields, so the loader leaves them empty.
    EXPECT_TRUE(langs[0].locale.empty());
    EXPECT_TRUE(langs[0].forsetlocale.empty());
    EXPECT_TRUE(langs[0].lcid.empty());
    EXPECT_EQ(langs[0].status, 0);
    EXPECT_EQ(langs[0].pCharsetGroup, nullptr);
    EXPECT_EQ(langs[1].longName.str(), "Odd");
    EXPECT_EQ(langs[1].shortName.str(), "od");  // only the first ShortName counts
    EXPECT_EQ(langs[1].codepage, 0);            // not a number
    // Leading blanks are skipped, the sign is kept and reading stops at the x.
    EXPECT_EQ(langs[2].codepage, -874);         // read like atoi
}

// A State is known by its position, and only the first four count: the fifth is enabled, yet
// neither its value nor its names are taken. Any non-zero number enables an entry, and text that
// is not a number reads as 0.
TEST_F(XmlLoader, StatesSetSwitchesAndEnabledOnesNameLanguages) {
    load(wrap(R"(<activate_languages>
      <State value="0" cs_lang="Ignored" orig_lang="Ignored" cible_lang="Ignored"/>
      <State value="1" cs_lang="Japanese" orig_lang="English" cible_lang="French"/>
      <State value="7" cs_lang="" orig_lang="German" cible_lang=""/>
      <State value="yes" cs_lang="NotANumber"/>
      <State value="1" cs_lang="Fifth" orig_lang="Fifth" cible_lang="Fifth"/>
    </activate_languages>)"));
    EXPECT_EQ(m_loader->m_State[0], 0);
    EXPECT_EQ(m_loader->m_State[1], 1);
    EXPECT_EQ(m_loader->m_State[2], 7);
    EXPECT_EQ(m_loader->m_State[3], 0);
    // Among enabled entries the last non-empty name wins, separately for each attribute. The third
    // entry replaces English with German, but its empty cs_lang and cible_lang leave Japanese and
    // French from the second.
    EXPECT_EQ(m_loader->getCsLang().str(), "Japanese");
    EXPECT_EQ(m_loader->getOrigLang().str(), "German");
    EXPECT_EQ(m_loader->getCibleLang().str(), "French");
}

// Sections of the same name are merged into one map wherever they stand. A repeated key takes the
// later value, and a font without a key is stored under the empty key instead of being skipped.
TEST_F(XmlLoader, FontFindersAreReadWhereverTheyStand) {
    load(wrap(R"(<FontFinder><font key="MS Mincho" value="IPAMincho"/><font key="MS Mincho" value="Later"/>
        <font value="no key"/></FontFinder>
      <a><b><FontFinder><font key="SimSun" value="AR PL"/></FontFinder></b></a>
      <FontFinder2><font key="Arial" value="Liberation Sans"/></FontFinder2>)"));
    const QZTextMap cjk = {{qz_utf8string("MS Mincho"), qz_utf8string("Later")},
                           {qz_utf8string(""), qz_utf8string("no key")},
                           {qz_utf8string("SimSun"), qz_utf8string("AR PL")}};
    const QZTextMap other = {{qz_utf8string("Arial"), qz_utf8string("Liberation Sans")}};
    EXPECT_EQ(m_loader->getFontFinder(), cjk);
    EXPECT_EQ(m_loader->getFontFinder2(), other);
}

struct FontRow {
    const char* name;
    short style;
    const char* filename;
};

// Compares in order, because the records are expected in document order. The size assertion
// returns from this helper before a shorter list could be indexed past its end.
void expectFonts(const std::vector<_FontConversion>& got, const std::vector<FontRow>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name.str(), want[i].name) << i;
        EXPECT_EQ(got[i].style, want[i].style) << i;
        EXPECT_EQ(got[i].filename.str(), want[i].filename) << i;
    }
}

// Only the exact types win32 and all are taken, and each Attributs element in them gives one
// record. Font B has no os element and ends the T1 section, so C is not read, but the TTF section
// is still read afterwards.
TEST_F(XmlLoader, FontSectionsFollowOsTypesAndStopAtAFontWithoutOs) {
    load(wrap(R"(<font_aliasing>
      <T1>
        <font name="A">
          <os type="win32"><Attributs style="0" filename="a0.pfb" encoding="e" aliaspsname="A-0"/>
                           <Attributs style="70000" filename="a1.pfb" encoding="e" aliaspsname="A-1"/></os>
          <os type="Win32"><Attributs style="9" filename="cased.pfb"/></os>
          <os type="ALL"><Attributs style="9" filename="cased.pfb"/></os>
          <os type="linux"><Attributs style="9" filename="linux.pfb"/></os>
          <os type="all"><Attributs style="-2" filename="all.pfb"/></os>
        </font>
        <font name="B"/>
        <font name="C"><os type="all"><Attributs style="1" filename="c.pfb"/></os></font>
      </T1>
      <TTF>
        <font name="substituteallfonts"><os type="win32"/></font>
        <font name="Arial"><os type="all"><Attributs style=" 3xyz" filename="arial.ttf" encoding="cp1252" aliaspsname="ArialMT"/></os></font>
      </TTF>
    </font_aliasing>)"));
    // The style is narrowed to a short: 70000 - 65536 = 4464. Negative values such as -2 pass
    // unchanged.
    expectFonts(m_loader->getT1(), {{"A", 0, "a0.pfb"}, {"A", 4464, "a1.pfb"}, {"A", -2, "all.pfb"}});
    const std::vector<_FontConversion> t1 = m_loader->getT1();
    EXPECT_EQ(t1[0].encoding.str(), "e");
    EXPECT_EQ(t1[1].aliaspsname.str(), "A-1");
    // The substituteallfonts entry has an os element, so it does not end the section, but without
    // an Attributs element it adds no record either.
    expectFonts(m_loader->getTTF(), {{"Arial", 3, "arial.ttf"}});
    EXPECT_EQ(m_loader->getTTF()[0].aliaspsname.str(), "ArialMT");
    EXPECT_FALSE(m_loader->m_bSubstituteAllFonts);  // the entry gave no record
}

// The switch needs the exact lower-case name, in TTF and with at least one record. The first
// document misses on both counts: the right name stands under T1, and the one under TTF is cased
// differently.
TEST_F(XmlLoader, SubstituteAllFontsNeedsARecordUnderTTF) {
    load(wrap(
        R"(<T1><font name="substituteallfonts"><os type="all"><Attributs style="1" filename="t1"/></os></font></T1>
      <TTF><font name="SubstituteAllFonts"><os type="all"><Attributs style="1" filename="cased"/></os></font></TTF>)"));
    EXPECT_FALSE(m_loader->m_bSubstituteAllFonts);
    load(wrap(
        R"(<TTF><font name="substituteallfonts"><os type="all"><Attributs style="2" filename="x.ttf"/></os></font></TTF>)"));
    EXPECT_TRUE(m_loader->m_bSubstituteAllFonts);
    // The entry that sets the switch also stays in the list as an ordinary font record.
    expectFonts(m_loader->getTTF(), {{"substituteallfonts", 2, "x.ttf"}});
}

// The byte E7 is U+00E7 in ISO-8859-1 and comes out as C3 A7. Character references do not depend
// on the file's encoding, so U+4E2D and U+1F600 arrive as three and four bytes of UTF-8.
TEST_F(XmlLoader, AttributeTextBecomesUtf8WhateverTheFileEncoding) {
    load(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><locale name=\"fr_FR\"><os type=\"win32\" "
        "value=\"Fran\xE7"
        "ais\"/></locale><FontFinder><font key=\"\xE6\" value=\"&#x4E2D;&#x1F600;\"/></FontFinder></r>");
    EXPECT_EQ(m_loader->getLocales()[qz_utf8string("fr_FR")].str(),
              "Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(m_loader->getFontFinder()[qz_utf8string("\xC3\xA6")].str(), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST_F(XmlLoader, DocumentThatIsNotWellFormedIsRejectedWithOneErrorRecord) {
    // The FontFinder before the break is complete, so a loader that kept what it had read up to
    // the error would fail the check for defaults.
    load(wrap(R"(<FontFinder><font key="k" value="v"/></FontFinder><activate_languages><State value="1">)"));
    expectDefaults(*m_loader);
    const std::vector<std::string> errors = m_sink.errors();
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(errors[0].rfind("loadConfig : ", 0), 0u) << errors[0];
    EXPECT_EQ(m_sink.entries()[0].file, "ki18noriginInfo");
}

// The DOM builder throws its own exception for a version it does not know.
TEST_F(XmlLoader, UnknownXmlVersionIsAnErrorRecord) {
    load("<?xml version=\"1.0Q\"?>\n<i18n><States><State enable=\"1\" cs_lang=\"ja\"/></States></i18n>");
    // The exception has to be caught inside loadConfig; if it came out of load(), the test would
    // fail before reaching these checks.
    expectDefaults(*m_loader);
    EXPECT_EQ(m_sink.errors().size(), 1u);
}

TEST_F(XmlLoader, UnreadableFileIsAnErrorRecord) {
    // The path exists but cannot be read as a file. This must be told apart from a missing file,
    // which logs nothing.
    std::filesystem::create_directories(dir() / "root" / "scripts" / "i18n.xml");  // a directory
    load();
    expectDefaults(*m_loader);
    const std::vector<std::string> errors = m_sink.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("loadConfig : ", 0), 0u) << errors[0];
}

TEST_F(XmlLoader, ExternalEntitiesAndDtdAreNotLoaded) {
    // The entity's target really exists beside the document, so if it were loaded the xx_XX locale
    // would show up below.
    writeFile(dir() / "root" / "scripts" / "secret.xml",
              "<locale name=\"xx_XX\"><os type=\"win32\" value=\"leaked\"/></locale>");
    writeFile(dir() / "root" / "scripts" / "grammar.dtd", "<!ENTITY fromdtd \"dtd-text\">");
    load(
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE i18n SYSTEM \"grammar.dtd\" [\n"
        "  <!ENTITY secret SYSTEM \"secret.xml\">\n"
        "  <!ENTITY file SYSTEM \"file:///etc/passwd\">\n"
        "]>\n"
        "<i18n>&secret;<locale name=\"fr_FR\"><os type=\"win32\" value=\"French\"/>&file;</locale></i18n>");
    // In element content an external reference is passed over without an error, and the locale
    // around it is kept.
    EXPECT_TRUE(m_sink.errors().empty()) << m_sink.errors()[0];
    const QZTextMap locales = m_loader->getLocales();
    EXPECT_EQ(locales.count(qz_utf8string("xx_XX")), 0u);
    ASSERT_EQ(locales.size(), 1u) << "the rest of the file is read";
}

// XML forbids references to external entities in attribute values, so here the whole document is
// rejected, unlike the same reference in element content.
TEST_F(XmlLoader, ExternalEntityInAnAttributeIsRejected) {
    load(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE i18n [<!ENTITY file SYSTEM \"file:///etc/passwd\">]>\n"
        "<i18n><locale name=\"fr_FR\"><os type=\"win32\" value=\"&file;\"/></locale></i18n>");
    expectDefaults(*m_loader);
    EXPECT_EQ(m_sink.errors().size(), 1u);
}

TEST_F(XmlLoader, EntityExpansionIsBounded) {
    // Each level refers ten times to the one below: 10^9 expansions unbounded.
    std::string doctype = "<!DOCTYPE i18n [\n<!ENTITY a0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        std::string refs;
        for (int k = 0; k < 10; ++k) refs += "&a" + std::to_string(i - 1) + ";";
        doctype += "<!ENTITY a" + std::to_string(i) + " \"" + refs + "\">\n";
    }
    doctype += "]>\n";
    // The body holds a single reference, to a9; the growth lies entirely in the nested
    // declarations, so a limit on references in the body alone would not catch it.
    load("<?xml version=\"1.0\"?>\n" + doctype +
         "<i18n><FontFinder><font key=\"k\" value=\"&a9;\"/></FontFinder></i18n>");
    expectDefaults(*m_loader);
    EXPECT_EQ(m_sink.errors().size(), 1u);
}

// Expansions are bounded by what they insert: the references times the
// longest entity text may reach 1 MiB, or the file's own size.
TEST_F(XmlLoader, EntityExpansionIsBoundedBySize) {
    struct Case {
        std::size_t entity;
        int references;
        bool accepted;
    };
    // The limit of 1 MiB is 1048576 bytes: ten references of 102400 make 1024000 and pass, eleven
    // make 1126400 and fail. The 3 MiB entity passes once because the file that declares it is
    // itself larger than that, and fails twice. 900 references of 16 bytes make only 14400, so
    // their number alone does not matter.
    const Case cases[] = {
        {100 << 10, 10, true},                    // 1000 KiB
        {100 << 10, 11, false},                   // 1100 KiB
        {10 << 10, 0, true},                      // declared, not used
        {3 << 20, 1, true},                       // as much as the file itself
        {3 << 20, 2, false},    {16, 900, true},  // many short ones
    };
    for (const Case& c : cases) {
        std::string refs;
        for (int i = 0; i < c.references; ++i) refs += "&big;";
        // The closing &amp; adds one character to the value, hence the + 1 in the size check. It
        // must not count as a reference to the bound: in the first row it would be the eleventh
        // and the document would be refused.
        load("<?xml version=\"1.0\"?>\n<!DOCTYPE i18n [<!ENTITY big \"" + std::string(c.entity, 'x') +
             "\">]>\n"
             "<i18n><FontFinder><font key=\"k\" value=\"" +
             refs + "&amp;\"/></FontFinder></i18n>");
        const std::string what = std::to_string(c.entity) + " x " + std::to_string(c.references);
        if (c.accepted) {
            EXPECT_TRUE(m_sink.errors().empty()) << what;
            EXPECT_EQ(m_loader->getFontFinder()[qz_utf8string("k")].str().size(), c.entity * c.references + 1)
                << what;
        } else {
            expectDefaults(*m_loader);
            ASSERT_EQ(m_sink.errors().size(), 1u) << what;
            // The message tells this refusal apart from an ordinary parse error, which would also
            // leave the defaults and one record.
            EXPECT_NE(m_sink.errors()[0].find("entity expansions"), std::string::npos) << m_sink.errors()[0];
        }
        // The sink is shared by all rows; without this, the next row would count the error of the
        // one before.
        m_sink.clear();
    }
}

// Entities are expanded both in the key and in the value, so the lookup uses the expanded name.
TEST_F(XmlLoader, InternalEntitiesWithinTheBoundStillWork) {
    load(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE i18n [<!ENTITY mincho \"MS Mincho\">]>\n"
        "<i18n><FontFinder><font key=\"&mincho;\" value=\"IPA &amp; co\"/></FontFinder></i18n>");
    EXPECT_TRUE(m_sink.errors().empty());
    EXPECT_EQ(m_loader->getFontFinder()[qz_utf8string("MS Mincho")].str(), "IPA & co");
}

}  // namespace
