// Code page 1252 against Windows' own table and glibc iconv, and the rule
// of stored text.
#include "text/cp1252.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "records.h"

#include <string>

namespace {

// glibc's WINDOWS-1252 character of a byte, or 0 where it has none.
char16_t iconvCharacter(unsigned char byte) {
    iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
    EXPECT_NE(cd, iconv_t(-1));
    char in = static_cast<char>(byte), out[4];
    char *from = &in, *to = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const bool converted = iconv(cd, &from, &inLeft, &to, &outLeft) != size_t(-1);
    iconv_close(cd);
    return converted ? char16_t(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8)
                     : 0;
}

TEST(Cp1252, EveryByteDecodesAsIconvAndEncodesBack) {
    for (int b = 0; b < 256; ++b) {
        const char16_t c = qzcp1252::Decode(static_cast<unsigned char>(b));
        const char16_t oracle = iconvCharacter(static_cast<unsigned char>(b));
        // The five bytes glibc leaves undefined are their C1 controls, as Windows reads them.
        EXPECT_EQ(c, oracle ? oracle : char16_t(b)) << b;
        EXPECT_EQ(qzcp1252::Encode(c), b) << b;
    }
}

// Windows' table as the data libraries are built from it: every byte
// decodes alike, and exactly the characters Windows converts there and
// back have a byte (no best fit).
TEST(Cp1252, IsWindowsTable) {
    const qzcp::Records windows = qzcp::readRecordsFile(I18N_SOURCE_DIR "/data/windows/bestfit1252.txt");
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(qzcp1252::Decode(static_cast<unsigned char>(b)), windows.decoded(b)) << b;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const char16_t unit = static_cast<char16_t>(u);
        EXPECT_EQ(qzcp1252::Encode(unit), windows.roundTrips(unit) ? int(windows.encode.at(unit)) : -1) << u;
    }
}

TEST(Cp1252, CharactersItLacksHaveNoByte) {
    for (char16_t c :
         {char16_t(0x0100), char16_t(0x20AD), char16_t(0x4E2D), char16_t(0xD800), char16_t(0xFFFD)})
        EXPECT_EQ(qzcp1252::Encode(c), -1) << int(c);
}

// Each character the code page lacks is one '?', counted once: a surrogate
// pair as one character, a lone surrogate as one.
TEST(Cp1252, CharactersItLacksBecomeOneQuestionMarkEach) {
    const struct {
        std::u16string text;
        std::string bytes;
        std::size_t lost;
    } cases[] = {
        {u"", "", 0},
        {u"Fran\u00E7ais \u20AC",
         "Fran\xE7"
         "ais \x80",
         0},
        {u"a\u4E2Db", "a?b", 1},
        {u"a\U0001F600b", "a?b", 1},
        {std::u16string{u'a', char16_t(0xD83D), u'b'}, "a?b", 1},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "??", 2},
        {std::u16string{u'a', char16_t(0xD83D)}, "a?", 1},
    };
    for (const auto& c : cases) {
        std::size_t lost = 0;
        EXPECT_EQ(qzcp1252::FromUtf16(c.text, &lost), c.bytes);
        EXPECT_EQ(lost, c.lost) << c.bytes;
    }
    EXPECT_EQ(qzcp1252::FromUtf16(u"\u4E2D", nullptr), "?");
}

TEST(Cp1252, StoredTextIsUtf8WhenValidElseCodePage1252) {
    const struct {
        std::string stored, utf8;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"Fran\xC3\xA7"
         "ais",
         "Fran\xC3\xA7"
         "ais"},  // valid UTF-8 as it is
        {"Fran\xE7"
         "ais",
         "Fran\xC3\xA7"
         "ais"},  // a 1252 byte
        {"\x80 \xE2\x82\xAC",
         "\xE2\x82\xAC \xC3\xA2\xE2\x80\x9A\xC2\xAC"},     // one bad byte: all of it is 1252
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // an encoded surrogate is not UTF-8
        {"\x81\x9D", "\xC2\x81\xC2\x9D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qzcp1252::StoredTextToUtf8(c.stored.data(), c.stored.size()), c.utf8) << c.stored;
}

}  // namespace
