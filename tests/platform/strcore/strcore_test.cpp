// strcore: UTF-8/UTF-16 conversion, the string types and collation by locale.
#include "strcore/strcore.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unicode/ustring.h>
#include <wchar.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Checks the conversions between UTF-8 and UTF-16, the two string types and the comparison of text
// by locale. Conversion tests go through toUtf16 and toUtf8, which pass explicit lengths so that
// embedded zeros survive, and the decoder is also held against ICU as an independent answer. The
// string tests cover construction, assignment, terminal width and exact comparison. Collation
// tests build a qz_locale from a name, fetch its collate facet by id and compare byte ranges; the
// locale object stays in scope for as long as its facet is used.
std::u16string toUtf16(const std::string& bytes) {
    return ucs2string(qz_utf8string(bytes.data(), bytes.size())).str();
}

// Invalid units do not stop the conversion: an unpaired surrogate comes back as the three bytes of
// U+FFFD, which the table for this direction relies on.
std::string toUtf8(const std::u16string& units) {
    return qz_utf8string(ucs2string(units.data(), units.size())).str();
}

// ICU's decoder substitutes maximal ill-formed subparts the same way.
std::u16string icuUtf16(const std::string& bytes) {
    // One UTF-16 unit per input byte is enough: four bytes give at most two units, and a bad byte
    // gives one U+FFFD. The extra unit leaves room for ICU's terminator and keeps &out[0] valid
    // when the input is empty.
    std::u16string out(bytes.size() + 1, u'\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(&out[0]), static_cast<int32_t>(out.size()), &n, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    // A gtest ASSERT needs a function returning void, so this one uses EXPECT and still returns a
    // value after a failure.
    EXPECT_TRUE(U_SUCCESS(status));
    // Cuts the buffer to the n units ICU wrote; without this the spare zero units would make every
    // comparison fail.
    out.resize(static_cast<size_t>(n));
    return out;
}

struct Utf8Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

TEST(StrcoreConversion, Utf8ToUtf16Table) {
    // One replacement character. The number of R in an expected value is the point of the
    // ill-formed rows: E0 must be followed by A0 to BF, so in E0 80 AF the lead fails alone and
    // both continuations are stray, giving three. E2 82 is a valid beginning that merely stops, so
    // it gives one.
    const std::u16string R(1, u'\xFFFD');
    const Utf8Case cases[] = {
        {"ascii", "Abc", u"Abc"},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"largest BMP", "\xEF\xBF\xBF", u"\uFFFF"},
        {"supplementary", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"stray continuation", "\x80", R},
        {"overlong 2-byte", "\xC0\xAF", R + R},
        {"overlong 3-byte", "\xE0\x80\xAF", R + R + R},
        {"encoded surrogate", "\xED\xA0\x80", R + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"F5 lead", "\xF5\x80", R + R},
        {"truncated at end", "\xE2\x82", R},
        {"broken by ASCII, which is read again", "\xE2\x82\x41", R + u"A"},
        {"broken by a new lead", "\xF0\x9F\xC3\xA9", R + u"\u00E9"},
        {"FF byte", "a\xFF" "b", u"a" + R + u"b"},
    };
    for (const Utf8Case& c : cases) {
        // The same expected text is checked against ICU on the next line, so a mistake in the
        // table shows up as an oracle failure rather than as a decoder failure.
        EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(icuUtf16(c.utf8), c.utf16) << c.what << " (oracle)";
    }
}

TEST(StrcoreConversion, Utf8DecoderAgreesWithIcuOnRandomBytes) {
    // A constant seed makes the byte sequences repeat from run to run, so a reported round number
    // can be reproduced.
    std::mt19937 rng(12345);
    // Bytes drawn mostly from the interesting range of leads and continuations.
    const unsigned char alphabet[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                      0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 11, which includes the empty string and leaves room for several
        // sequences, whole or broken, in one input.
        std::string bytes(rng() % 12, '\0');
        for (char& b : bytes) b = static_cast<char>(alphabet[rng() % sizeof alphabet]);
        // ASSERT stops at the first disagreement; a single decoder error could otherwise print
        // thousands of failures.
        ASSERT_EQ(toUtf16(bytes), icuUtf16(bytes)) << "round " << round;
    }
}

