// i18nSort over gOrgInfo's document and interface locales: different
// collations give different orders, empty ranges, a locale without collation.
// The program uses libi18n.so itself, so that gOrgInfo exists once (a unit
// test program holding the library's objects gets a second copy with the
// first charset data library it loads).
#include <algorithm>
#include <cstring>

#include "i18n/sort.h"

#include "settings/switching_fixture.h"

namespace {

using A = CQZOriginInfoAccess;

// gOrgInfo with Swedish documents and a German interface, returned to its
// empty state afterwards.
class Comparison : public Installation {
  protected:
    void SetUp() override {
        Installation::SetUp();
        user(kLanguageKey, "ShortName", "de");
        user(kDocKey, "LongName", "Swedish");
        gOrgInfo.QZReadCurrLangUI(root().c_str());
        ASSERT_STREQ(gOrgInfo.QZGetLongName(), "Swedish");
        ASSERT_STREQ(gOrgInfo.QZGetLongName_UI(), "German");
    }
    void TearDown() override {
        gOrgInfo.Release();
        gOrgInfo = CQZOriginInfo();
        Installation::TearDown();
    }

    static int doc(const std::string& a, const std::string& b) {
        return i18nSort::CompareStrings(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    }
    static int ui(const std::string& a, const std::string& b) {
        return i18nSort::CompareStringsUI(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    }
    static std::vector<std::string> sorted(std::vector<std::string> words,
                                           int (*compare)(const std::string&, const std::string&)) {
        std::sort(words.begin(), words.end(),
                  [compare](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
        return words;
    }
};

TEST_F(Comparison, DocumentAndInterfaceLanguagesOrderDifferently) {
    // Swedish sorts å, ä, ö after z; German sorts them with a and o.
    const std::vector<std::string> words = {"\xC3\xB6l", "zebra", "Apfel", "\xC3\xA4rm", "ost", "\xC3\xA5r"};
    EXPECT_EQ(sorted(words, doc),
              (std::vector<std::string>{"Apfel", "ost", "zebra", "\xC3\xA5r", "\xC3\xA4rm", "\xC3\xB6l"}));
    EXPECT_EQ(sorted(words, ui),
              (std::vector<std::string>{"Apfel", "\xC3\xA5r", "\xC3\xA4rm", "\xC3\xB6l", "ost", "zebra"}));
    EXPECT_GT(doc("\xC3\xB6l", "zebra"), 0);
    EXPECT_LT(ui("\xC3\xB6l", "zebra"), 0);

    // The same language on both sides: the same answers.
    gOrgInfo.QZSetCurrLangUI("Swedish");
    for (const std::string& a : words) {
        for (const std::string& b : words) EXPECT_EQ(doc(a, b) < 0, ui(a, b) < 0) << a << " " << b;
    }
}

TEST_F(Comparison, RangesAreHalfOpenAndNeedNoTerminator) {
    const char text[] = "abcabd";
    EXPECT_EQ(i18nSort::CompareStrings(text, text, text + 3, text + 3), 0) << "two empty ranges";
    EXPECT_EQ(i18nSort::CompareStrings(text, text, "", ""), 0) << "begin == end is empty whatever is there";
    EXPECT_LT(i18nSort::CompareStrings(text, text, text, text + 1), 0);
    EXPECT_LT(i18nSort::CompareStrings(text, text + 3, text + 3, text + 6), 0) << "abc < abd";
    EXPECT_EQ(i18nSort::CompareStrings(text, text + 2, text + 3, text + 5), 0) << "ab == ab, unterminated";
}

TEST_F(Comparison, FollowsTheDocumentLanguageAfterASwitch) {
    EXPECT_GT(doc("\xC3\xB6l", "zebra"), 0);
    gOrgInfo.QZSetCurrLang("English", nullptr);
    EXPECT_LT(doc("\xC3\xB6l", "zebra"), 0);
}

TEST_F(Comparison, LocaleWithoutCollationThrows) {
    // A document language whose codes make no locale name.
    A::CurrLang(gOrgInfo).locale = "_";
    try {
        doc("a", "b");
        FAIL() << "no exception";
    } catch (const QZException& e) {
        EXPECT_EQ(e.GetCode(), 0x8004112BL);
        EXPECT_EQ(e.GetCode(), QZ_E_NO_COLLATE);
    }
    EXPECT_LT(ui("a", "b"), 0) << "the interface language still collates";

    gOrgInfo.ResetUILanguage();
    EXPECT_THROW(ui("a", "b"), QZException) << "a cleared record has no locale name";
}

}  // namespace
