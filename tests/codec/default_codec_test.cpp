/*
 * Checks the default charset decoder and encoder against the system's iconv, for ANSI code pages
 * 1252, 437 and 932. The parameterized tests ask iconv about one character at a time, gather the
 * inputs and answers into one long sequence, and expect the codec to turn the whole input into the
 * same output. The codecs are built while a test override of the code page is in force, so the
 * override has to come before construction. A last test pins down hand-picked cases with literal
 * bytes and units.
 */
#include "codec/default_codec.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <string>
#include <vector>

#include "os/acp.h"
#include "support/streaming.h"

namespace {

using qztest::Bytes;
using qztest::Units;

// Naming the byte order keeps iconv from writing a byte order mark and lets its bytes be read
// directly as native unsigned shorts.
const char* const kUtf16 = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-16LE" : "UTF-16BE";

// iconv on one character at a time: what the code page makes of it, or
// nothing when it cannot convert it.
class Oracle {
  public:
    explicit Oracle(unsigned cp) {
        std::string name = "CP" + std::to_string(cp);
        toUnits = iconv_open(kUtf16, name.c_str());
        fromUnits = iconv_open(name.c_str(), kUtf16);
    }
    ~Oracle() {
        iconv_close(toUnits);
        iconv_close(fromUnits);
    }
    bool decode(const Bytes& in, Units* out) {
        out->assign(8, 0);
        return run(toUnits, in.data(), in.size(), reinterpret_cast<char*>(out->data()), out->size() * 2, out,
                   2);
    }
    bool encode(unsigned short unit, Bytes* out) {
        out->assign(8, 0);
        return run(fromUnits, reinterpret_cast<const char*>(&unit), 2, out->data(), out->size(), out, 1);
    }