struct Utf16Case {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

TEST(StrcoreConversion, Utf16ToUtf8Table) {
    const std::string R = "\xEF\xBF\xBD";
    const Utf16Case cases[] = {
        {"BMP", u"\u00E9\u4E2D", "\xC3\xA9\xE4\xB8\xAD"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::u16string(1, char16_t(0xD83D)) + u"x", R + "x"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDE00)), R},
        {"high at the end", u"a" + std::u16string(1, char16_t(0xD800)), "a" + R},
        {"pair in the wrong order", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, R + R},
    };
    for (const Utf16Case& c : cases) EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.what;
}

TEST(StrcoreConversion, EveryScalarValueRoundTrips) {
    // Below U+10000 the step is 1, so the whole BMP apart from zero and the surrogates is covered.
    // Above it the step is 97, which samples the supplementary planes and keeps the run short.
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 97)) {
        // Surrogates are not scalar values. Alone they would turn into U+FFFD and could not come
        // back as they were.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::u16string units;
        if (cp < 0x10000) {
            units += static_cast<char16_t>(cp);
        } else {
            // Splits the 20 bits left after subtracting 0x10000. For U+1F600 that leaves 0xF600:
            // the upper ten bits are 0x3D, giving D83D, and the lower ten are 0x200, giving DE00.
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        std::string utf8 = toUtf8(units);
        ASSERT_EQ(toUtf16(utf8), units) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(StrcoreStrings, Utf8StringOperations) {
    EXPECT_TRUE(qz_utf8string().empty());
    // The cast picks the const char* constructor, for which a null pointer means an empty string.
    EXPECT_STREQ(qz_utf8string(static_cast<const char*>(nullptr)).c_str(), "");
    EXPECT_EQ(qz_utf8string("a\0b", 3).length(), 3u);

    // Zero-terminated 16-bit units, since this constructor is given no length. The eight
    // characters become nine bytes because U+00E7 takes two in UTF-8, and length() counts bytes.
    const unsigned short ucs2[] = {0x46, 0x72, 0x61, 0x6E, 0xE7, 0x61, 0x69, 0x73, 0};
    qz_utf8string french(ucs2);
    // The literal is split after \xA7 because a hex escape takes as many hex digits as follow, and
    // the "a" of "ais" would be read as one.
    EXPECT_STREQ(french.c_str(), "Fran\xC3\xA7" "ais");
    EXPECT_EQ(french.length(), 9u);
    EXPECT_EQ(qz_utf8string(u"\u65E5\u672C").str(), "\xE6\x97\xA5\xE6\x9C\xAC");

    qz_utf8string copy(french);
    copy += " / ";
    copy += qz_utf8string("Deutsch");
    EXPECT_STREQ(copy.c_str(), "Fran\xC3\xA7" "ais / Deutsch");
    EXPECT_STREQ((qz_utf8string("fr") + "_" + qz_utf8string("FR")).c_str(), "fr_FR");
    EXPECT_STREQ(("x" + qz_utf8string("y")).c_str(), "xy");

    qz_utf8string assigned;
    assigned = ucs2string(qz_utf8string("\xD0\xA0\xD1\x83"));
    EXPECT_STREQ(assigned.c_str(), "\xD0\xA0\xD1\x83");
    // The source pointer lies inside the buffer being replaced, two bytes in, just after the first
    // Cyrillic letter. Assignment must not release or overwrite that buffer before it has taken
    // the text.
    assigned = assigned.c_str() + 2;  // from its own storage
    EXPECT_STREQ(assigned.c_str(), "\xD1\x83");

    std::ostringstream os;
    // Insertion has to go by length, not up to a zero: six characters of label and three of text
    // make the nine expected.
    os << "name :" << qz_utf8string("a\0b", 3);
    EXPECT_EQ(os.str(), std::string("name :a\0b", 9));
}

TEST(StrcoreStrings, ColumnsAtATerminal) {
    // Width is counted in terminal cells, not in bytes or characters. For the row of 11, four wide
    // ideographs take 8 cells, and the space and two parentheses take one each. Combining marks
    // and the zero width space add nothing, so "e" with its accent stays at 1.
    const struct {
        const char* text;
        std::size_t columns;
    } cases[] = {
        {"", 0}, {"French", 6}, {"Fran\xC3\xA7" "ais", 8}, {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},  // 日本語
        {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", 6},                                                 // 한국어
        {"\xE4\xB8\xAD\xE6\x96\x87 (\xE7\xAE\x80\xE4\xBD\x93)", 11},                              // 中文 (简体)
        {"e\xCC\x81", 1},             // e + combining acute
        {"\xE1\x84\x80\xE1\x85\xA1", 2},  // Hangul jamo: leading consonant and vowel
        {"\xEF\xBC\xA1", 2},             // fullwidth A
        {"\xEF\xBD\xB1", 1},             // halfwidth katakana
        {"a\xE2\x80\x8B" "b", 2},        // zero width space
        {"\xC2\xAD", 1},                  // soft hyphen
        {"\xF0\x9F\x98\x80", 2},        // emoji, beyond the BMP
        {"\xF0\xA0\x80\x80", 2},        // CJK extension B
        {"\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9", 7},  // العربية
        {"\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", 3},  // ไทย
        {"\xFF\xC3", 2},                  // ill-formed bytes: one U+FFFD each
    };
    for (const auto& c : cases) EXPECT_EQ(qz_utf8string(c.text).columns(), c.columns) << c.text;
}

// The C library's wcwidth() under C.UTF-8 as the oracle, over the scripts
// language names are written in (both agree on these blocks whatever the
// Unicode versions of their data).
TEST(StrcoreStrings, ColumnsAgreeWithTheCLibrary) {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // Skipping returns from the test here, before the thread's locale has been changed, so there
    // is nothing to restore.
    if (!utf8) GTEST_SKIP() << "no C.UTF-8 locale";
    // Changes the locale of the calling thread alone; wcwidth() reads it, and the old handle is
    // kept to be put back at the end.
    const locale_t previous = uselocale(utf8);
    const std::pair<char32_t, char32_t> blocks[] = {
        {0x20, 0x7E},     {0xA0, 0x24F},    {0x300, 0x36F},   {0x370, 0x52F},   {0x591, 0x5F4},
        {0x610, 0x6FF},   {0x900, 0x97F},   {0xE01, 0xE5B},   {0x1100, 0x11FF}, {0x3041, 0x30FF},
        {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xFF01, 0xFFEE}};
    for (const auto& block : blocks)
        for (char32_t cp = block.first; cp <= block.second; ++cp) {
            const int expected = wcwidth(wchar_t(cp));
            if (expected < 0) continue;  // unassigned here
            // One char16_t is enough because all the blocks lie below U+10000. EXPECT, unlike
            // ASSERT, lets the loop finish, so the locale is still restored after a mismatch.
            EXPECT_EQ(qz_utf8string(toUtf8(std::u16string(1, char16_t(cp)))).columns(), std::size_t(expected))
                << std::hex << "U+" << unsigned(cp);
        }
    // The previous locale must be back in place before freelocale(), since freeing a locale that
    // is still in use is undefined.
    uselocale(previous);
    freelocale(utf8);
}

TEST(StrcoreStrings, Ucs2StringAssignAndCompare) {
    ucs2string s;
    s.assign(reinterpret_cast<const unsigned char*>("zh_TW"));
    EXPECT_EQ(s.str(), u"zh_TW");
    s.assign(static_cast<const unsigned char*>(nullptr));
    EXPECT_TRUE(s.empty());

    ucs2string a(qz_utf8string("ja")), b(qz_utf8string("ja")), c(qz_utf8string("JA"));
    // The arguments after the other string are a start and a count within the object itself; npos
    // means up to its end. The other string is always taken whole, so "ja" does not equal "jap",
    // while two units of "xja" from position 1 equal "ja".
    EXPECT_EQ(a.compare_helper(b, 0, ucs2string::npos), 0);
    EXPECT_NE(a.compare_helper(c, 0, ucs2string::npos), 0);  // exact: letter case counts
    EXPECT_NE(a.compare_helper(ucs2string(qz_utf8string("jap")), 0, ucs2string::npos), 0);
    EXPECT_EQ(ucs2string(qz_utf8string("xja")).compare_helper(a, 1, 2), 0);
    EXPECT_NE(a.compare_helper(b, 5, ucs2string::npos), 0);  // past the end: empty
}

TEST(StrcoreStrings, CompareHelperIsAStrictWeakOrderOfBytes) {
    // Chosen to separate near misses: prefixes of one another, strings that differ only after an
    // embedded zero, and bytes on both sides of 0x7F, where a signed char comparison would reverse
    // the order.
    std::vector<qz_utf8string> texts = {"", "a", "ab", "abc", "b", "B", "\xC3\xA9", "\xE2\x82\xAC", "e",
                                        qz_utf8string("a\0", 2), qz_utf8string("a\0b", 3), "\x7F", "\x80", "\xFF"};
    for (const qz_utf8string& x : texts) {
        EXPECT_EQ(x.compare_helper(x), 0);
        for (const qz_utf8string& y : texts) {
            int xy = x.compare_helper(y, 0, qz_utf8string::npos);
            int yx = y.compare_helper(x, 0, qz_utf8string::npos);
            EXPECT_EQ(xy == 0, x.str() == y.str()) << x << " / " << y;
            // Swapping the operands must swap the sign. Only the sign is compared, so the size of
            // the result is left open.
            EXPECT_EQ(xy < 0, yx > 0);
            // byte order: unsigned, shorter prefix first
            EXPECT_EQ(xy < 0, std::lexicographical_compare(
                                  x.str().begin(), x.str().end(), y.str().begin(), y.str().end(),
                                  [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); }));
            // Transitivity over all triples: if x sorts before y and y before z, x must sort
            // before z.
            for (const qz_utf8string& z : texts) {
                if (xy < 0 && y.compare_helper(z) < 0) {
                    EXPECT_LT(x.compare_helper(z), 0);
                }
            }
        }
    }
    // The map orders its keys with operator<. If two different texts compared as equivalent, one
    // entry would overwrite the other and the size would fall short.
    std::map<qz_utf8string, int> index;
    for (size_t i = 0; i < texts.size(); ++i) index[texts[i]] = static_cast<int>(i);
    EXPECT_EQ(index.size(), texts.size());
    EXPECT_EQ(index.begin()->first.str(), "");
    EXPECT_EQ(index.rbegin()->first.str(), "\xFF");
}

TEST(StrcoreStrings, CompareHelperOfARange) {
    qz_utf8string text("zh_CN");
    EXPECT_EQ(text.compare_helper(qz_utf8string("zh"), 0, 2), 0);
    EXPECT_EQ(text.compare_helper(qz_utf8string("CN"), 3, qz_utf8string::npos), 0);
    // Position 10 lies beyond the five bytes. The range is then empty and sorts before "a", where
    // std::string::compare would throw.
    EXPECT_LT(text.compare_helper(qz_utf8string("a"), 10, 1), 0);  // past the end: empty
}

// The result is null both when the locale has no such facet and when the facet is of another type.
// The facet is not owned by the caller and is used while the locale lives.
const qz_collate* collateOf(const qz_locale& locale) {
    return dynamic_cast<const qz_collate*>(locale.get_facet(qz_collate::id));
}

int collate(const char* localeName, const std::string& a, const std::string& b) {
    qz_locale locale(localeName);
    const qz_collate* c = collateOf(locale);
    if (!c) {
        ADD_FAILURE() << "no collate facet for " << localeName;
        // The failure is already recorded. Zero also fails the strict less and greater checks of
        // the caller, so a missing facet cannot pass as an ordering.
        return 0;
    }
    return c->compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

struct CollationCase {
    const char* locale;
    const char* first;   // sorts strictly before
    const char* second;
};

TEST(StrcoreCollation, OrderDependsOnTheLanguage) {
    // Pairs recur in opposite order under different locales, so no single fixed order satisfies
    // the table. In German "öb" precedes "oc" because b against c decides before the accent is
    // weighed. For côte and coté, English meets the accent on the o first, while Canadian French
    // starts from the last letter.
    const CollationCase cases[] = {
        {"sv_SE", "z", "\xC3\xB6"},                 // Swedish: ö after z
        {"de_DE", "\xC3\xB6", "z"},                 // German: ö with o
        {"de_DE", "\xC3\xB6" "b", "oc"},            //   ... differing only by accent first
        {"sv_SE", "oc", "\xC3\xB6" "b"},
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
        EXPECT_LT(collate(c.locale, c.first, c.second), 0) << c.locale << ": " << c.first << " < " << c.second;
        // Comparing the other way round as well shows that the sign follows the operands.
        EXPECT_GT(collate(c.locale, c.second, c.first), 0) << c.locale << ": " << c.second << " > " << c.first;
    }
}

TEST(StrcoreCollation, RangesAreHalfOpenAndNeedNoTerminator) {
    qz_locale locale("en_US");
    const qz_collate* c = collateOf(locale);
    ASSERT_NE(c, nullptr);
    // The X just after the range would show a read past the end: "abc" would no longer equal the
    // first three characters.
    const char text[] = {'a', 'b', 'c', 'X'};  // no terminator
    const char other[] = "abc";
    EXPECT_EQ(c->compare(text, text + 3, other, other + 3), 0);
    EXPECT_GT(c->compare(text, text + 4, other, other + 3), 0);
    EXPECT_EQ(c->compare(text, text, other + 1, other + 1), 0);     // two empty ranges
    EXPECT_LT(c->compare(text, text, other, other + 1), 0);         // empty sorts first
    // A reversed range and a pair of null pointers both count as empty, so they compare equal.
    EXPECT_EQ(c->compare(text + 2, text, nullptr, nullptr), 0);     // end before begin: empty
    const char broken[] = "a\xFF";
    EXPECT_NE(c->compare(broken, broken + 2, other, other + 1), 0); // ill-formed input compares
}

TEST(StrcoreCollation, EmptyOrMalformedNamesHaveNoFacet) {
    const char* names[] = {"", "_", "fr_", "_FR", "f", "fr__FR", "fr_FR_", ("fran\xC3\xA7" "ais"), "12_34",
                           "fr FR", "fr_FR.", "fr_FR@", "../../etc", "fr_FRANCE!"};
    for (const char* name : names) {
        EXPECT_FALSE(qz_locale::is_well_formed_name(name)) << name;
        qz_locale locale(name);
        EXPECT_EQ(locale.get_facet(qz_collate::id), nullptr) << name;
        // The name is kept as given even when it is malformed; only the facets are missing.
        EXPECT_STREQ(locale.name().c_str(), name);
    }
    qz_locale none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.get_facet(qz_collate::id), nullptr);

    qz_locale french("fr_FR");
    EXPECT_NE(french.get_facet(qz_collate::id), nullptr);
    // Facets can also be asked for by index, and the count is the first index past the table,
    // which gives null rather than a read out of bounds.
    EXPECT_EQ(french.get_facet(french.facet_count()), nullptr);  // past the table
    // Accepted shapes: a bare language, a script before the region, a numeric region, a variant, a
    // codeset and a modifier. Only the form of the name is tested here.
    for (const char* name : {"fr", "zh_Hant_TW", "es_419", "de_DE_1996", "ja_JP.eucJP", "sr_RS@latin"})
        EXPECT_TRUE(qz_locale::is_well_formed_name(name)) << name;
}

}  // namespace
