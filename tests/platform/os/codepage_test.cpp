#include "os/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "os/acp.h"
#include "support/streaming.h"

namespace {

using qztest::Bytes;
using qztest::Units;

// The code page objects as pipeline stages, so the streaming helper applies.
class DecoderStage : public QZInputCtx {
public:
    explicit DecoderStage(unsigned cp) : decoder(cp) {}
    void Reset() override { decoder.reset(); }
    void Convert(UnitBuffer& out, const char* b, const char* e) override { decoder.decode(out, b, e); }
    void Flush(UnitBuffer& out) override { decoder.flush(out); }
    qzos::CodePageDecoder decoder;
};

// Unencodable characters are written as "[hex]" so tests see what was reported.
void writeHex(ByteBuffer& out, uint32_t cp, void*) {
    char text[16];
    int n = snprintf(text, sizeof text, "[%X]", unsigned(cp));
    out.append(text, uint32_t(n));
}

class EncoderStage : public QZOutputCtx {
public:
    EncoderStage(unsigned cp, qzos::CodePageEncoder::UnencodableWriter w) : encoder(cp), writer(w) {}
    void Reset() override { encoder.reset(); }
    void Convert(ByteBuffer& out, const unsigned short* b, const unsigned short* e) override {
        encoder.encode(out, b, e, writer);
    }
    void Flush(ByteBuffer& out) override { encoder.flush(out, writer); }
    qzos::CodePageEncoder encoder;
    qzos::CodePageEncoder::UnencodableWriter writer;
};

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(CodePage, EveryProjectCodePageIsAvailable) {
    for (unsigned cp : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u,
                        1257u, 1258u, 437u})
        EXPECT_TRUE(qzos::CodePageAvailable(cp)) << cp;
    EXPECT_FALSE(qzos::CodePageAvailable(12345));
}

TEST(CodePage, ZeroMeansTheAnsiCodePageAndUnknownPagesFallBackTo1252) {
    qzos::SetACPForTesting(932);
    qzos::CodePageDecoder acp;
    EXPECT_EQ(acp.codePage(), 932u);
    EXPECT_TRUE(acp.valid());
    qzos::SetACPForTesting(0);
    qzos::CodePageEncoder unknown(12345);
    EXPECT_EQ(unknown.codePage(), 1252u);
    EXPECT_FALSE(unknown.valid());
}

struct DecodeCase {
    unsigned cp;
    std::string in;
    Units out;
};

TEST(CodePageDecoder, ReplacesEachUndecodableByte) {
    const DecodeCase cases[] = {
        {1252, "A\x80Z", {'A', 0x20AC, 'Z'}},
        {1252, "A\x81\x8DZ", {'A', 0xFFFD, 0xFFFD, 'Z'}},  // unassigned in 1252
        {932, "\x82\xA0\x83\x41", {0x3042, 0x30A2}},
        {932, "\x82" "A", {0xFFFD, 'A'}},                // bad trail: read again
        {932, "\x82\xA0\x82", {0x3042, 0xFFFD}},         // lead cut by the end
        {936, "\xC4\xE3\xBA\xC3", {0x4F60, 0x597D}},
        {949, "\xB0\xA1", {0xAC00}},
        {950, "\xA4\xA4", {0x4E2D}},
        {437, "\x82\xDB", {0x00E9, 0x2588}},
    };
    for (const auto& c : cases) {
        DecoderStage stage(c.cp);
        EXPECT_EQ(qztest::ConvertWhole(stage, B(c.in)), c.out) << c.cp << " " << c.in;
    }
}

TEST(CodePageDecoder, JoinsACharacterSplitBetweenChunks) {
    DecoderStage stage(932);
    EXPECT_EQ(qztest::ConvertChunks(stage, B("x\x82\xA0y"), {2}), (Units{'x', 0x3042, 'y'}));
    EXPECT_EQ(qztest::ConvertChunks(stage, B("\x82" "A"), {1}), (Units{0xFFFD, 'A'}));
}

TEST(CodePageDecoder, StreamsInEveryCodePage) {
    // Lead bytes, trails, ASCII and bytes invalid somewhere, in all mixes.
    const std::string alphabet("A\x20\x40\x7F\x80\x81\x82\x8E\xA0\xA1\xA4\xB0\xC4\xD2\xE3\xEC\xF2\xFE\xFF", 19);
    for (unsigned cp : {932u, 936u, 949u, 950u, 874u, 1252u, 1258u}) {
        SCOPED_TRACE(cp);
        DecoderStage stage(cp);
        qztest::ExpectStreaming(stage, qztest::RandomBytes(alphabet, 24), 150, cp);
    }
}

