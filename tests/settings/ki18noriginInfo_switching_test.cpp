// Switching languages: the setters, QZReadCurrLangUI's paths on real hives
// and i18n.xml files, the language picker, DocCase and the switches.
#include <unistd.h>

#include "langpick/langpick.h"

#include "switching_fixture.h"

namespace {

using A = CQZOriginInfoAccess;

using LanguageSwitching = Installation;

// All four fields are long names of the same type, so swapped values in a braced initializer still
// compile. The order is document, charset, interface, target.
struct Current {
    std::string doc, cs, ui, target;
};

// The names are copied into strings, so a snapshot stays valid while the object goes on changing.
// Charset and target names are read through the access class, the other two through public
// getters.
Current current(CQZOriginInfo& info) {
    return {info.QZGetLongName(), A::CurrLangCS(info).longName.str(), info.QZGetLongName_UI(),
            A::Target(info).longName.str()};
}

// Uses EXPECT rather than ASSERT, so one failure still shows the state of the other three
// languages. Failures are reported at these lines, not at the caller's, so the language is named
// but not the call that led to it.
void expectCurrent(CQZOriginInfo& info, const Current& want) {
    const Current got = current(info);
    EXPECT_EQ(got.doc, want.doc);
    EXPECT_EQ(got.cs, want.cs);
    EXPECT_EQ(got.ui, want.ui);
    EXPECT_EQ(got.target, want.target);
}

// The interface language is configured by short name in the user's hive, the document language by
// long name in the machine's. With no configuration file written here, the charset language comes
// out the same as the interface language.
TEST_F(LanguageSwitching, ReadsTheConfiguredLanguagesAndStoresTheDocumentLanguage) {
    user(kLanguageKey, "ShortName", "fr");
    machine(kDocKey, "LongName", "German");
    CQZOriginInfo info;
    info.QZReadCurrLangUI(root().c_str());
    expectCurrent(info, {"German", "French", "French", "German"});
    EXPECT_STREQ(info.QZGetShortName(), "de");
    EXPECT_EQ(info.QZGetCodePage_UI(), 1252);
    EXPECT_EQ(readUser(kDocKey, "LongName"), "German") << "the target is stored as the user's";
    EXPECT_EQ(readUser(kDocKey, "ShortName"), "de");
    EXPECT_EQ(readUser(kLanguageKey, "ShortName"), "fr") << "an available choice is kept";

    // With a document language set, only the document language is read again
    // (the user's value, else the interface language's name).
    user(kDocKey, "LongName", "Swedish");
    // This change must have no effect: the interface language stays French in the checks below,
    // because a read on an object that already has a document language does not look at it again.
    user(kLanguageKey, "ShortName", "en");
    info.QZReadCurrLangUI(nullptr);
    // Only the first name moves. The target keeps the German of the first read although the
    // document language is now Swedish.
    expectCurrent(info, {"Swedish", "French", "French", "German"});
    user(kDocKey, "LongName", "");
    machine(kDocKey, "LongName", "");
    // With both document names empty the interface language supplies the name. That gives French
    // and not English, since the "en" written above was never taken over.
    info.QZReadCurrLangUI(nullptr);
    EXPECT_STREQ(info.QZGetLongName(), "French");
    info.Release();
}

// "tlh" is not among the available languages, so the machine's "de" decides the interface and
// charset languages. The user's Japanese is dropped with it: the document ends as English, which
// is neither the user's value nor the fallback interface language.
TEST_F(LanguageSwitching, UnavailableInterfaceLanguageFallsBackToTheInstallation) {
    user(kLanguageKey, "ShortName", "tlh");
    user(kDocKey, "LongName", "Japanese");
    machine(kLanguageKey, "ShortName", "de");
    CQZOriginInfo info;
    info.QZReadCurrLangUI(root().c_str());
    EXPECT_EQ(readUser(kLanguageKey, "ShortName"), "") << "the user's choice is emptied";
    expectCurrent(info, {"English", "German", "German", "English"});
    EXPECT_EQ(readUser(kDocKey, "LongName"), "English") << "emptied, then the target stored";
    info.Release();
}

// Starts from the same unusable user values as the fallback test, but here both must still be in
// the hive afterwards, while the object itself ends with English throughout.
TEST_F(LanguageSwitching, ServerModeFallsBackWithoutWritingTheUsersHive) {
    user(kLanguageKey, "ShortName", "tlh");
    user(kDocKey, "LongName", "Japanese");
    user(kDocKey, "ForceLocale", "True");
    CQZOriginInfo info;
    // Has to come before the read, because the read is what falls back, writes the hive and looks
    // at ForceLocale.
    info.SetServerMode(true);
    info.QZReadCurrLangUI(root().c_str());
    expectCurrent(info, {"English", "English", "English", "English"});
    EXPECT_EQ(readUser(kLanguageKey, "ShortName"), "tlh");
    EXPECT_EQ(readUser(kDocKey, "LongName"), "Japanese");
    EXPECT_FALSE(info.IsForceDocLanguage()) << "forcing is not read in server mode";
    info.Release();
}

// Start-up and language choice are separate: the index of languages gets filled even though no
// configured name is there to pick one from it.
TEST_F(LanguageSwitching, NothingConfiguredChangesNoLanguage) {
    machine(kLanguageKey, "ShortName", "");
    machine(kDocKey, "LongName", "");
    CQZOriginInfo info;
    info.QZReadCurrLangUI(root().c_str());
    expectCurrent(info, {"", "", "", ""});
    EXPECT_FALSE(A::Index(info).empty()) << "start-up ran";
    info.Release();
}

TEST_F(LanguageSwitching, ForceLocaleIsExactlyTrueAndNeverReadInServerMode) {
    struct Case {
        const char* value;  // null: no value
        bool serverMode;
        bool forced;
    };
    // The comparison respects case and trailing blanks, so "true" and "True " do not force. The
    // last row pairs the one accepted value with server mode, which must win.
    const Case cases[] = {{"True", false, true},   {"true", false, false},  {"TRUE", false, false},
                          {"True ", false, false}, {nullptr, false, false}, {"True", true, false}};
    for (const Case& c : cases) {
        // A null row writes empty text, which replaces the value the row before left in the hive
        // shared by all rows.
        if (c.value)
            user(kDocKey, "ForceLocale", c.value);
        else
            user(kDocKey, "ForceLocale", "");
        // Each row needs a new object: once a document language is set, a read takes the short
        // path and the row would not go through the full one.
        CQZOriginInfo info;
        info.SetServerMode(c.serverMode);
        info.QZReadCurrLangUI(nullptr);
        EXPECT_EQ(info.IsForceDocLanguage(), c.forced)
            << (c.value ? c.value : "(none)") << " " << c.serverMode;
        info.Release();
    }
}

// The second State is switched on and names a charset language. It overrides only that one: the
// interface stays French from the user's hive, and document and target stay English.
TEST_F(LanguageSwitching, CharsetLanguageAndTargetFromTheConfigurationFile) {
    writeXml(R"(<i18n><activate_languages>
      <State value="0"/><State value="1" cs_lang="Japanese"/><State value="0"/><State value="0"/>
    </activate_languages></i18n>)");
    user(kLanguageKey, "ShortName", "fr");
    CQZOriginInfo info;
    info.QZReadCurrLangUI(root().c_str());
    expectCurrent(info, {"English", "Japanese", "French", "English"});
    // Language and country are checked as well as the name, to show that the whole Japanese record
    // was taken over.
    EXPECT_STREQ(info.QZGetLang_CS(), "ja");
    EXPECT_STREQ(info.QZGetCountry_CS(), "JP");
    info.Release();
}

// Here the third State is switched on, with a source and a target language. After the read,
// ChangeLocale must report true, and cible_lang supplies both the document language and the
// target.
TEST_F(LanguageSwitching, LocaleChangeTakesTheFilesTargetAsDocumentLanguage) {
    writeXml(R"(<i18n><activate_languages>
      <State value="0"/><State value="0"/><State value="1" orig_lang="English" cible_lang="Swedish"/>
      <State value="0"/></activate_languages></i18n>)");
    CQZOriginInfo info;
    info.QZReadCurrLangUI(root().c_str());
    ASSERT_TRUE(info.ChangeLocale());
    expectCurrent(info, {"Swedish", "English", "English", "Swedish"});
    // readUser gives "<missing>" for a value that is not there, as opposed to "" for one that was
    // emptied, so this shows that nothing was written at all.
    EXPECT_EQ(readUser(kDocKey, "LongName"), "<missing>") << "the file's target is not stored";
    info.Release();
}

// A setter first looks for the given name among the known languages, matching long name, locale or
// LCID. Only if that fails does the second argument count: it is the short name under which a
// record can be built from the registry.
TEST_F(LanguageSwitching, SettersFindByAnyNameOrBuildFromTheRegistry) {
    CQZOriginInfo info;
    info.QZReadCurrLangUI(nullptr);
    info.QZSetCurrLang("ja_JP", nullptr);  // by locale
    EXPECT_STREQ(info.QZGetLongName(), "Japanese");
    info.QZSetCurrLang_CS("1049", nullptr);  // by LCID
    EXPECT_STREQ(info.QZGetLang_CS(), "ru");

    // A language the setup offers after start-up is built from its key.
    available("it", "Italian", "it", "IT", "ita", "1252", "1040");
    // The parameter is a non-const char*, hence the cast. Writing through a pointer to a literal
    // is undefined, so the setter must treat this argument as read-only.
    info.QZSetCurrLang("Italian", const_cast<char*>("it"));
    EXPECT_STREQ(info.QZGetLongName(), "Italian");
    EXPECT_STREQ(info.GetLocale(), "it_IT");
    ASSERT_NE(info.FindLanguage("Italian"), nullptr);
    // A language built later is appended to the list, so it is found at the back.
    EXPECT_EQ(info.GetPresentLanguages().back().longName.str(), "Italian");

    CaptureSink sink;
    info.QZSetCurrLangUI("Klingon");
    EXPECT_STREQ(info.QZGetLongName_UI(), "English") << "unknown: unchanged";
    // ASSERT stops the test here if nothing was logged, since the next line indexes the first
    // entry.
    ASSERT_EQ(sink.errors().size(), 1u);
    EXPECT_EQ(sink.errors()[0], "QZSetCurrLangUI Failed");
    info.QZSetCurrLang("Klingon", nullptr);
    EXPECT_STREQ(info.QZGetLongName(), "Italian") << "no short name: nothing to build";

    // A short name the registry lacks is refused: no nameless language.
    const std::size_t rows = info.GetPresentLanguages().size();
    // Emptied so that the count of one below belongs to the next call alone.
    sink.clear();
    info.QZSetCurrLang("Klingon", const_cast<char*>("tlh"));
    EXPECT_STREQ(info.QZGetLongName(), "Italian");
    // 1252 is the code page Italian was registered with above, so the refused call has not
    // replaced part of the current record.
    EXPECT_EQ(info.QZGetCodePage(), 1252);
    EXPECT_EQ(info.GetPresentLanguages().size(), rows);
    EXPECT_EQ(info.FindLanguage(""), nullptr);
    ASSERT_EQ(sink.errors().size(), 1u);
    EXPECT_NE(sink.errors()[0].find("no name for the language tlh"), std::string::npos) << sink.errors()[0];

    qz_utf8string german("German");
    // SetLongName only stores the name; DoQZChangeLang then looks it up and makes it the interface
    // language. The order of the two calls therefore matters.
    info.SetLongName(german);
    info.DoQZChangeLang();
    EXPECT_STREQ(info.QZGetLongName_UI(), "German");
    info.Release();
}

TEST_F(LanguageSwitching, ResetClearsAllThreeAndTheNextReadTakesTheFullPath) {
    CQZOriginInfo info;
    info.QZReadCurrLangUI(nullptr);
    info.ResetUILanguage();
    for (_Long_Short_Name* rec : {&A::CurrLang(info), &A::CurrLangCS(info), &A::CurrLangUI(info)}) {
        EXPECT_TRUE(rec->longName.empty() && rec->shortName.empty() && rec->locale.empty() &&
                    rec->lcid.empty());
        // A reset record holds -1, whereas the code page of an object that was never read is 0.
        EXPECT_EQ(rec->codepage, -1);
        EXPECT_EQ(rec->status, 0);
    }
    user(kLanguageKey, "ShortName", "de");
    // Without the reset, the document language from the first read would send this one down the
    // short path, and the new "de" would be ignored.
    info.QZReadCurrLangUI(nullptr);
    expectCurrent(info, {"English", "German", "German", "English"});
    info.Release();
}

// A picker that answers from the test and remembers what it was asked.
class ScriptedPicker : public LangPicker {
  public:
    // Installs itself at once and keeps the picker it replaces. The answer is held as a bare
    // pointer, so the text must outlive the picker, as literals do.
    explicit ScriptedPicker(const char* answer) : m_answer(answer) {
        m_previous = LangpickFacade::SetPicker(this);
    }
    // Puts the former picker back, so pickers that overlap must be destroyed in reverse order of
    // creation.
    ~ScriptedPicker() override { LangpickFacade::SetPicker(m_previous); }
    ucs2string Pick(const LangpickRequest& request) override {
        ++calls;
        // Building a std::string from a null pointer is undefined, so a null text is recorded as
        // "(null)".
        for (int i = 0; i < 8; ++i) texts.push_back(request.texts[i] ? request.texts[i] : "(null)");
        locale = request.locale;
        context = request.context;
        // Keeps the address, not a copy, which lets a test check that the picker was handed the
        // object's own list.
        languages = request.languages;
        return ucs2string(qz_utf8string(m_answer));
    }

