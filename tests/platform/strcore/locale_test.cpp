// strcore: collation by locale.
#include "strcore/strcore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const qz_collate* collateOf(const qz_locale& locale) {
    return dynamic_cast<const qz_collate*>(locale.get_facet(qz_collate::id));
}

int collate(const char* localeName, const std::string& a, const std::string& b) {
    qz_locale locale(localeName);
    const qz_collate* c = collateOf(locale);
    if (!c) {
        ADD_FAILURE() << "no collate facet for " << localeName;
        return 0;
    }
    return c->compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

struct CollationCase {
    const char* locale;
    const char* first;  // sorts strictly before
    const char* second;
};

TEST(StrcoreCollation, OrderDependsOnTheLanguage) {
    const CollationCase cases[] = {
        {"sv_SE", "z", "\xC3\xB6"},  // Swedish: ö after z
        {"de_DE", "\xC3\xB6", "z"},  // German: ö with o
        {"de_DE",
         "\xC3\xB6"
         "b",
         "oc"},  //   ... differing only by accent first
        {"sv_SE", "oc",
         "\xC3\xB6"
         "b"},
        {"en_US", "cot\xC3\xA9", "c\xC3\xB4te"},    // accents weighed from the front
        {"fr_CA", "c\xC3\xB4te", "cot\xC3\xA9"},    // Canadian French: from the back
        {"zh_CN", "\xE5\x8C\x97", "\xE4\xB8\x8A"},  // pinyin: bei (北) before shang (上)
        {"zh_TW", "\xE4\xB8\x8A", "\xE5\x8C\x97"},  // strokes: 上 (3) before 北 (5)
        {"ja_JP", "\xE3\x81\x8B", "\xE4\xB8\x80"},  // kana before kanji
        {"ja_JP", "\xE4\xBA\x9C", "\xE4\xB8\x80"},  // JIS order: 亜 before 一
        {"fr_FR", "a", "B"},                        // letters before case
        {"xx_YY", "a", "\xC3\xB6"},                 // no rules of its own: root order
        {"xx_YY", "\xE4\xB8\x80", "\xE4\xBA\x9C"},  //   ... 一 before 亜
        {"de-DE", "\xC3\xB6", "z"},                 // BCP 47 separators
        {"de_DE.UTF-8", "\xC3\xB6", "z"},           // a codeset suffix is ignored
        {"sv_SE@euro", "z", "\xC3\xB6"},            // and so is a modifier
    };
    for (const CollationCase& c : cases) {
        EXPECT_LT(collate(c.locale, c.first, c.second), 0)
            << c.locale << ": " << c.first << " < " << c.second;
        EXPECT_GT(collate(c.locale, c.second, c.first), 0)
            << c.locale << ": " << c.second << " > " << c.first;
    }
}

TEST(StrcoreCollation, RangesAreHalfOpenAndNeedNoTerminator) {
    qz_locale locale("en_US");
    const qz_collate* c = collateOf(locale);
    ASSERT_NE(c, nullptr);
    const char text[] = {'a', 'b', 'c', 'X'};  // no terminator
    const char other[] = "abc";
    EXPECT_EQ(c->compare(text, text + 3, other, other + 3), 0);
    EXPECT_GT(c->compare(text, text + 4, other, other + 3), 0);
    EXPECT_EQ(c->compare(text, text, other + 1, other + 1), 0);  // two empty ranges
    EXPECT_LT(c->compare(text, text, other, other + 1), 0);      // empty sorts first
    EXPECT_EQ(c->compare(text + 2, text, nullptr, nullptr), 0);  // end before begin: empty
    const char broken[] = "a\xFF";
    EXPECT_NE(c->compare(broken, broken + 2, other, other + 1), 0);  // ill-formed input compares
}

TEST(StrcoreCollation, EmptyOrMalformedNamesHaveNoFacet) {
    const char* names[] = {"",
                           "_",
                           "fr_",
                           "_FR",
                           "f",
                           "fr__FR",
                           "fr_FR_",
                           ("fran\xC3\xA7"
                            "ais"),
                           "12_34",
                           "fr FR",
                           "fr_FR.",
                           "fr_FR@",
                           "../../etc",
                           "fr_FRANCE!"};
    for (const char* name : names) {
        EXPECT_FALSE(qz_locale::is_well_formed_name(name)) << name;
        qz_locale locale(name);
        EXPECT_EQ(locale.get_facet(qz_collate::id), nullptr) << name;
        EXPECT_STREQ(locale.name().c_str(), name);
    }
    qz_locale none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.get_facet(qz_collate::id), nullptr);

    qz_locale french("fr_FR");
    EXPECT_NE(french.get_facet(qz_collate::id), nullptr);
    EXPECT_EQ(french.get_facet(french.facet_count()), nullptr);  // past the table
    for (const char* name : {"fr", "zh_Hant_TW", "es_419", "de_DE_1996", "ja_JP.eucJP", "sr_RS@latin"})
        EXPECT_TRUE(qz_locale::is_well_formed_name(name)) << name;
}

}  // namespace