TEST(CodePageDecoder, ACharacterHeldBackForACombiningMarkComesOutAtFlush) {
    DecoderStage stage(1258);
    // glibc composes a base letter with a following 1258 combining mark.
    Units held = qztest::ConvertWhole(stage, B("a"));
    EXPECT_EQ(held, Units{'a'});
    Units composed = qztest::ConvertChunks(stage, B("a\xEC"), {1});
    EXPECT_EQ(composed, qztest::ConvertWhole(stage, B("a\xEC")));
}

TEST(CodePageDecoder, ACharacterHeldBackKeepsItsPlaceBeforeAReplacement) {
    // 0x81 is unassigned in 1255 and 1258, whose decoders hold the letter
    // before it back for a combining mark.
    const struct {
        unsigned cp;
        const char* in;
        Units out;
    } cases[] = {
        {1258, "a\x81" "b", {'a', 0xFFFD, 'b'}},
        {1255, "\xE0\x81" "b", {0x05D0, 0xFFFD, 'b'}},
    };
    for (const auto& c : cases) {
        DecoderStage stage(c.cp);
        EXPECT_EQ(qztest::ConvertWhole(stage, B(c.in)), c.out) << c.cp;
        EXPECT_EQ(qztest::ConvertChunks(stage, B(c.in), {1, 2}), c.out) << c.cp;
    }
}

struct EncodeCase {
    unsigned cp;
    Units in;
    std::string out;
};

TEST(CodePageEncoder, ReportsWhatTheCodePageCannotHold) {
    const EncodeCase cases[] = {
        {1252, {'a', 0x20AC, 'b'}, "a\x80" "b"},
        {437, {'a', 0x20AC, 'b'}, "a[20AC]b"},
        {1252, {0x0100}, "[100]"},                        // no best-fit "A"
        {1252, {0xD83D, 0xDE00, 'x'}, "[1F600]x"},        // a pair is one character
        {1252, {0xD83D, 'x'}, "[FFFD]x"},                 // lone high
        {1252, {'x', 0xDE00}, "x[FFFD]"},                 // lone low
        {1252, {0xDE00, 0xD83D}, "[FFFD][FFFD]"},         // reversed pair; high cut at flush
        {932, {0x3042, 0x00E9, '\\'}, "\x82\xA0[E9]\\"},
        {936, {0x4F60}, "\xC4\xE3"},
    };
    for (const auto& c : cases) {
        EncoderStage stage(c.cp, writeHex);
        EXPECT_EQ(S(qztest::ConvertWhole(stage, c.in)), c.out) << c.cp << " " << c.out;
    }
}

TEST(CodePageEncoder, WritesAQuestionMarkWithoutAWriter) {
    EncoderStage stage(1252, nullptr);
    EXPECT_EQ(S(qztest::ConvertWhole(stage, {'a', 0x4E00, 0xD83D, 0xDE00, 0xD800})), "a???");
}

TEST(CodePageEncoder, JoinsASurrogatePairSplitBetweenChunks) {
    EncoderStage stage(1252, writeHex);
    EXPECT_EQ(S(qztest::ConvertChunks(stage, {'a', 0xD83D, 0xDE00}, {2})), "a[1F600]");
    qztest::ExpectStreaming(stage, qztest::RandomUnits({'a', 0xE9, 0x20AC, 0x4E00, 0xD83D, 0xDE00}, 20));
    EncoderStage dbcs(932, writeHex);
    qztest::ExpectStreaming(dbcs, qztest::RandomUnits({'a', 0x3042, 0xFF76, 0xE9, 0xD83D, 0xDE00}, 20));
}

TEST(CodePageEncoder, CanEncodeAnswersForScalarValues) {
    qzos::CodePageEncoder latin(1252), japanese(932);
    EXPECT_TRUE(latin.canEncode('A'));
    EXPECT_TRUE(latin.canEncode(0x20AC));
    EXPECT_FALSE(latin.canEncode(0x0100));
    EXPECT_FALSE(latin.canEncode(0x1F600));
    EXPECT_FALSE(latin.canEncode(0xD800));
    EXPECT_FALSE(latin.canEncode(0x110000));
    EXPECT_TRUE(japanese.canEncode(0x3042));
    EXPECT_FALSE(japanese.canEncode(0x0E01));
}

}  // namespace
