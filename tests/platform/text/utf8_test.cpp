// The scalar UTF-8/UTF-16 codec and the rules every decoder shares, with
// ICU as the oracle.
#include "text/utf8.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::u16string toUtf16(const std::string& bytes) { return qzutf8::Utf16Of(bytes); }
std::string toUtf8(const std::u16string& units) { return qzutf8::Utf8Of(units); }

bool valid(const std::string& bytes) {
    return qzutf8::IsValidUtf8(bytes.data(), bytes.data() + bytes.size());
}

// ICU's decoder substitutes maximal ill-formed subparts the same way.
std::u16string icuUtf16(const std::string& bytes) {
    // UTF-16 needs at most one unit per UTF-8 byte, even when a bad byte becomes U+FFFD, so the
    // input size is enough. The extra unit keeps the string non-empty for &out[0] when the input
    // is empty.
    std::u16string out(bytes.size() + 1, u'\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(&out[0]), static_cast<int32_t>(out.size()), &n,
                         bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(static_cast<size_t>(n));
    return out;
}

// The utf8 member is a std::string, not a char pointer, so that a row can hold an embedded NUL.
struct Utf8Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
};

// Each row is decoded by the codec and by ICU, so a wrong expectation in the table fails as well.
// The number of R's is the rule under test: E2 82 at the end is one cut sequence and gives one
// U+FFFD, while in E0 80 AF the 80 may not follow E0, so the three bytes give three.
TEST(ScalarUtf8, Utf8ToUtf16Table) {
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
        {"FF byte",
         "a\xFF"
         "b",
         u"a" + R + u"b"},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(icuUtf16(c.utf8), c.utf16) << c.what << " (oracle)";
        // Validity is inferred from the expected text, so a row must not contain a properly
        // encoded U+FFFD (EF BF BD): it would be valid and still be expected to be invalid.
        EXPECT_EQ(valid(c.utf8), c.utf16.find(u'\xFFFD') == std::u16string::npos) << c.what;
    }
}

// The seed is fixed, so a failing round number leads to the same bytes on every run. Lengths run
// from 0 to 11, enough for several sequences to meet or be cut off at the end.
TEST(ScalarUtf8, Utf8DecoderAgreesWithIcuOnRandomBytes) {
    std::mt19937 rng(12345);
    // Bytes drawn mostly from the interesting range of leads and continuations.
    const unsigned char alphabet[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                      0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string bytes(rng() % 12, '\0');
        for (char& b : bytes) b = static_cast<char>(alphabet[rng() % sizeof alphabet]);
        ASSERT_EQ(toUtf16(bytes), icuUtf16(bytes)) << "round " << round;
        // Valid exactly when ICU finds nothing to substitute.
        UErrorCode status = U_ZERO_ERROR;
        // With no destination ICU only counts units, so a non-empty valid input ends in a buffer
        // overflow status. That is why the check below compares with U_INVALID_CHAR_FOUND and does
        // not ask for success.
        u_strFromUTF8(nullptr, 0, nullptr, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        ASSERT_EQ(valid(bytes), status != U_INVALID_CHAR_FOUND) << "round " << round;
    }
}

struct Utf16Case {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

// A surrogate without its partner becomes one U+FFFD, and the unit after a lone high one is still
// read by itself: D83D followed by x gives EF BF BD and then x.
TEST(ScalarUtf8, Utf16ToUtf8Table) {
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

TEST(ScalarUtf8, EveryScalarValueRoundTrips) {
    // Covers each BMP value from 1 up, then every 97th code point from U+10000, which keeps the
    // run short while still reaching all parts of the supplementary range.
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 97)) {
        // Surrogates are not scalar values; alone they would turn into U+FFFD and could not round
        // trip.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::u16string units;
        if (cp < 0x10000) {
            units += static_cast<char16_t>(cp);
        } else {
            // The pair is built by hand so the encoder is not tested against itself. For U+1F600
            // the offset is 0xF600: its upper bits 0x3D give D83D and its low ten bits 0x200 give
            // DE00.
            units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        std::string utf8 = toUtf8(units);
        ASSERT_EQ(toUtf16(utf8), units) << std::hex << static_cast<unsigned>(cp);
        ASSERT_TRUE(valid(utf8)) << std::hex << static_cast<unsigned>(cp);
    }
}

// A piece cut where CompleteLength says decodes, with the rest joined to
// what follows, exactly as the whole text does; only the well-formed start
// of a sequence is held back.
TEST(ScalarUtf8, CompleteLengthHoldsBackOnlyACutSequence) {
    // F0 9F 98 is held back whole because one more byte can complete it. E0 80 is not, since no
    // continuation can make it well formed, so its two bytes count as complete and decode to
    // replacements at once.
    const struct {
        std::string piece;
        size_t complete;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xC3", 1},
        {"a\xC3\xA9", 3},
        {"\xE2\x82", 0},
        {"\xE0\x80", 2},
        {"\xED\xA0", 2},
        {"\xF0\x9F\x98", 0},
        {"\xF4\x90", 2},
        {"\xF5", 1},
        {"\x80\x80\x80", 3},
        {"\xC0", 1},
        {"\xF0\x9F\x98\x80", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qzutf8::CompleteLength(c.piece.data(), c.piece.size()), c.complete) << c.piece;

    std::mt19937 rng(5);
    const unsigned char alphabet[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2,
                                      0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
    for (int round = 0; round < 5000; ++round) {
        std::string text(rng() % 10, '\0');
        for (char& b : text) b = static_cast<char>(alphabet[rng() % sizeof alphabet]);
        // Tries each cut, including before the first byte and after the last one.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            const size_t ready = qzutf8::CompleteLength(text.data(), cut);
            // The longest sequence has four bytes, so a cut one can hold back three at most.
            ASSERT_LE(cut - ready, 3u);
            ASSERT_EQ(toUtf16(text.substr(0, ready)) + toUtf16(text.substr(ready)), toUtf16(text))
                << round << " " << cut;
        }
    }
}

TEST(UTF8Helpers, AppendCodePointAndUnits) {
    ByteBuffer bytes;
    for (uint32_t cp : {0x24u, 0xA2u, 0x20ACu, 0x10348u}) qzutf8::appendCodePoint(bytes, cp);
    EXPECT_EQ(std::string(bytes.data, bytes.length), "\x24\xC2\xA2\xE2\x82\xAC\xF0\x90\x8D\x88");
    UnitBuffer units;
    qzutf8::appendUnits(units, 0x20AC);
    qzutf8::appendUnits(units, 0x10348);
    EXPECT_EQ(std::vector<unsigned short>(units.data, units.data + units.length),
              (std::vector<unsigned short>{0x20AC, 0xD800, 0xDF48}));
    // The reverse of the split above: 0x10000 plus 0 from D800 plus 0x348 from DF48.
    EXPECT_EQ(qzutf8::combineSurrogates(0xD800, 0xDF48), 0x10348u);
}

}  // namespace
