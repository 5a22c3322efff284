/*
 * Checks form-style URI escaping and its reverse, where a space becomes "+" and other reserved
 * bytes become "%XX". The fixture tests run whole strings through an encoder and decoder pair made
 * by the Create factories, and two helpers copy the results out by length. The context tests feed
 * the same kind of text in pieces: Reset, then Convert for each piece, then Flush, and only then
 * is the result read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "codec/uri.h"
#include "i18n/uri.h"

namespace {

// Takes the length from size() after the call, since the result belongs to the encoder and a later
// call replaces it; the copy outlives that.
std::string encoded(QZUriEncoder& enc, const std::string& in) {
    const char* out = enc(in.data(), in.data() + in.size());
    return std::string(out, enc.size());
}

// Copies by length because decoded text may hold zero bytes: "a%00b" gives three bytes, and a C
// string copy would stop after "a".
std::string decoded(QZUriDecoder& dec, const std::string& in) {
    const char* out = dec(in.data(), in.data() + in.size());
    return std::string(out, dec.size());
}

class UriTest : public ::testing::Test {
  protected:
    std::unique_ptr<QZUriEncoder> enc{QZUriEncoder::Create()};
    std::unique_ptr<QZUriDecoder> dec{QZUriDecoder::Create()};
};

// Both members are C strings, so a case cannot contain a zero byte; those inputs have a test of
// their own.
struct Case {
    const char* in;
    const char* out;
};

TEST_F(UriTest, EncodesQueryText) {
    const Case cases[] = {
        {"a b&c=d/\xC3\xA9", "a+b%26c%3Dd%2F%C3%A9"},
        {"*", "%2A"},
        {"~'()!-._", "~'()!-._"},
        {"AZaz09", "AZaz09"},
        {"\x01\x7F\x80\xFF", "%01%7F%80%FF"},
        {"%+", "%25%2B"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(*enc, c.in), c.out) << c.in;
}

TEST_F(UriTest, EscapesEveryByteOutsideTheUnreservedSet) {
    // Leaves out the space, which has its own "+" form, and "*", which must become "%2A".
    const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!'()-._~";
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, char(b));
        std::string want;
        if (b == ' ') {
            want = "+";
        } else if (b != 0 && unreserved.find(char(b)) != std::string::npos) {
            want = in;
        } else {
            const char hex[] = "0123456789ABCDEF";
            // Upper-case digits, high half first: byte 0xE9 gives hex[14] and hex[9], so "%E9".
            want = {'%', hex[b >> 4], hex[b & 15]};
        }
        EXPECT_EQ(encoded(*enc, in), want) << b;
    }
}

TEST_F(UriTest, DecodesEscapesAndMalformedEscapes) {
    // A broken escape yields one "?" for the percent sign and what it takes with it. In "%%41" the
    // second "%" and the "4" are taken, which leaves "?1".
    const Case cases[] = {
        {"a+b%26c", "a b&c"},
        {"%41%4a%4A", "AJJ"},
        {"%2B", "+"},
        {"%G1x", "?x"},  // a broken escape still takes two bytes after "%"
        {"%4Gx", "?x"},
        {"%%41", "?1"},
        {"%", "?"},
        {"abc%", "abc?"},
        {"abc%4", "abc?"},
        {"abc%G", "abc?"},
        {"%e9%C3%a9", "\xE9\xC3\xA9"},
        {"no escapes", "no escapes"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(*dec, c.in), c.out) << c.in;
}

TEST_F(UriTest, ZeroBytesPassBothWays) {
    // The explicit length keeps the zero byte; built from the bare literal, the string would end
    // after "a".
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(encoded(*enc, withZero), "a%00b");
    EXPECT_EQ(decoded(*dec, "a%00b"), withZero);
    EXPECT_EQ(dec->size(), 3u);
    EXPECT_EQ(decoded(*dec, withZero), withZero);  // a raw zero byte is just a byte
}

TEST_F(UriTest, ResultAccessorsAndReuse) {
    // Needs objects that have converted nothing yet, which the fixture provides for each test.
    EXPECT_STREQ(static_cast<const char*>(*enc), "");
    EXPECT_EQ(enc->size(), 0u);
    EXPECT_STREQ(static_cast<const char*>(*dec), "");
    EXPECT_EQ(dec->size(), 0u);

    EXPECT_STREQ((*enc)("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(enc->size(), 6u);
    EXPECT_STREQ(static_cast<const char*>(*enc), "%C3%A9");

    // A shorter second result replaces the first and is terminated in place.
    EXPECT_STREQ((*enc)("x"), "x");
    EXPECT_EQ(enc->size(), 1u);
    EXPECT_STREQ((*enc)(""), "");
    EXPECT_EQ(enc->size(), 0u);
    EXPECT_STREQ((*enc)(static_cast<const char*>(nullptr)), "");

    EXPECT_STREQ((*dec)("abc%"), "abc?");
    EXPECT_STREQ((*dec)("%41"), "A");  // no state leaks from the broken escape
    EXPECT_EQ(dec->size(), 1u);
}

TEST_F(UriTest, DecodeOfEncodeIsIdentityOnRandomBytes) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 63, so empty input is drawn too.
        std::string in(rng() % 64, '\0');
        for (char& c : in) c = char(rng());
        const std::string esc = encoded(*enc, in);
        // The allowed set is the unreserved bytes plus the two characters that escaping itself
        // produces, "+" and "%".
        EXPECT_EQ(esc.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789!'()-._~+%"),
                  std::string::npos);
        EXPECT_EQ(decoded(*dec, esc), in);
    }
}

TEST_F(UriTest, LongInputsCrossBlockBoundaries) {
    std::mt19937 rng(7);
    std::string in(200001, '\0');
    for (char& c : in) c = char(rng());
    const std::string esc = encoded(*enc, in);
    // 71 of the 256 byte values stay one byte long and the other 185 become three, so random input
    // must grow.
    EXPECT_GT(esc.size(), in.size());
    EXPECT_EQ(decoded(*dec, esc), in);
}

// Splitting the input anywhere, escapes included, gives the output of one chunk.
TEST(UriDecoderCtxTest, ChunkedInputMatchesWholeInput) {
    const std::string inputs[] = {"a+b%26c%3d", "%%41%G1x%4Gx", "%e9%C3%a9+", "abc%4", "%"};
    for (const std::string& in : inputs) {
        QZUriDecoderCtx whole;
        whole.Reset();
        whole.Convert(in.data(), in.data() + in.size());
        whole.Flush();
        const std::string want(whole.result.data, whole.result.length);
        // One context serves all the cuts of an input, so Reset must also clear an escape left
        // over from the previous round.
        QZUriDecoderCtx ctx;
        for (size_t cut1 = 0; cut1 <= in.size(); ++cut1) {
            // Starting at cut1 lets pieces be empty: for "%" the cuts are 0,0, then 0,1, then 1,1.
            for (size_t cut2 = cut1; cut2 <= in.size(); ++cut2) {
                ctx.Reset();
                ctx.Convert(in.data(), in.data() + cut1);
                ctx.Convert(in.data() + cut1, in.data() + cut2);
                ctx.Convert(in.data() + cut2, in.data() + in.size());
                // Flush settles an escape the input left unfinished: "abc%4" gets its "?" here.
                ctx.Flush();
                EXPECT_EQ(std::string(ctx.result.data, ctx.result.length), want)
                    << in << " cut at " << cut1 << "," << cut2;
            }
        }
    }
}

TEST(UriEncoderCtxTest, ChunkedInputMatchesWholeInput) {
    const std::string in = "a b&c=d/\xC3\xA9*";
    QZUriEncoderCtx ctx;
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        ctx.Reset();
        ctx.Convert(in.data(), in.data() + cut);
        ctx.Convert(in.data() + cut, in.data() + in.size());
        ctx.Flush();
        EXPECT_EQ(std::string(ctx.result.data, ctx.result.length), "a+b%26c%3Dd%2F%C3%A9%2A");
    }
}

}  // namespace
