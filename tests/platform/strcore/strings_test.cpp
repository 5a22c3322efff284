// strcore: the string types.
#include "strcore/strcore.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <wchar.h>

#include <map>
#include <sstream>
#include <vector>

namespace {

// Checks the UTF-8 and UTF-16 string types without any locale collation. Text goes in as bytes,
// 16-bit units or the other string type, and comes out through c_str(), str(), a stream or a
// column count. Width is tested against a table and against the C library, and the comparison
// tests require an exact order by unsigned bytes that can serve as a map key. The test that
// switches the thread's locale restores it before it ends.
TEST(StrcoreStrings, Utf8StringOperations) {
    EXPECT_TRUE(qz_utf8string().empty());
    EXPECT_STREQ(qz_utf8string(static_cast<const char*>(nullptr)).c_str(), "");
    EXPECT_EQ(qz_utf8string("a\0b", 3).length(), 3u);

    // The array ends in 0 because only a pointer reaches the constructor. U+00E7 becomes C3 A7,
    // which is why eight units give a length of 9.
    const unsigned short ucs2[] = {0x46, 0x72, 0x61, 0x6E, 0xE7, 0x61, 0x69, 0x73, 0};
    qz_utf8string french(ucs2);
    EXPECT_STREQ(french.c_str(),
                 "Fran\xC3\xA7"
                 "ais");
    EXPECT_EQ(french.length(), 9u);
    EXPECT_EQ(qz_utf8string(u"\u65E5\u672C").str(), "\xE6\x97\xA5\xE6\x9C\xAC");

    qz_utf8string copy(french);
    copy += " / ";
    copy += qz_utf8string("Deutsch");
    EXPECT_STREQ(copy.c_str(),
                 "Fran\xC3\xA7"
                 "ais / Deutsch");
    EXPECT_STREQ((qz_utf8string("fr") + "_" + qz_utf8string("FR")).c_str(), "fr_FR");
    EXPECT_STREQ(("x" + qz_utf8string("y")).c_str(), "xy");

    qz_utf8string assigned;
    assigned = ucs2string(qz_utf8string("\xD0\xA0\xD1\x83"));
    EXPECT_STREQ(assigned.c_str(), "\xD0\xA0\xD1\x83");
    // The argument points two bytes into the string's own buffer, so the text must be taken before
    // that buffer is freed or overwritten. What remains is the second Cyrillic letter.
    assigned = assigned.c_str() + 2;  // from its own storage
    EXPECT_STREQ(assigned.c_str(), "\xD1\x83");

    std::ostringstream os;
    os << "name :" << qz_utf8string("a\0b", 3);
    EXPECT_EQ(os.str(), std::string("name :a\0b", 9));
}

TEST(StrcoreStrings, ColumnsAtATerminal) {
    // Columns are terminal cells: "日本語" is nine bytes and three characters but 6 cells. A leading
    // jamo takes 2 and the vowel joined to it 0, and a halfwidth katakana takes 1 where the
    // fullwidth A takes 2.
    const struct {
        const char* text;
        std::size_t columns;
    } cases[] = {
        {"", 0},
        {"French", 6},
        {"Fran\xC3\xA7"
         "ais",
         8},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},                  // 日本語
        {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", 6},                  // 한국어
        {"\xE4\xB8\xAD\xE6\x96\x87 (\xE7\xAE\x80\xE4\xBD\x93)", 11},  // 中文 (简体)
        {"e\xCC\x81", 1},                                             // e + combining acute
        {"\xE1\x84\x80\xE1\x85\xA1", 2},  // Hangul jamo: leading consonant and vowel
        {"\xEF\xBC\xA1", 2},              // fullwidth A
        {"\xEF\xBD\xB1", 1},              // halfwidth katakana
        {"a\xE2\x80\x8B"
         "b",
         2},                                                              // zero width space
        {"\xC2\xAD", 1},                                                  // soft hyphen
        {"\xF0\x9F\x98\x80", 2},                                          // emoji, beyond the BMP
        {"\xF0\xA0\x80\x80", 2},                                          // CJK extension B
        {"\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9", 7},  // العربية
        {"\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", 3},                      // ไทย
        {"\xFF\xC3", 2},                                                  // ill-formed bytes: one U+FFFD each
    };
    // The text is printed on failure because the rows have no label of their own.
    for (const auto& c : cases) EXPECT_EQ(qz_utf8string(c.text).columns(), c.columns) << c.text;
}

// The C library's wcwidth() under C.UTF-8 as the oracle, over the scripts
// language names are written in (both agree on these blocks whatever the
// Unicode versions of their data).
TEST(StrcoreStrings, ColumnsAgreeWithTheCLibrary) {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // Must come before uselocale(): the skip leaves the test at once, and the thread still has its
    // old locale.
    if (!utf8) GTEST_SKIP() << "no C.UTF-8 locale";
    const locale_t previous = uselocale(utf8);
    const std::pair<char32_t, char32_t> blocks[] = {
        {0x20, 0x7E},     {0xA0, 0x24F},    {0x300, 0x36F},  {0x370, 0x52F},   {0x591, 0x5F4},
        {0x610, 0x6FF},   {0x900, 0x97F},   {0xE01, 0xE5B},  {0x1100, 0x11FF}, {0x3041, 0x30FF},
        {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xFF01, 0xFFEE}};
    for (const auto& block : blocks)
        for (char32_t cp = block.first; cp <= block.second; ++cp) {
            const int expected = wcwidth(wchar_t(cp));
            // wcwidth() gives -1 for a character it holds to be unprintable, and as a std::size_t
            // that would become a huge expected width.
            if (expected < 0) continue;  // unassigned here
            // The code point is passed as a single UTF-16 unit, which is valid because no block
            // reaches U+10000 or touches the surrogates. A block beyond that would need surrogate
            // pairs here.
            EXPECT_EQ(qz_utf8string(ucs2string(std::u16string(1, char16_t(cp)))).columns(),
                      std::size_t(expected))
                << std::hex << "U+" << unsigned(cp);
        }
    // Switch back first, then free: the handle may not be released while the thread is using it.
    uselocale(previous);
    freelocale(utf8);
}

TEST(StrcoreStrings, Ucs2StringAssignAndCompare) {
    ucs2string s;
    s.assign(reinterpret_cast<const unsigned char*>("zh_TW"));
    EXPECT_EQ(s.str(), u"zh_TW");
    // Assigning null empties the string, which held "zh_TW" until now.
    s.assign(static_cast<const unsigned char*>(nullptr));
    EXPECT_TRUE(s.empty());

    ucs2string a(qz_utf8string("ja")), b(qz_utf8string("ja")), c(qz_utf8string("JA"));
    EXPECT_EQ(a.compare_helper(b, 0, ucs2string::npos), 0);
    EXPECT_NE(a.compare_helper(c, 0, ucs2string::npos), 0);  // exact: letter case counts
    EXPECT_NE(a.compare_helper(ucs2string(qz_utf8string("jap")), 0, ucs2string::npos), 0);
    EXPECT_EQ(ucs2string(qz_utf8string("xja")).compare_helper(a, 1, 2), 0);
    // Starting at 5 in a string of two units leaves an empty range, which differs from "ja". Only
    // inequality is required, not a sign.
    EXPECT_NE(a.compare_helper(b, 5, ucs2string::npos), 0);  // past the end: empty
}

TEST(StrcoreStrings, CompareHelperIsAStrictWeakOrderOfBytes) {
    // The two entries with explicit lengths hold zero bytes; built from plain literals they would
    // both shrink to "a" and duplicate the second entry.
    std::vector<qz_utf8string> texts = {"",
                                        "a",
                                        "ab",
                                        "abc",
                                        "b",
                                        "B",
                                        "\xC3\xA9",
                                        "\xE2\x82\xAC",
                                        "e",
                                        qz_utf8string("a\0", 2),
                                        qz_utf8string("a\0b", 3),
                                        "\x7F",
                                        "\x80",
                                        "\xFF"};
    for (const qz_utf8string& x : texts) {
        EXPECT_EQ(x.compare_helper(x), 0);
        for (const qz_utf8string& y : texts) {
            int xy = x.compare_helper(y, 0, qz_utf8string::npos);
            int yx = y.compare_helper(x, 0, qz_utf8string::npos);
            // Zero must mean identical bytes, so the order never treats two different texts as
            // equivalent.
            EXPECT_EQ(xy == 0, x.str() == y.str()) << x << " / " << y;
            EXPECT_EQ(xy<0, yx> 0);
            // byte order: unsigned, shorter prefix first
            EXPECT_EQ(xy < 0, std::lexicographical_compare(
                                  x.str().begin(), x.str().end(), y.str().begin(), y.str().end(),
                                  [](char p, char q) {
                                      // Plain char may be signed, and 0x80 would then sort before
                                      // 0x7F. The casts give the reference order the unsigned
                                      // meaning that compare_helper must match.
                                      return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
                                  }));
            for (const qz_utf8string& z : texts) {
                if (xy < 0 && y.compare_helper(z) < 0) {
                    EXPECT_LT(x.compare_helper(z), 0);
                }
            }
        }
    }
    std::map<qz_utf8string, int> index;
    for (size_t i = 0; i < texts.size(); ++i) index[texts[i]] = static_cast<int>(i);
    // A full count proves that all the texts stayed distinct keys; the first and last keys then
    // confirm that the empty string sorts lowest and 0xFF highest.
    EXPECT_EQ(index.size(), texts.size());
    EXPECT_EQ(index.begin()->first.str(), "");
    EXPECT_EQ(index.rbegin()->first.str(), "\xFF");
}

TEST(StrcoreStrings, CompareHelperOfARange) {
    qz_utf8string text("zh_CN");
    // Start 0 and count 2 select "zh" out of "zh_CN"; in the next check start 3 with npos selects
    // "CN".
    EXPECT_EQ(text.compare_helper(qz_utf8string("zh"), 0, 2), 0);
    EXPECT_EQ(text.compare_helper(qz_utf8string("CN"), 3, qz_utf8string::npos), 0);
    EXPECT_LT(text.compare_helper(qz_utf8string("a"), 10, 1), 0);  // past the end: empty
}

}  // namespace
