// The settings object's life: construction, accessors, copying, Release.
#include "i18n/group.h"
#include "i18n/helper.h"

#include "settings_fixture.h"

namespace {

using A = CQZOriginInfoAccess;

// Looks at the global object itself, so it holds only while nothing else in the same process has
// filled that object.
TEST(OriginInfo, GlobalStartsEmpty) {
    // The getters share one signature, which lets a single loop check them through member
    // pointers. A new text getter is covered only once it is added here.
    const char* (CQZOriginInfo::*const texts[])() const = {&CQZOriginInfo::QZGetShortName,
                                                           &CQZOriginInfo::QZGetLongName,
                                                           &CQZOriginInfo::QZGetLang,
                                                           &CQZOriginInfo::QZGetCountry,
                                                           &CQZOriginInfo::QZGetQz,
                                                           &CQZOriginInfo::GetLocale,
                                                           &CQZOriginInfo::GetLocale4SetLocale,
                                                           &CQZOriginInfo::QZGetCurrentLanguage,
                                                           &CQZOriginInfo::QZGetLang_CS,
                                                           &CQZOriginInfo::QZGetCountry_CS,
                                                           &CQZOriginInfo::QZGetShortName_UI,
                                                           &CQZOriginInfo::QZGetLongName_UI,
                                                           &CQZOriginInfo::QZGetLang_UI,
                                                           &CQZOriginInfo::QZGetCountry_UI,
                                                           &CQZOriginInfo::QZGetQz_UI,
                                                           &CQZOriginInfo::GetLocale_UI,
                                                           &CQZOriginInfo::GetLocale4SetLocale_UI,
                                                           &CQZOriginInfo::QZGetCurrentLanguageUI,
                                                           &CQZOriginInfo::QZGetCurrentCountryUI};
    for (auto text : texts) {
        // Callers may use the result as a C string without a null check, even before any language
        // is read.
        ASSERT_NE((gOrgInfo.*text)(), nullptr);
        EXPECT_STREQ((gOrgInfo.*text)(), "");
    }
    EXPECT_EQ(gOrgInfo.QZGetCodePage(), 0);
    EXPECT_EQ(gOrgInfo.QZGetCodePage_UI(), 0);
    EXPECT_FALSE(gOrgInfo.GetOrgDBCS());
    EXPECT_FALSE(gOrgInfo.NeedTranscod());
    EXPECT_FALSE(gOrgInfo.GetOlbQZString());
    EXPECT_FALSE(gOrgInfo.getSubstituteAllFonts());
    // Start-up has not run yet: the flag still asks for it and the index is empty. The first read
    // of the languages does that work.
    EXPECT_TRUE(A::NeedInit(gOrgInfo));
    EXPECT_TRUE(A::Index(gOrgInfo).empty());
}

// The three records get different values, such as code page 950 against 1252 and country TW, FR or
// JP, so a getter that reads the wrong record is caught.
TEST(OriginInfo, AccessorsReadTheirRecords) {
    CQZOriginInfo o;
    _Long_Short_Name& doc = A::CurrLang(o);
    doc.shortName = "zh_TW";
    doc.longName = "Chinese (Traditional)";
    doc.lang = "zh";
    doc.country = "TW";
    doc.qz = "cht";
    doc.locale = "zh_TW";
    doc.forsetlocale = "Chinese_Taiwan";
    doc.codepage = 950;
    _Long_Short_Name& ui = A::CurrLangUI(o);
    ui.shortName = "fr";
    ui.longName = "French";
    ui.country = "FR";
    ui.codepage = 1252;
    A::CurrLangCS(o).lang = "ja";
    A::CurrLangCS(o).country = "JP";

    EXPECT_STREQ(o.QZGetShortName(), "zh_TW");
    // Two getters for one value: the current language is the short name of the record, for the
    // document and for the interface alike.
    EXPECT_STREQ(o.QZGetCurrentLanguage(), o.QZGetShortName());
    EXPECT_STREQ(o.QZGetLongName(), "Chinese (Traditional)");
    EXPECT_STREQ(o.QZGetQz(), "cht");
    EXPECT_STREQ(o.GetLocale4SetLocale(), "Chinese_Taiwan");
    EXPECT_EQ(o.QZGetCodePage(), 950);
    EXPECT_STREQ(o.QZGetLang_CS(), "ja");
    EXPECT_STREQ(o.QZGetCountry_CS(), "JP");
    EXPECT_STREQ(o.QZGetCurrentLanguageUI(), "fr");
    EXPECT_STREQ(o.QZGetCurrentLanguageUI(), o.QZGetShortName_UI());
    EXPECT_STREQ(o.QZGetCurrentCountryUI(), o.QZGetCountry_UI());
    EXPECT_EQ(o.QZGetCodePage_UI(), 1252);
}

TEST(OriginInfo, SettersStoreOnlyTheirValue) {
    CQZOriginInfo o;
    o.SetOrgDBCS(true);
    o.SetTranscod(true);
    o.SetOlbQZString(true);
    EXPECT_TRUE(o.GetOrgDBCS());
    EXPECT_TRUE(o.NeedTranscod());
    EXPECT_TRUE(o.GetOlbQZString());
    qz_utf8string unknown("Klingon");
    o.SetLongName(unknown);
    // The setter must have copied the text, since a later change to the caller's string may not
    // reach the object. An unknown name is stored too; no lookup happens at this point.
    unknown = "changed afterwards";
    EXPECT_EQ(A::LongName(o).str(), "Klingon");
    o.SetTranscod(false);
    EXPECT_FALSE(o.NeedTranscod());
    EXPECT_TRUE(o.GetOrgDBCS());
}

// A language record with a real cache, as the per-language charsets build it.
bool buildCache(_Long_Short_Name& rec) {
    // Returns false when no charset group exists for the code page, and callers then skip their
    // test. The pointers are raw, so each copy of the record refers to the same cache.
    A::BuildCache(rec);
    if (!rec.pCharsetGroup) return false;
    // The locale is allocated only after the group is known to exist. It is the same for any code
    // page, because the tests only need an object for Release to free.
    rec.pLocale = new qz_locale("fr_FR");
    return true;
}

TEST(OriginInfo, ReleaseFreesTheIndexCachesAndKeepsTheCurrentTexts) {
    CQZOriginInfo o;
    _Long_Short_Name french;
    french.longName = "French";
    french.shortName = "fr";
    french.codepage = 1252;
    if (!buildCache(french)) GTEST_SKIP() << "no charset group for 1252 (data library missing)";
    A::Index(o)[french.longName] = french;
    // A second entry without caches, so Release also has to cope with records that have nothing to
    // free.
    _Long_Short_Name plain;
    plain.longName = "Plain";
    A::Index(o)[plain.longName] = plain;
    // The index entry and the three current records now share one set of pointers. Release must
    // free the set once and clear the pointers in the current records, while their texts stay.
    A::CurrLang(o) = french;
    A::CurrLangUI(o) = french;
    A::CurrLangCS(o) = french;
    A::Present(o).push_back(usl_item(french.longName, qz_utf8string("fr_FR"), 0));
    A::T1(o).push_back(_FontConversion());
    A::FontFinder(o)[qz_utf8string("k")] = qz_utf8string("v");
    // Ownership passes to the object: the test never deletes the helper, and Release leaves a null
    // pointer in its place.
    qz_i18n_helper* helper = new qz_i18n_helper(1252);
    A::Helper(o) = helper;
    CQZOriginInfo copy(o);
    EXPECT_EQ(A::Helper(copy), helper);

    // Created only now, so the single record expected below is the one Release writes.
    CaptureSink sink;
    o.Release();
    EXPECT_EQ(A::CurrLang(o).pCharsetGroup, nullptr);
    EXPECT_EQ(A::CurrLangUI(o).pCharsetGroup, nullptr);
    EXPECT_EQ(A::CurrLangCS(o).pCharsetGroup, nullptr);
    EXPECT_STREQ(o.QZGetLongName(), "French");
    EXPECT_STREQ(o.QZGetShortName_UI(), "fr");
    EXPECT_TRUE(A::Index(o).empty());
    EXPECT_TRUE(A::Present(o).empty());
    EXPECT_TRUE(A::T1(o).empty());
    EXPECT_EQ(A::FontFinder(o).size(), 1u) << "font finder tables survive Release";
    EXPECT_EQ(A::Helper(o), nullptr);
    EXPECT_TRUE(A::NeedInit(o));
    // The copy still points at what was freed: it is not to be used.
    EXPECT_EQ(A::CurrLang(copy).pCharsetGroup, french.pCharsetGroup);
    // Only pointer values are compared; what they point to is already freed. The copy goes out of
    // scope without Release, which would free the same caches a second time.
    EXPECT_EQ(A::Index(copy)["French"].pCharsetGroup, french.pCharsetGroup);

    const std::vector<CaptureSink::Entry> records = sink.entries();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].timed);
    EXPECT_EQ(records[0].function, "CQZOriginInfo::Release ()");

    // This works only because the first call emptied the index and cleared the helper.
    o.Release();  // nothing left to free
    EXPECT_TRUE(A::NeedInit(o));
    EXPECT_TRUE(A::Index(o).empty());
}

