/*
 * Checks the UTF-8 decoder, which turns bytes into UTF-16 units, and the encoder, which goes the
 * other way. Fixed cases pin down the handling of broken input, and ICU's converter then serves as
 * the reference over exhaustive short sequences and random text. Further tests split the input
 * between Convert calls, round-trip the scalar values and compare both contexts with the scalar
 * qzutf8 functions. The random generators have fixed seeds, so a failing input comes back on the
 * next run.
 */
#include "codec/utf8_codec.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/streaming.h"

namespace {

using qztest::Bytes;
using qztest::Units;

// Copies by iterator range, so zero bytes in the string are kept.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ICU's UTF-8 converter substitutes maximal subparts with U+FFFD, and lone
// surrogates with EF BF BD: the behaviour both codecs must have.
class IcuUtf8 {
  public:
    // Sets the substitution explicitly, so that a lone surrogate is written as EF BF BD. Both
    // calls share one status, and ICU functions do nothing once it holds a failure.
    IcuUtf8() {
        UErrorCode status = U_ZERO_ERROR;
        cnv.reset(ucnv_open("UTF-8", &status));
        EXPECT_TRUE(U_SUCCESS(status));
        const UChar replacement = 0xFFFD;
        ucnv_setSubstString(cnv.get(), &replacement, 1, &status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    // A byte yields at most one unit, so the buffer has room to spare, and the extra two units
    // keep it non-empty for empty input. ucnv_toUChars resets the converter first, so a cut
    // sequence cannot affect the next call.
    Units decode(const Bytes& in) {
        Units out(in.size() * 2 + 2);
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                  in.data(), int32_t(in.size()), &status);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        out.resize(size_t(n));
        return out;
    }
    // A unit needs at most three bytes, and a surrogate pair takes four bytes for two units, so
    // three per unit is enough. The result is cut down to the length ICU reports.
    Bytes encode(const Units& in) {
        Bytes out(in.size() * 3 + 4);
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_fromUChars(cnv.get(), out.data(), int32_t(out.size()),
                                    reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()), &status);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        out.resize(size_t(n));
        return out;
    }