    int calls = 0;
    std::vector<std::string> texts;
    std::string locale;
    void* context = nullptr;
    const std::vector<usl_item>* languages = nullptr;

  private:
    const char* m_answer;
    LangPicker* m_previous;
};

TEST_F(LanguageSwitching, LanguageSelectionAsksThePickerAndTakesItsChoice) {
    CQZOriginInfo info;
    info.QZReadCurrLangUI(nullptr);
    user(kDocKey, "LongName", "German");  // would be read if the registry were asked
    int context = 0;
    {
        // The inner scope ends this picker's installation before the next one is set up.
        ScriptedPicker picker("Swedish");
        info.QZLangSelection("title", "b", nullptr, "d", "e", "f", "g", "h", &context, true);
        EXPECT_EQ(picker.calls, 1);
        EXPECT_EQ(picker.texts, (std::vector<std::string>{"title", "b", "(null)", "d", "e", "f", "g", "h"}));
        EXPECT_EQ(picker.locale, "en_US");
        EXPECT_EQ(picker.context, &context);
        EXPECT_EQ(picker.languages, &info.GetPresentLanguages());
    }
    // The choice changes document and target only; German in the hive would show up here if the
    // registry had been read.
    expectCurrent(info, {"Swedish", "English", "English", "Swedish"});

    {
        // An empty answer means no choice, so the Swedish picked before has to remain. The call
        // count proves that the picker was really asked.
        ScriptedPicker nothing("");
        info.QZLangSelection("title", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             true);
        EXPECT_EQ(nothing.calls, 1);
    }
    expectCurrent(info, {"Swedish", "English", "English", "Swedish"});
    info.Release();
}

// The picker is asked only if there is a title and showing is requested. Variant 0 lacks the
// request, variant 1 the title, and both must end like a plain read.
TEST_F(LanguageSwitching, LanguageSelectionWithoutShowingReadsTheRegistry) {
    ScriptedPicker picker("Swedish");
    for (int variant = 0; variant < 2; ++variant) {
        CQZOriginInfo viaSelection, viaRead;
        if (variant == 0)
            viaSelection.QZLangSelection("title", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, false);
        else
            viaSelection.QZLangSelection(nullptr, "b", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, true);
        viaRead.QZReadCurrLangUI(nullptr);
        const Current a = current(viaSelection), b = current(viaRead);
        // Pins one name to a fixed value, because the comparisons below would also hold if both
        // objects had stayed empty.
        EXPECT_EQ(a.doc, "English");
        EXPECT_EQ(a.doc, b.doc);
        EXPECT_EQ(a.cs, b.cs);
        EXPECT_EQ(a.ui, b.ui);
        EXPECT_EQ(a.target, b.target);
        viaSelection.Release();
        viaRead.Release();
    }
    EXPECT_EQ(picker.calls, 0);
}

TEST_F(LanguageSwitching, DefaultPickerAwayFromATerminalChoosesNothing) {
    // The test is skipped only if input and output are both terminals; redirecting either one is
    // enough to let it run.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        GTEST_SKIP() << "run at a terminal: the default picker would ask";
    CQZOriginInfo info;
    info.QZReadCurrLangUI(nullptr);
    info.QZLangSelection("title", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         true);
    expectCurrent(info, {"English", "English", "English", "English"});
    info.Release();
}

TEST(DocCase, ClassifiesEastAsianConversions) {
    struct Case {
        const char* target;
        const char* source;
        int result;
    };
    // Rows are target, source, result. Into Japanese gives 0, or 5 from Chinese; into Chinese
    // gives 1, or 3 from Japanese; otherwise 2 is from Japanese and 4 from Chinese. Equal codes
    // give -1, but zh_TW from zh_CN gives 1. Korean counts only as the other side, and "jap" or
    // "z" match nothing.
    const Case cases[] = {{"ja", "en", 0},    {"ja", "ko", 0},    {"zh_TW", "zh_CN", 1},  {"zh_CN", "en", 1},
                          {"zh", "ko", 1},    {"en", "ja", 2},    {"ko", "ja", 2},        {"zh_CN", "ja", 3},
                          {"en", "zh_TW", 4}, {"ko", "zh_CN", 4}, {"ja", "zh_CN", 5},     {"ja", "zh_TW", 5},
                          {"ko", "en", -1},   {"ja", "ja", -1},   {"zh_CN", "zh_CN", -1}, {"", "", -1},
                          {"jap", "en", -1},  {"z", "en", -1},    {"en", "", -1}};
    for (const Case& c : cases) {
        CQZOriginInfo info;
        // DocCase works from the two short names, so they are set directly and no language
        // start-up is needed.
        A::Target(info).shortName = c.target;
        A::Source(info).shortName = c.source;
        EXPECT_EQ(info.DocCase(true), c.result) << c.target << " <- " << c.source;
    }
}

TEST(Switches, AccessorsAndSetters) {
    CQZOriginInfo info;
    // With an argument these accessors store it and return the old value; without one they only
    // read.
    EXPECT_FALSE(info.IsForceDocLanguage(true)) << "returns the previous value";
    EXPECT_TRUE(info.IsForceDocLanguage());
    EXPECT_TRUE(info.IsForceDocLanguage(false));
    EXPECT_FALSE(info.IsForceDocLanguage());
    EXPECT_FALSE(info.IsDocToChange(true));
    EXPECT_TRUE(info.IsDocToChange());
    EXPECT_TRUE(info.IsDocToChange(false));

    // Both fields are set to true first, so that a false from ForceDocLanguage cannot simply be
    // the stored flag.
    A::ForceDoc(info) = true;
    A::ChangeLocale(info) = true;
    EXPECT_FALSE(info.ForceDocLanguage()) << "constant";
    info.SetChangeLocale();
    EXPECT_TRUE(info.ChangeLocale());
    // Tried from false as well as from true: a setter that stored either value would pass one of
    // the two checks.
    A::ChangeLocale(info) = false;
    info.SetChangeLocale();
    EXPECT_FALSE(info.ChangeLocale()) << "SetChangeLocale changes nothing";

    CaptureSink sink;
    info.SetServerMode(true);
    info.SetServerMode(false);
    EXPECT_EQ(sink.traces(), (std::vector<std::string>{"SetServerMode:1", "SetServerMode:0"}));
    EXPECT_FALSE(A::ServerMode(info));
    const std::vector<CaptureSink::Entry> records = sink.entries();
    EXPECT_EQ(records[0].file, "ki18noriginInfo");
}

TEST(Switches, RdbmsCharactersDefaultWhenEmpty) {
    // The text holds a single backslash before the hyphen; the second is C++ escaping.
    const char* const kDefault = "a-z A-Z 0-9 \\- _ $";
    CQZOriginInfo info;
    EXPECT_STREQ(info.GetRDBMSAllowedChars(), kDefault);
    info.SetRDBMSAllowedChars(qz_utf8string("a-z"));
    EXPECT_STREQ(info.GetRDBMSAllowedChars(), "a-z");
    info.ResetRDBMSAllowedChars();
    EXPECT_STREQ(info.GetRDBMSAllowedChars(), kDefault);
    // Setting empty text acts like a reset: the default comes back, so an empty set of characters
    // cannot be configured.
    info.SetRDBMSAllowedChars(qz_utf8string(""));
    EXPECT_STREQ(info.GetRDBMSAllowedChars(), kDefault);
}

}  // namespace
