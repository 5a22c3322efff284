// Charsets, transforms, transformers and locales of the current languages:
// one cache per language through the index, the getters' identifiers,
// locales across switches and Release, the run-time locale.
#include <clocale>
#include <cstring>

#include "i18n/transformer.h"

#include "switching_fixture.h"

namespace {

using A = CQZOriginInfoAccess;

// Runs on a started object whose document and interface languages are both English, so two records
// begin by sharing one index entry. The asserts in SetUp guard that premise: if start-up picks
// another language, the test body does not run.
class LanguageCharsets : public Installation {
  protected:
    void SetUp() override {
        Installation::SetUp();
        // The tests compare names and bytes of code pages 1252 and 932, so without their data they
        // are skipped, not failed. GoogleTest still calls TearDown after a skip in SetUp, so
        // Release also has to work on an object that was never started.
        if (!haveCodePage(1252) || !haveCodePage(932))
            GTEST_SKIP() << "charset data libraries for 1252 and 932 missing";
        info.QZReadCurrLangUI(root().c_str());
        ASSERT_STREQ(info.QZGetLongName(), "English");
        ASSERT_STREQ(info.QZGetLongName_UI(), "English");
    }
    void TearDown() override {
        info.Release();
        Installation::TearDown();
    }

    CQZOriginInfo info;
};

TEST_F(LanguageCharsets, OneGroupPerLanguageSharedByEveryRecordOfIt) {
    info.QZSetCurrLang_CS("Japanese", nullptr);
    QZCharset* doc = info.GetCharset(QZCS_CODEPAGE);
    QZCharset* ui = info.GetCharset_UI(QZCS_CODEPAGE);
    QZCharset* cs = info.GetCharset_CS(QZCS_CODEPAGE);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc, ui) << "document and interface are both English";
    EXPECT_STREQ(doc->GetName(), "windows-1252");
    ASSERT_NE(cs, nullptr);
    EXPECT_STREQ(cs->GetName(), "windows-932");

    const _Long_Short_Name& english = A::Index(info)[qz_utf8string("English")];
    EXPECT_NE(english.pCharsetGroup, nullptr) << "the index entry owns the cache";
    // The getters ran on the records, yet the index entry holds the same group: a cache built
    // through one record is stored where the next record of that language finds it.
    EXPECT_EQ(A::CurrLang(info).pCharsetGroup, english.pCharsetGroup);
    EXPECT_EQ(A::CurrLangUI(info).pCharsetGroup, english.pCharsetGroup);
    EXPECT_EQ(english.pLocale, nullptr);
    EXPECT_EQ(A::Index(info)[qz_utf8string("French")].pCharsetGroup, nullptr) << "built on demand only";

    // A switch copies the entry together with its cache.
    info.QZSetCurrLang("Japanese", nullptr);
    // The CS record had already caused the Japanese group to be built, so the document record, now
    // Japanese too, returns that charset object instead of a second one.
    EXPECT_EQ(A::CurrLang(info).pCharsetGroup, A::CurrLangCS(info).pCharsetGroup);
    EXPECT_EQ(info.GetCharset(QZCS_CODEPAGE), cs);
}