// Copying duplicates the maps and texts but not what the records point to. Of objects related by
// copying, only one may therefore be released.
TEST(OriginInfo, CopiesShareCachesAndHelper) {
    CQZOriginInfo o;
    _Long_Short_Name rec;
    rec.longName = "Greek";
    rec.codepage = 1253;
    if (!buildCache(rec)) GTEST_SKIP() << "no charset group for 1253";
    A::Index(o)[rec.longName] = rec;
    A::CurrLang(o) = rec;
    A::Helper(o) = new qz_i18n_helper();
    A::SetLocaleNames(o)[qz_utf8string("el_GR")] = qz_utf8string("Greek_Greece");

    CQZOriginInfo assigned;
    // Default construction followed by assignment exercises operator=, where the Release test uses
    // the copy constructor.
    assigned = o;
    EXPECT_EQ(A::Helper(assigned), A::Helper(o));
    EXPECT_EQ(A::Index(assigned)[rec.longName].pCharsetGroup, rec.pCharsetGroup);
    EXPECT_EQ(A::CurrLang(assigned).pToUtf8Transformer, rec.pToUtf8Transformer);
    EXPECT_EQ(A::SetLocaleNames(assigned).size(), 1u);
    o.Release();  // frees what both refer to, once
}

}  // namespace