  private:
    // `unit` is the size in bytes of one element of `v`, whose own storage is the output buffer:
    // 16 bytes with 14 left over gives (16 - 14) / 2 = 1 code unit.
    template <class V>
    static bool run(iconv_t cd, const char* in, size_t inSize, char* out, size_t outSize, V* v, size_t unit) {
        // Returns the descriptor to its initial state, so a failed attempt cannot affect the next
        // character.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        char* dst = out;
        size_t left = outSize;
        // The second call writes out anything iconv still holds back. A lone lead byte fails here
        // as incomplete input, which sends the decoding test on to try pairs.
        bool ok = iconv(cd, &src, &inSize, &dst, &left) != size_t(-1) &&
                  iconv(cd, nullptr, nullptr, &dst, &left) != size_t(-1) && inSize == 0;
        v->resize((outSize - left) / unit);
        return ok;
    }
    iconv_t toUnits, fromUnits;
};

// Codecs built while the ANSI code page is `cp`.
class DefaultCodecs {
  public:
    // The override lasts only for the two constructions, so codecs of different code pages can
    // exist side by side.
    explicit DefaultCodecs(unsigned cp) {
        qzos::SetACPForTesting(cp);
        decoder.reset(new QZDefaultCharsetInputCtx);
        encoder.reset(new QZDefaultCharsetOuputCtx);
        qzos::SetACPForTesting(0);
    }
    std::unique_ptr<QZDefaultCharsetInputCtx> decoder;
    std::unique_ptr<QZDefaultCharsetOuputCtx> encoder;
};

class DefaultCodec : public ::testing::TestWithParam<unsigned> {};

// Every character of the code page (one and two bytes) decodes as iconv
// decodes it alone; a byte iconv rejects is U+FFFD.
TEST_P(DefaultCodec, DecodesEveryCharacterAsIconv) {
    Oracle oracle(GetParam());
    DefaultCodecs codecs(GetParam());
    Bytes all;
    Units expected, one;
    for (unsigned b = 0; b < 256; ++b) {
        if (oracle.decode({char(b)}, &one)) {
            all.push_back(char(b));
            expected.insert(expected.end(), one.begin(), one.end());
            continue;
        }
        for (unsigned t = 0x40; t < 256; ++t)
            if (oracle.decode({char(b), char(t)}, &one)) {
                all.insert(all.end(), {char(b), char(t)});
                expected.insert(expected.end(), one.begin(), one.end());
            }
    }
    EXPECT_EQ(qztest::ConvertWhole(*codecs.decoder, all), expected);
    std::vector<size_t> cuts;
    // The steps repeat as 2, 4, 1 (cuts at 1, 3, 7, 8, 10, 14), so cuts land on odd and even
    // offsets and split some double-byte characters.
    for (size_t at = 1; at < all.size(); at += at % 7 + 1) cuts.push_back(at);
    EXPECT_EQ(qztest::ConvertChunks(*codecs.decoder, all, cuts), expected);
}

TEST_P(DefaultCodec, EncodesEveryCodeUnitAsIconvOrAsAQuestionMark) {
    Oracle oracle(GetParam());
    DefaultCodecs codecs(GetParam());
    Units all;
    Bytes expected, one;
    // The counter is wider than a code unit; an unsigned short would wrap to 0 and never end the
    // loop.
    for (unsigned u = 0; u < 0x10000; ++u) {
        // A surrogate is no character alone, so iconv has no answer to compare.
        if (u >= 0xD800 && u < 0xE000) continue;
        all.push_back((unsigned short)u);
        if (oracle.encode((unsigned short)u, &one))
            expected.insert(expected.end(), one.begin(), one.end());
        else
            expected.push_back('?');
    }
    EXPECT_EQ(qztest::ConvertWhole(*codecs.encoder, all), expected);
}

TEST_P(DefaultCodec, Streams) {
    DefaultCodecs codecs(GetParam());
    qztest::ExpectStreaming(
        *codecs.decoder,
        qztest::RandomBytes("aa<\x20\x41\x7F\x80\x81\x82\x9F\xA0\xA9\xDF\xE0\xFC\xFD\xFF", 30));
    qztest::ExpectStreaming(
        *codecs.encoder, qztest::RandomUnits({'a', '<', 0xE9, 0x20AC, 0x3042, 0x4E00, 0xD83D, 0xDE00}, 30));
}

INSTANTIATE_TEST_SUITE_P(Acp, DefaultCodec, ::testing::Values(1252u, 437u, 932u));

TEST(DefaultCodecCases, FollowTheAnsiCodePage) {
    DefaultCodecs western(1252), japanese(932), dos(437);
    std::string single;
    // Alternates bytes from 0xE0 up with letters, starting E0 62. Code page 932 would join those
    // two into one character; 1252 must give one unit per byte, hence 128.
    for (int i = 0; i < 128; ++i) single += char(i % 2 ? 'a' + i % 26 : 0xE0 + i % 32);
    EXPECT_EQ(qztest::ConvertWhole(*western.decoder, Bytes(single.begin(), single.end())).size(), 128u);

    EXPECT_EQ(qztest::ConvertWhole(*western.encoder, {'a', 0x4E00, 0x0100, 0xE9}),
              (Bytes{'a', '?', '?', char(0xE9)}));
    EXPECT_EQ(qztest::ConvertWhole(*dos.encoder, {0xE9, 0x20AC}), (Bytes{char(0x82), '?'}));
    // A double-byte character split between two Convert calls is joined;
    // a lead byte cut by the end is U+FFFD.
    EXPECT_EQ(qztest::ConvertChunks(*japanese.decoder, {char(0x82), char(0xA0), char(0x82)}, {1}),
              (Units{0x3042, 0xFFFD}));
    // The surrogate pair is one character the code page lacks, so it yields one question mark, not
    // two.
    EXPECT_EQ(qztest::ConvertWhole(*japanese.encoder, {0x3042, 0xD83D, 0xDE00, 'x'}),
              (Bytes{char(0x82), char(0xA0), '?', 'x'}));
}

}  // namespace