  private:
    struct Close {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    std::unique_ptr<UConverter, Close> cnv;
};

// Bytes at every boundary the decoder decides on.
const unsigned char kByteClasses[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                      0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};

TEST(UTF8Decoder, KnownSequences) {
    // The input is a std::string so that a case can carry a zero byte, given an explicit length.
    struct Case {
        std::string in;
        Units out;
    };
    // A prefix that could still have become a character counts as one subpart: F0 9F 98 gives a
    // single U+FFFD. After E0 the next byte must be A0 to BF, so in E0 80 80 no byte continues
    // another and three are replaced.
    const Case cases[] = {
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {std::string("a\0b", 3), {'a', 0, 'b'}},
        {"\xC3", {0xFFFD}},              // cut, replaced at Flush
        {"\xF0\x9F\x98", {0xFFFD}},      // one subpart, one U+FFFD
        {"\xC0\x80", {0xFFFD, 0xFFFD}},  // overlong
        {"\xC1\x80", {0xFFFD, 0xFFFD}},
        {"\xE0\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // encoded surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
        {"\xE2\x82<", {0xFFFD, '<'}},                            // the breaking byte is read again
        {"\xE2\xC3\xA9", {0xFFFD, 0xE9}},
        {"\x80\xBF", {0xFFFD, 0xFFFD}},
        {"\xF8\x88\x80\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    };
    // One decoder runs the cases in turn, so state left behind by a cut sequence would spoil the
    // case after it.
    QZUTF8InputCtx dec;
    for (const auto& c : cases)
        EXPECT_EQ(qztest::ConvertWhole(dec, B(c.in)), c.out) << qztest::detail::Dump(B(c.in));
}

TEST(UTF8Decoder, JoinsASequenceSplitBetweenConverts) {
    QZUTF8InputCtx dec;
    EXPECT_EQ(qztest::ConvertChunks(dec, B("\xC3\xA9"), {1}), Units{0xE9});
    // Cuts after bytes 1, 2 and 3 hand over the four bytes one at a time, so the decoder has to
    // carry a partial character through three boundaries.
    EXPECT_EQ(qztest::ConvertChunks(dec, B("\xF0\x9F\x98\x80"), {1, 2, 3}), (Units{0xD83D, 0xDE00}));
    // The 80 is refused only after the cut: E0 is replaced, then 80 is read again as a stray byte
    // and replaced as well.
    EXPECT_EQ(qztest::ConvertChunks(dec, B("\xE0\x80"), {1}), (Units{0xFFFD, 0xFFFD}));
}

TEST(UTF8Decoder, MatchesIcuOnEverySequenceOfUpToFourBytes) {
    IcuUtf8 icu;
    QZUTF8InputCtx dec;
    const size_t n = sizeof kByteClasses;
    Bytes in;
    // With 22 byte classes the four lengths give 22, 484, 10648 and 234256 sequences, which is few
    // enough to try them all.
    for (size_t length = 1; length <= 4; ++length) {
        size_t total = 1;
        for (size_t i = 0; i < length; ++i) total *= n;
        in.resize(length);
        for (size_t k = 0; k < total; ++k) {
            // Reads k as a number in base n, lowest digit first, so each k names one sequence.
            // With length 2, k = 24 gives digits 2 and 1, hence the bytes 7F 41.
            for (size_t i = 0, v = k; i < length; ++i, v /= n) in[i] = char(kByteClasses[v % n]);
            Units ours = qztest::ConvertWhole(dec, in);
            Units theirs = icu.decode(in);
            // ASSERT stops at the first mismatch; a single fault could otherwise be reported
            // thousands of times.
            ASSERT_EQ(ours, theirs) << qztest::detail::Dump(in);
        }
    }
}

TEST(UTF8Decoder, MatchesIcuOnRandomText) {
    IcuUtf8 icu;
    QZUTF8InputCtx dec;
    std::mt19937 rng(7);
    // Mostly well-formed characters of every length, with stray bytes.
    const std::string pieces[] = {"a",
                                  "<",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "\xED\x9F\xBF",
                                  "\xEE\x80\x80",
                                  "\xF4\x8F\xBF\xBF"};
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes in;
        for (size_t i = rng() % 40; i; --i) {
            // Three draws in four add a whole character, so stray bytes mostly land between valid
            // text. ED 9F BF and EE 80 80 are U+D7FF and U+E000, the neighbours of the surrogate
            // range.
            if (rng() % 4) {
                const std::string& p = pieces[rng() % 8];
                in.insert(in.end(), p.begin(), p.end());
            } else {
                // Half of the stray bytes come from the boundary table, and the rest are the low
                // byte of a random number.
                in.push_back(char(rng() % 2 ? kByteClasses[rng() % sizeof kByteClasses] : rng()));
            }
        }
        ASSERT_EQ(qztest::ConvertWhole(dec, in), icu.decode(in)) << qztest::detail::Dump(in);
    }
}

TEST(UTF8Decoder, Streams) {
    QZUTF8InputCtx dec;
    // Needs the explicit size because the table begins with a zero byte.
    std::string alphabet(reinterpret_cast<const char*>(kByteClasses), sizeof kByteClasses);
    qztest::ExpectStreaming(dec, qztest::RandomBytes(alphabet, 24), 600);
    qztest::ExpectStreaming(dec, qztest::RandomBytes("aa\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 48), 300, 2);
}

TEST(UTF8Encoder, KnownSequences) {
    struct Case {
        Units in;
        std::string out;
    };
    // 0x7FF and 0x800 sit on either side of the step from two to three bytes. In D800 D800 DC00
    // the first high surrogate is replaced, while the second must still pair with DC00 to give
    // U+10000.
    const Case cases[] = {
        {{'A', 0}, std::string("A\0", 2)},
        {{0xE9}, "\xC3\xA9"},
        {{0x7FF, 0x800}, "\xDF\xBF\xE0\xA0\x80"},
        {{0xFFFF}, "\xEF\xBF\xBF"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {{0xD800}, "\xEF\xBF\xBD"},  // high at the end: at Flush
        {{0xDC00, 'x'}, "\xEF\xBF\xBDx"},
        {{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {{0xD800, 'x'}, "\xEF\xBF\xBDx"},
    };
    QZUTF8OutputCtx enc;
    for (const auto& c : cases)
        EXPECT_EQ(S(qztest::ConvertWhole(enc, c.in)), c.out) << qztest::detail::Dump(c.in);
}

TEST(UTF8Encoder, JoinsAPairSplitBetweenConverts) {
    QZUTF8OutputCtx enc;
    // The cut at 2 falls between D83D and DE00, so the high surrogate has to wait for the next
    // Convert. The expected literal is split because "b" would otherwise be read as another hex
    // digit of \x80.
    EXPECT_EQ(S(qztest::ConvertChunks(enc, {'a', 0xD83D, 0xDE00, 'b'}, {2})),
              "a\xF0\x9F\x98\x80"
              "b");
    qztest::ExpectStreaming(enc,
                            qztest::RandomUnits({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}, 30));
}

TEST(UTF8Encoder, MatchesIcuOnShortSequencesAndRandomText) {
    // The classes are the ends of the one-, two- and three-byte ranges and of the high and low
    // surrogate ranges.
    const unsigned short classes[] = {0,      0x41,   0x7F,   0x80,   0x7FF,  0x800,  0xD7FF,
                                      0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
    const size_t n = sizeof classes / sizeof classes[0];
    IcuUtf8 icu;
    QZUTF8OutputCtx enc;
    for (size_t k = 0; k < n * n * n; ++k) {
        // Base-14 digits of k again; the last needs no modulo because k stays below n * n * n. For
        // k = 15 the units are 0x41, 0x41, 0.
        Units in = {classes[k % n], classes[k / n % n], classes[k / n / n]};
        ASSERT_EQ(qztest::ConvertWhole(enc, in), icu.encode(in)) << qztest::detail::Dump(in);
    }
    std::mt19937 rng(3);
    for (int trial = 0; trial < 2000; ++trial) {
        Units in(rng() % 40);
        // Two units in three come from the boundary classes, so surrogates meet often; the rest
        // can be any 16-bit value.
        for (auto& u : in) u = rng() % 3 ? classes[rng() % n] : (unsigned short)(rng());
        ASSERT_EQ(qztest::ConvertWhole(enc, in), icu.encode(in)) << qztest::detail::Dump(in);
    }
}

// Every scalar value survives encoding and decoding.
TEST(UTF8Codecs, RoundTripEveryScalarValue) {
    Units all;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogate code points are not scalar values and would come back as U+FFFD.
        if (cp >= 0xD800 && cp < 0xE000) continue;
        if (cp < 0x10000) {
            all.push_back((unsigned short)cp);
        } else {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same step.
            // U+1F600 gives 0xD7C0 + 0x7D = 0xD83D here, and the low ten bits 0x200 give 0xDE00
            // below.
            all.push_back((unsigned short)(0xD7C0 + (cp >> 10)));
            all.push_back((unsigned short)(0xDC00 | (cp & 0x3FF)));
        }
    }
    QZUTF8OutputCtx enc;
    QZUTF8InputCtx dec;
    Bytes bytes = qztest::ConvertWhole(enc, all);
    // The comparison with ICU is needed as well as the round trip, since matching mistakes in the
    // encoder and decoder would cancel out.
    EXPECT_EQ(bytes, IcuUtf8().encode(all));
    EXPECT_EQ(qztest::ConvertWhole(dec, bytes), all);
}

// The stages' fast paths (ASCII blocks, whole two- and three-byte
// characters) against the scalar codec of whole texts: long ASCII runs,
// characters of every length and broken sequences at every offset.
TEST(UTF8Codecs, FastPathsAgreeWithTheScalarCodec) {
    const std::string pieces[] = {"abcdefghijklmnopqrstuvwxyz0123456789",
                                  "a",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "\xE2\x82",
                                  "\xC3",
                                  "\xED\xA0\x80",
                                  "\xC0\xAF",
                                  "\x80",
                                  "\xFF"};
    QZUTF8InputCtx dec;
    QZUTF8OutputCtx enc;
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text;
        // The 36-letter piece provides the ASCII runs, and the short pieces before it shift where
        // a run starts and ends.
        for (size_t i = rng() % 24; i; --i) text += pieces[rng() % 11];
        std::u16string reference;
        qzutf8::AppendUtf16(reference, text.data(), text.data() + text.size());
        const Units units = qztest::ConvertWhole(dec, B(text));
        ASSERT_EQ(units, Units(reference.begin(), reference.end())) << qztest::detail::Dump(B(text));
        // Lone surrogates for the encoder too.
        Units encoderInput = units;
        // The empty check comes first because the index is taken modulo the size. The new unit is
        // any value from D800 to DFFF and may break a pair, stand alone or form a new pair.
        if (!encoderInput.empty() && rng() % 2)
            encoderInput[rng() % encoderInput.size()] = 0xD800 + rng() % 0x800;
        const std::u16string asText(encoderInput.begin(), encoderInput.end());
        std::string encoded;
        qzutf8::AppendUtf8(encoded, asText.data(), asText.data() + asText.size());
        ASSERT_EQ(S(qztest::ConvertWhole(enc, encoderInput)), encoded) << qztest::detail::Dump(encoderInput);
    }
}

}  // namespace