// Charset identifiers 0 and 2 and transform identifiers 0 to 2 have an answer; 3, 4, 7 and -1 give
// null. Identifier 1 tells the two getters apart: GetTransform answers it, GetCharset does not.
TEST_F(LanguageCharsets, GettersAnswerTheirIdentifiersOnly) {
    struct Case {
        int id;
        bool charset, transform;
    };
    const Case cases[] = {{0, true, true},   {1, false, true},   {2, true, true},  {3, false, false},
                          {4, false, false}, {-1, false, false}, {7, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(info.GetCharset(static_cast<QZCharsetID>(c.id)) != nullptr, c.charset) << c.id;
        EXPECT_EQ(info.GetCharset_UI(static_cast<QZCharsetID>(c.id)) != nullptr, c.charset) << c.id;
        EXPECT_EQ(info.GetTransform(static_cast<QZTransformID>(c.id)) != nullptr, c.transform) << c.id;
        EXPECT_EQ(info.GetTransform_UI(static_cast<QZTransformID>(c.id)) != nullptr, c.transform) << c.id;
    }
    EXPECT_STREQ(info.GetCharset(QZCS_WEB)->GetName(), "ISO-8859-1");

    QZPCharTransformer* toUtf8 = info.GetTransformer(QZTR_CP_TO_UTF8);
    QZPCharTransformer* fromUtf8 = info.GetTransformer(QZTR_UTF8_TO_CP);
    ASSERT_NE(toUtf8, nullptr);
    ASSERT_NE(fromUtf8, nullptr);
    // é is the single byte E9 in code page 1252 and the pair C3 A9 in UTF-8, so the two calls
    // check both directions on one word.
    EXPECT_STREQ((*toUtf8)("caf\xE9"), "caf\xC3\xA9");
    EXPECT_STREQ((*fromUtf8)("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(info.GetTransformer_UI(QZTR_CP_TO_UTF8), toUtf8);

    // Every other identifier: one UTF-8 to HTML-escaped UTF-8 transformer.
    QZPCharTransformer* html = info.GetTransformer(QZTR_HTML_TO_CP);
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(info.GetTransformer(QZTR_CP_TO_HTML), html);
    EXPECT_EQ(info.GetTransformer(QZTR_CPHTML_TO_WEB), html);
    EXPECT_EQ(info.GetTransformer_UI(static_cast<QZTransformID>(7)), html);
    EXPECT_STREQ((*html)("<\xC3\xA9>"), "&lt;\xC3\xA9&gt;");
    info.QZSetCurrLang("Japanese", nullptr);
    EXPECT_EQ(info.GetTransformer(QZTR_HTML_TO_CP), html) << "shared by every language";
}

TEST_F(LanguageCharsets, LanguageWithoutGroupGivesNullAndKeepsAnEmptyCache) {
    // Martian is not an indexed language; the switch still takes the name, with xx as its short
    // name, so the document record is named but has no charset group behind it.
    info.QZSetCurrLang("Martian", const_cast<char*>("xx"));
    ASSERT_STREQ(info.QZGetLongName(), "Martian");
    EXPECT_EQ(info.GetCharset(QZCS_CODEPAGE), nullptr);
    EXPECT_EQ(info.GetTransform(QZTR_CP_TO_UTF8), nullptr);
    EXPECT_EQ(info.GetTransformer(QZTR_CP_TO_UTF8), nullptr);
    // Even the HTML transformer, which is the same object for different languages, is withheld
    // when the record has no group.
    EXPECT_EQ(info.GetTransformer(QZTR_HTML_TO_CP), nullptr);
    EXPECT_EQ(A::Index(info)[qz_utf8string("Martian")].pCharsetGroup, nullptr);
    EXPECT_NE(info.GetCharset_UI(QZCS_CODEPAGE), nullptr) << "the interface language still has its own";

    // A cleared record has no language to convert for, whatever it held.
    ASSERT_NE(info.GetTransform_UI(QZTR_CP_TO_UTF8), nullptr);
    info.ResetUILanguage();
    EXPECT_EQ(info.GetCharset_UI(QZCS_CODEPAGE), nullptr);
    EXPECT_EQ(info.GetTransformer_UI(QZTR_UTF8_TO_CP), nullptr);
    EXPECT_EQ(info.GetCharset_CS(QZCS_WEB), nullptr);
}

TEST_F(LanguageCharsets, ReleaseEmptiesTheCachesAndStartUpBuildsThemAgain) {
    ASSERT_NE(info.GetCharset(QZCS_CODEPAGE), nullptr);
    info.Release();
    // The index is gone until start-up runs again: nothing stale is handed out.
    EXPECT_EQ(info.GetCharset(QZCS_CODEPAGE), nullptr);
    EXPECT_EQ(info.GetTransformer(QZTR_CP_TO_UTF8), nullptr);
    // Read directly, since the getter's null could also come from the missing index entry: the
    // record's own charset pointer must be cleared too, or it would point into a freed group.
    EXPECT_EQ(A::CurrLang(info).pCodePageCharset, nullptr);
    info.QZReadCurrLangUI(root().c_str());
    QZPCharTransformer* toUtf8 = info.GetTransformer(QZTR_CP_TO_UTF8);
    ASSERT_NE(toUtf8, nullptr);
    EXPECT_STREQ((*toUtf8)("\xE9"), "\xC3\xA9");
}

// A language redefined with another code page (i18n.xml over the registry)
// frees the old cache: the records that shared it must build a new one.
TEST_F(LanguageCharsets, RecordsForgetACacheTheIndexFrees) {
    ASSERT_NE(info.GetCharset_UI(QZCS_CODEPAGE), nullptr);
    _Long_Short_Name target;
    info.LangTarget(target, "English");  // a copy of the entry, cache and all
    ASSERT_EQ(A::Target(info).pCharsetGroup, A::CurrLangUI(info).pCharsetGroup);
    const qz_locale* locale = info.GetQzLocaleUI();
    _Long_Short_Name& english = A::Index(info)[qz_utf8string("English")];
    // The copy carries the entry's cache pointers, and ClearCache drops them so that the 1250
    // record does not keep a 1252 group. TakeOverCache has to run while english still holds the
    // old pointers, before the assignment overwrites them; it frees the old group and clears the
    // records that point to it.
    _Long_Short_Name redefined = english;
    redefined.codepage = 1250;
    redefined.ClearCache();
    A::TakeOverCache(info, redefined, english);
    english = redefined;
    for (_Long_Short_Name* rec : {&A::CurrLang(info), &A::CurrLangUI(info), &A::Target(info)}) {
        EXPECT_EQ(rec->pCharsetGroup, nullptr);
        EXPECT_EQ(rec->pCodePageCharset, nullptr);
        EXPECT_EQ(rec->pToUtf8Transformer, nullptr);
    }
    EXPECT_EQ(info.GetQzLocaleUI(), locale) << "the locale is not part of the charset cache";
    ASSERT_NE(info.GetCharset_UI(QZCS_CODEPAGE), nullptr);
    EXPECT_STREQ(info.GetCharset_UI(QZCS_CODEPAGE)->GetName(), "windows-1250");
}

TEST_F(LanguageCharsets, LocaleMadeOnceAndRebuiltAfterALanguageChange) {
    const qz_locale* english = info.GetQzLocale();
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->name().str(), "en_US");
    EXPECT_EQ(info.GetQzLocale(), english);
    EXPECT_EQ(info.GetQzLocaleUI(), english) << "one locale per locale name";

    info.QZSetCurrLang("Swedish", nullptr);
    const qz_locale* swedish = info.GetQzLocale();
    ASSERT_NE(swedish, nullptr);
    EXPECT_NE(swedish, english);
    EXPECT_EQ(swedish->name().str(), "sv_SE");
    EXPECT_EQ(info.GetQzLocaleUI(), english);

    // What a caller holds stays valid across switches and Release.
    info.Release();
    // These calls go through pointers obtained before Release, so the locale objects must outlive
    // it. After the new start-up the same English pointer is expected again.
    EXPECT_EQ(english->name().str(), "en_US");
    EXPECT_NE(swedish->get_facet(qz_collate::id), nullptr);
    info.QZReadCurrLangUI(root().c_str());
    info.QZSetCurrLang("English", nullptr);
    EXPECT_EQ(info.GetQzLocale(), english);
}

TEST_F(LanguageCharsets, SetLocaleHandsBackTheRecordsNameWhetherAcceptedOrNot) {
    // With a null name setlocale only asks. The answer is copied because later calls may overwrite
    // the returned buffer, and it is needed at the end to restore the process-wide locale.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    A::CurrLangUI(info).forsetlocale = "C.UTF-8";
    A::CurrLang(info).forsetlocale = "xx_NOWHERE.bogus";
    qz_utf8string name("ignored");
    // The flag picks the record: true takes the interface language's forsetlocale, false the
    // document's. The name parameter is output only, so its former text is lost.
    info.SetLocale(name, true);
    EXPECT_EQ(name.str(), "C.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");

    info.SetLocale(name, false);
    EXPECT_EQ(name.str(), "xx_NOWHERE.bogus");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8") << "an unknown name leaves the locale";
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
