// The helper facade and the currency signs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/currency.h"
#include "core/registry.h"
#include "core/core_support.h"
#include "i18n/helper.h"

using coretest::RegistryFixture;

namespace {

// Checks the currency sign lookup and the converters that qz_i18n_helper hands out. The currency
// tests read signs through the function below, which copies UTF-16 units up to the terminating
// zero and turns a null result into an empty string, and then walk the whole table. The helper
// tests compare converted strings and watch the transform and charset registries, whose state
// changes as helpers are used and destroyed.
std::u16string sign(const char* locale) {
    const unsigned short* s = getCurrencySign(locale);
    std::u16string out;
    if (s)
        while (*s) out += char16_t(*s++);
    return out;
}

TEST(CurrencySign, KnownAndUnknownKeys) {
    EXPECT_EQ(sign("de_DE"), u"\u20AC");
    EXPECT_EQ(sign("de_CH"), u"SFr.");
    EXPECT_EQ(sign("en_GB"), u"\u00A3");
    EXPECT_EQ(sign("en_US"), u"$");
    EXPECT_EQ(sign("ja_JP"), u"\uFFE5");
    EXPECT_EQ(sign("zh_CN"), u"\uFFE5");
    EXPECT_EQ(sign("ar_AE"), u"\u062F.\u0625.\u200F");
    EXPECT_EQ(sign("kok_IN"), u"\u0930\u0941");
    EXPECT_EQ(sign("zh_TW"), u"NT$");
    // Keys match exactly: a hyphen, swapped case, a trailing space or a bare language finds
    // nothing. The pointer itself is compared here, because sign() would not tell a null result
    // from an empty sign.
    for (const char* unknown : {"de-DE", "DE_de", "", "de_DE ", "de", "zz_ZZ"})
        EXPECT_EQ(getCurrencySign(unknown), nullptr) << unknown;
    EXPECT_EQ(getCurrencySign(nullptr), nullptr);
}

// Every key is found: the table is in the byte order the search needs.
TEST(CurrencySign, EveryKeyIsFound) {
    std::size_t count = 0;
    const qzcurrency::CurrencyEntry* table = qzcurrency::Table(count);
    ASSERT_EQ(count, 117u);
    for (std::size_t i = 0; i < count; ++i) {
        // This compares addresses, not text, so the lookup has to return the table's own sign
        // pointer.
        EXPECT_EQ(getCurrencySign(table[i].key), table[i].sign) << table[i].key;
        if (i) {
            // Strictly less, so a duplicated key fails as well as a misplaced one.
            EXPECT_LT(std::strcmp(table[i - 1].key, table[i].key), 0);
        }
    }
}

class Helper : public RegistryFixture {};

TEST_F(Helper, AccessorsConvertAndAreReused) {
    qz_i18n_helper helper;
    QZPCharTransformer& toUtf8 = helper.qz_2_utf8();
    EXPECT_EQ(&helper.qz_2_utf8(), &toUtf8);
    EXPECT_STREQ(toUtf8("caf\xe9"), "caf\xc3\xa9");
    EXPECT_STREQ(helper.utf8_2_qz()("caf\xc3\xa9"), "caf\xe9");
    // Only the markup is escaped here and the byte 0xE9 stays as it is. The qzhtml_2_html check
    // below is the reverse: the angle brackets pass through and 0x80, the euro sign U+20AC,
    // becomes the reference &#8364;.
    EXPECT_STREQ(helper.qz_2_html()("<\xe9>"), "&lt;\xe9&gt;");
    EXPECT_STREQ(helper.html_2_qz()("&lt;&eacute;"), "<\xe9");
    EXPECT_STREQ(helper.qzhtml_2_html()("<\x80>"), "<&#8364;>");
    EXPECT_STREQ(helper.utf8_2_utf8html()("<\xc3\xa9>"), "&lt;\xc3\xa9&gt;");
    const unsigned short* units = helper.qz_2_ucs2()("\x80");
    EXPECT_EQ(units[0], 0x20AC);
    const unsigned short text[] = {0x20AC, '<', 0};
    EXPECT_STREQ(helper.ucs2_2_qz()(text), "\x80<");
    EXPECT_STREQ(helper.ucs2_2_utf8html()(text), "\xe2\x82\xac&lt;");
    EXPECT_STREQ(helper.uri_encode()("a b"), "a+b");
    EXPECT_STREQ(helper.uri_decode()("a+b"), "a b");
    EXPECT_EQ(&helper.ucs2_2_qz(), &helper.ucs2_2_qz());
    EXPECT_EQ(&helper.uri_encode(), &helper.uri_encode());
}

// Only what is asked for is made: one standard transform for qz_2_utf8.
TEST_F(Helper, MakesOnlyWhatIsAsked) {
    qz_i18n_helper helper;
    // Constructing a helper must not set up the transform registry; the first accessor call does.
    EXPECT_FALSE(qzcore::TransformRegistryState().ready);
    helper.qz_2_utf8();
    helper.qz_2_utf8();
    EXPECT_EQ(qzcore::TransformRegistryState().count, 1);
}

// Destroying a helper that used every accessor gives back what it took: the
// registries are empty again.
TEST_F(Helper, GivesEverythingBack) {
    {
        // The inner scope ends the helper's life before the two last checks, which look at the
        // registries after its destructor has run.
        qz_i18n_helper helper;
        helper.qz_2_utf8();
        helper.utf8_2_qz();
        helper.qz_2_html();
        helper.html_2_qz();
        helper.qzhtml_2_html();
        helper.ucs2_2_qz();
        helper.qz_2_ucs2();
        helper.utf8_2_utf8html();
        helper.ucs2_2_utf8html();
        helper.uri_encode();
        helper.uri_decode();
        EXPECT_EQ(qzcore::TransformRegistryState().count, 5);
        EXPECT_EQ(qzcore::CharsetRegistryState().count, 3 + 2);  // the transforms' and the helper's own
    }
    EXPECT_FALSE(qzcore::TransformRegistryState().ready);
    EXPECT_FALSE(qzcore::CharsetRegistryState().ready);
}

TEST_F(Helper, CodePageHelperUsesItsGroup) {
    qz_i18n_helper helper(932);
    // In code page 932 these four bytes are two characters, U+65E5 and U+672C, which take three
    // bytes each in UTF-8.
    EXPECT_STREQ(helper.qz_2_utf8()("\x93\xfa\x96\x7b"), "\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_STREQ(helper.utf8_2_qz()("\xe6\x97\xa5"), "\x93\xfa");
    EXPECT_FALSE(qzcore::TransformRegistryState().ready);  // the registries are not involved
    EXPECT_FALSE(qzcore::CharsetRegistryState().ready);
}

// No group for the code page: the same as the default helper.
TEST_F(Helper, CodePageWithoutGroupFallsBackToTheSystem) {
    qz_i18n_helper fallback(437);
    qz_i18n_helper standard;
    // Code page 437 itself would read 0x80 and 0xE9 as other characters, so the euro sign and
    // e-acute show that the system's page was used.
    EXPECT_STREQ(fallback.qz_2_utf8()("\x80\xe9"), "\xe2\x82\xac\xc3\xa9");
    EXPECT_STREQ(standard.qz_2_utf8()("\x80\xe9"), "\xe2\x82\xac\xc3\xa9");
    // Two helpers that each asked for the same conversion count as two.
    EXPECT_EQ(qzcore::TransformRegistryState().count, 2);
}

}  // namespace
