// The fused kernels against the stages they stand for: the same context
// built with and without its kernel must give the same bytes on valid,
// random and malformed input, however the input is cut into Convert() calls.
#include "codec/fused.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/contexts.h"
#include "codec/from_html.h"
#include "codec/html_entities.h"
#include "codec/utf8_codec.h"
#include "core/charsets.h"
#include "i18n/charset.h"
#include "i18n/transformer.h"
#include "support/hex.h"

namespace {

struct Pair {
    const char* source;
    const char* target;
    bool strict;
    int kind = QZOUT_PLAIN;  // the encoder's kind: QZOUT_HTML escapes markup
    bool htmlIn = false;     // the source's alternate table, references resolved after it
};

void PrintTo(const Pair& p, std::ostream* os) {
    *os << (p.htmlIn ? "HTML in " : "") << p.source << " to " << p.target
        << (p.kind == QZOUT_HTML ? " HTML" : "") << (p.strict ? "" : ", fallbacks");
}

// Reset, Convert over the pieces cut at `cuts` (sorted), Flush.
std::string drive(QZTransformCtxImpl& ctx, const std::string& in, const std::vector<size_t>& cuts = {}) {
    ctx.Reset();
    size_t from = 0;
    for (size_t cut : cuts) {
        ctx.Convert(in.data() + from, in.data() + cut);
        from = cut;
    }
    ctx.Convert(in.data() + from, in.data() + in.size());
    ctx.Flush();
    return std::string(ctx.result.data ? ctx.result.data : "", ctx.result.length);
}

void appendUtf8(std::string& s, uint32_t cp) {
    char bytes[4];
    s.append(bytes, qzutf8::encodeTo(bytes, cp));
}

// Text the kernels meet in practice and text they must hand over: ASCII
// runs of every length, bytes of any value, and for UTF-8 sources valid
// characters of every length beside overlong, surrogate, out-of-range, stray
// and cut sequences.
std::string randomText(std::mt19937& rng, bool utf8Source, size_t pieces) {
    static const char* const kBroken[] = {"\x80",     "\xC0\xAF",     "\xC2",     "\xE0\x80\x80",
                                          "\xE3\x81", "\xED\xA0\x80", "\xF0\x9F", "\xF4\x90\x80\x80",
                                          "\xFF",     "\xC3\x41"};
    std::string s;
    for (size_t i = 0; i < pieces; ++i) {
        switch (rng() % 6) {
            case 0:
                s.append(rng() % 40, char('a' + rng() % 26));
                break;
            case 1:
                s += char(rng() % 128);
                break;
            case 2:
                if (!utf8Source) {
                    s += char(0x80 + rng() % 128);
                } else {
                    appendUtf8(s, rng() % 2 ? 0xA0 + rng() % 0x60 : 0x80 + rng() % 0x780);
                }
                break;
            case 3:
                if (!utf8Source) {
                    s += char(0x80 + rng() % 128);
                    s += char(0x40 + rng() % 0xC0);
                } else {
                    uint32_t cp = 0x800 + rng() % 0xF800;
                    appendUtf8(s, (cp & 0xF800) == 0xD800 ? 0x3042 : cp);
                }
                break;
            case 4:
                if (!utf8Source) {
                    s += char(rng() % 256);
                } else {
                    appendUtf8(s, 0x10000 + rng() % 0x100000);
                }
                break;
            default:
                if (utf8Source) {
                    s += kBroken[rng() % (sizeof kBroken / sizeof *kBroken)];
                } else {
                    s += char(0x80 + rng() % 128);  // a lead byte before ASCII, or cut
                    s += char(rng() % 128);
                }
        }
    }
    return s;
}

// HTML text for the HTML kernels: markup and line breaks in every
// combination, bytes of any value, and references of every kind beside
// ones the reference decoder must refuse or that the input cuts.
std::string htmlText(std::mt19937& rng, size_t pieces) {
    static const char* const kOdd[] = {"&",
                                       "&#",
                                       "&#x",
                                       "&#;",
                                       "&#x;",
                                       "&#X41;",
                                       "&#0;",
                                       "&#xD800;",
                                       "&#55296;",
                                       "&#1114112;",
                                       "&#99999999999999;",
                                       "&#x1F600;",
                                       "&#128512;",
                                       "&#00065;",
                                       "&#4294967361;",
                                       "&#x100000041;",
                                       "&foo;",
                                       "&amp",
                                       "&ampx;",
                                       "&&amp;",
                                       "&AMP;",
                                       "&thetasymx;",
                                       "&e\xE9;",
                                       "&#6\xE9;",
                                       "&sup;",
                                       "&sup2;",
                                       "&#x41",
                                       "&#65",
                                       "&lt",
                                       "&nbsp ;"};
    static const char* const kMarkup[] = {"\r",       "\n", "\r\n", "\n\r", "\r\r", "\n\n",
                                          "\r\n\r\n", "<",  ">",    "\"",   "'",    "&"};
    std::string s;
    for (size_t i = 0; i < pieces; ++i) {
        switch (rng() % 7) {
            case 0:
                s.append(rng() % 40, char('a' + rng() % 26));
                break;
            case 1:
                s += kMarkup[rng() % (sizeof kMarkup / sizeof *kMarkup)];
                break;
            case 2:
                s += char(0x80 + rng() % 128);
                break;
            case 3:
                s += char(rng() % 256);
                break;
            case 4:
                s += std::string("&") + qzhtml::kEntities[rng() % qzhtml::kEntityCount].name;
                break;
            case 5:
                s += "&#" + std::to_string(rng() % 0x3000) + ";";
                break;
            default:
                s += kOdd[rng() % (sizeof kOdd / sizeof *kOdd)];
        }
    }
    return s;
}

class FusedKernel : public ::testing::TestWithParam<Pair> {
  protected:
    void SetUp() override {
        const Pair& pair = GetParam();
        source.reset(QZCharset::Create(pair.source));
        target.reset(QZCharset::Create(pair.target));
        // Without its data library a code page comes back as another charset.
        if (!source || !target || strcasecmp(source->GetName(), pair.source) != 0 ||
            strcasecmp(target->GetName(), pair.target) != 0)
            GTEST_SKIP() << "no charset data for the pair";
        fused = make(true);
        staged = make(false);
        levels[0].make(*this, fused.get());
        // The kernel as CPUs without AVX-512, without AVX2, and without
        // anything beyond the baseline, run it.
        qzfused::LimitSimd(qzfused::Simd::Avx2);
        avx2 = make(true);
        levels[1].make(*this, avx2.get());
        qzfused::LimitSimd(qzfused::Simd::Ssse3);
        ssse3 = make(true);
        levels[2].make(*this, ssse3.get());
        qzfused::LimitSimd(qzfused::Simd::Baseline);
        baseline = make(true);
        levels[3].make(*this, baseline.get());
        qzfused::LimitSimd(qzfused::Simd::Avx512);
    }

    std::unique_ptr<QZTransformCtxImpl> make(bool fuse) const {
        const QZCharsetBase* from = QZCharsetBase::From(source.get());
        const QZCharsetBase* to = QZCharsetBase::From(target.get());
        return std::unique_ptr<QZTransformCtxImpl>(new QZTransformCtxImpl(
            decoder(*from), to->CreateOutputCtx(GetParam().strict, GetParam().kind), fuse));
    }

    static QZInputCtx* decoder(const QZCharsetBase& from) {
        if (!GetParam().htmlIn) return from.CreateInputCtx(true);
        return new QZCompositeInputCtx(from.CreateInputCtx(false), new QZFromHTMLCtx);
    }

    bool utf8Source() const { return std::string(GetParam().source) == "utf-8"; }
    bool html() const { return GetParam().htmlIn || GetParam().kind == QZOUT_HTML; }

    std::string text(std::mt19937& rng, size_t pieces) const {
        return html() ? htmlText(rng, pieces) : randomText(rng, utf8Source(), pieces);
    }

    void expectSame(const std::string& in) {
        const std::string want = drive(*staged, in);
        ASSERT_EQ(drive(*fused, in), want) << qztest::Hex(in);
        ASSERT_EQ(drive(*avx2, in), want) << qztest::Hex(in) << " (AVX2)";
        ASSERT_EQ(drive(*ssse3, in), want) << qztest::Hex(in) << " (SSSE3)";
        ASSERT_EQ(drive(*baseline, in), want) << qztest::Hex(in) << " (baseline)";
    }

    // The text at [begin, end) converted whole, as a transformer converts
    // it, by every level's kernel: the stages' bytes. Where the text lies
    // is the caller's (storage of its exact size, before a guard page).
    void expectWholeSame(const char* begin, const char* end) {
        const std::string in(begin, end);
        expectWhole(begin, end, drive(*staged, in), qztest::Hex(in));
    }

    // The same with the bytes wanted given, [begin, end) as it is (null or
    // reversed too): each level's context converts it with ConvertWhole(),
    // and the transformer of its kernel on a twin context as it converts
    // it, after `cut` when given (a Convert() that leaves the stages amid a
    // character).
    void expectWhole(const char* begin, const char* end, const std::string& want, const std::string& what,
                     const std::string* cut = nullptr) {
        for (Level& level : levels) {
            if (cut) level.ctx->Convert(cut->data(), cut->data() + cut->size());
            level.ctx->ConvertWhole(begin, end);
            const ByteBuffer& result = level.ctx->result;
            ASSERT_EQ(std::string(result.data ? result.data : "", result.length), want) << what;
            if (!level.transformer) continue;
            if (cut) level.twin->Convert(cut->data(), cut->data() + cut->size());
            const char* const converted = (*level.transformer)(begin, end);
            ASSERT_EQ(std::string(converted, level.transformer->size()), want) << what << " (transformer)";
            ASSERT_EQ(converted[level.transformer->size()], '\0') << what << " (transformer)";
        }
    }

    // A kernel level: its context, and its kernel's own transformer (the
    // one QZPCharTransformer::Create() gives) on a twin context the
    // transformer owns; none for a pair the contexts' transformer takes.
    struct Level {
        QZTransformCtxImpl* ctx = nullptr;
        QZTransformCtxImpl* twin = nullptr;
        std::unique_ptr<QZPCharTransformer> transformer;

        void make(const FusedKernel& test, QZTransformCtxImpl* levelCtx) {
            ctx = levelCtx;
            std::unique_ptr<QZTransformCtxImpl> context = test.make(true);
            if (!context->kernel()) return;
            transformer.reset(context->kernel()->MakeTransformer(context.get()));
            if (transformer) twin = context.release();
        }
    };

    std::unique_ptr<QZCharset> source, target;
    std::unique_ptr<QZTransformCtxImpl> fused, staged, avx2, ssse3, baseline;
    Level levels[4];  // fused, avx2, ssse3, baseline
};

TEST_P(FusedKernel, ThePairHasAKernel) {
    std::unique_ptr<QZInputCtx> decoder(this->decoder(*QZCharsetBase::From(source.get())));
    std::unique_ptr<QZOutputCtx> encoder(
        QZCharsetBase::From(target.get())->CreateOutputCtx(GetParam().strict, GetParam().kind));
    EXPECT_NE(qzfused::Make(decoder.get(), encoder.get()), nullptr);
}

// Every byte value alone, after ASCII and before ASCII, and every pair of
// a non-ASCII byte with any byte: leads, trails, unmapped bytes.
TEST_P(FusedKernel, EveryByteAndPairGivesTheStagesBytes) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, char(b));
        expectSame(one);
        expectSame("ab" + one + "cd");
        for (int c = 0; c < 256; c += utf8Source() ? 1 : 3) {
            expectSame(std::string(1, char(0x80 | b)) + char(c));
            expectSame(std::string(1, char(0x80 | b)) + char(c) + "x");
        }
    }
}

// Characters of the code page's own script as the source writes them: the
// UTF-8 of the single-byte target's bytes C0-DF, or the bytes themselves.
std::string scriptLetters(const Pair& pair) {
    const bool utf8Source = std::string(pair.source) == "utf-8";
    const char* codePage = utf8Source ? pair.target : pair.source;
    std::string bytes;
    for (int b = 0xC0; b < 0xE0; ++b) bytes += char(b);
    if (!utf8Source) return bytes;
    std::unique_ptr<QZCharset> from(QZCharset::Create(codePage)), to(QZCharset::Create("utf-8"));
    QZTransformCtxImpl decode(QZCharsetBase::From(from.get())->CreateInputCtx(true),
                              QZCharsetBase::From(to.get())->CreateOutputCtx(true, QZOUT_PLAIN), false);
    return drive(decode, bytes);
}

// The same pairs inside the kernels' 16-byte blocks: after a block of
// two-byte characters a block may take whole (13 bytes and 3 of ASCII), at
// the next blocks' first, middle and last positions (of 16, 32 and 64),
// amid ASCII and amid letters of the code page's script (a lead byte at a
// block's end).
TEST_P(FusedKernel, EveryPairInsideABlockGivesTheStagesBytes) {
    const std::string latin = utf8Source() ? "\xC3\xA9t\xC2\xA0\xC3\xBF\xC2\xBF"
                                             "e\xC3\x80"
                                           : "\xE9t\xA0\xFF\xBF"
                                             "e\xC0";
    const std::string letters = scriptLetters(GetParam());
    for (const std::string& filler : {std::string(64, 'a'), letters + " " + letters + "," + letters}) {
        const std::string text =
            latin + std::string(16 - latin.size() % 16, 'a') + filler.substr(0, 48) + latin + "z";
        for (size_t at : {16, 23, 30, 31, 32, 47, 63, 64})
            for (int b = 0x80; b < 256; ++b)
                for (int c = 0; c < 256; c += utf8Source() ? 1 : 5) {
                    std::string in = text;
                    in[at] = char(b);
                    in[at + 1] = char(c);
                    expectSame(in);
                }
    }
}

// Every non-ASCII byte in a run, an ASCII byte after every seventh,
// rotated so that each byte falls at every lane of the blocks that take many
// at once (of 16 and 32, mixing one-, two- and three-byte characters), and
// cut at each length up to two such blocks.
TEST_P(FusedKernel, RunsOfEveryByteAtEveryLaneGiveTheStagesBytes) {
    std::string run;
    for (int b = 0x80; b < 0x100; ++b) {
        run += char(b);
        if (b % 7 == 0) run += char(' ' + b % 64);
    }
    for (size_t shift = 0; shift < 32; ++shift) {
        const std::string in = run.substr(shift) + run.substr(0, shift);
        expectSame(in);
        for (size_t length = 16; length < 64; ++length) expectSame(in.substr(0, length));
    }
}

// Short texts converted whole one after the other on the same contexts, as
// a transformer converts them: each gives the stages' bytes, whatever the
// text before left in the stages (a cut or malformed end). Texts are cut at
// any length up to 100 bytes, amid characters too; null and reversed ranges
// are empty.
TEST_P(FusedKernel, ShortTextsConvertedWholeInTurnGiveTheStagesBytes) {
    const std::string letters = scriptLetters(GetParam());
    std::mt19937 rng(13);
    for (int round = 0; round < 4000; ++round) {
        std::string in = round % 2 ? text(rng, 1 + rng() % 6) : letters.substr(rng() % letters.size());
        in.resize(std::min<size_t>(in.size(), rng() % 101));
        const std::string what = qztest::Hex(in) + " in round " + std::to_string(round);
        if (round % 11) {
            expectWhole(in.data(), in.data() + in.size(), drive(*staged, in), what);
        } else if (round % 2) {
            expectWhole(nullptr, nullptr, "", what);
        } else {
            expectWhole(in.data() + in.size(), in.data(), "", what);
        }
    }
}

// Texts of every length up to 40, which the character loop takes whole or
// after the blocks, at every offset from an aligned start: whole, cut amid
// a character, or with a malformed or four-byte sequence at the end or
// inside. Converted whole one after the other, as a transformer does, now
// and then after a Convert() that left the stages amid a character.
TEST_P(FusedKernel, ShortTextsOfEveryLengthAndOffsetGiveTheStagesBytes) {
    const std::string letters = scriptLetters(GetParam());
    std::mt19937 rng(40);
    std::string mix;
    while (mix.size() < 600) {
        mix += letters.substr(rng() % letters.size(), rng() % 12);
        mix += rng() % 3 ? " " : text(rng, 1 + rng() % 3);
    }
    const std::string cut = utf8Source() ? "\xE3\x81" : "\x81";
    static const char* const kOdd[] = {
        "", "\xC3", "\xE0\xB8", "\xF0\x9F\x98", "\x80", "\xFF", "\xC3\x41", "\xC0\xAF", "\xC1\xBF",
        "\xE0\x81\x81", "\xED\xA0\x80", "\xF0\x9F\x98\x80",
        // An ideograph before or after an overlong Greek letter or a surrogate.
        "\xE4\xB8\x80\xE0\x8E\x91"
        "ab",
        "\xE0\x8E\x91\xE4\xB8\x80"
        "ab",
        "\xE4\xB8\x80\xED\xA0\x80"
        "ab"};
    for (size_t length = 0; length <= 40; ++length)
        for (size_t offset = 0; offset < 32; ++offset)
            for (const char* odd : kOdd) {
                std::string in = mix.substr(rng() % (mix.size() - length), length);
                in.insert(rng() % 2 ? in.size() : rng() % (in.size() + 1), odd);
                const std::string buffer = std::string(offset, 'x') + in;
                expectWhole(buffer.data() + offset, buffer.data() + buffer.size(), drive(*staged, in),
                            qztest::Hex(in) + " at offset " + std::to_string(offset),
                            (length + offset) % 5 == 0 ? &cut : nullptr);
            }
}

// Three bytes that end the text, as the character loop tests them at once:
// a letter of the script, a character without an entry, overlongs (of §,
// two bytes in the double-byte code pages), a surrogate, the start of a four-byte character, a lead with a
// trail and ASCII, after every length of the script's text: up to 140
// bytes, as the AVX-512 blocks meet the end anywhere in a first or second
// block's masked loads.
TEST_P(FusedKernel, ThreeBytesThatEndTheTextGiveTheStagesBytes) {
    const std::string letters = scriptLetters(GetParam());
    const std::string letter = utf8Source() ? "\xE3\x81\x82" : letters.substr(0, 2);
    static const char* const kEnds[] = {"\xE0\xA0\x80", "\xE0\x81\x81", "\xE0\x82\xA7", "\xED\xA0\x80",
                                        "\xF0\x9F\x98", "\xE3\x81\x41", "\xEF\xBF\xBD"};
    std::vector<std::string> ends(std::begin(kEnds), std::end(kEnds));
    ends.push_back(letter);
    std::string mix;
    for (std::mt19937 rng(3); mix.size() < 160;)
        mix += letters.substr(rng() % letters.size(), 1 + rng() % 6) + " ";
    for (size_t length = 0; length <= 140; ++length)
        for (const std::string& end : ends) {
            const std::string in = mix.substr(0, length) + end;
            expectWholeSame(in.data(), in.data() + in.size());
        }
}

// Short texts of the script's words with one byte between them, as the
// character loop takes them in a run: a space, or ASCII followed by what
// ends the run (a stray trail, a lead cut or malformed, a four-byte
// character), then ASCII to the end of every length up to 9, which the
// loop reads as the text's last 8 bytes. Converted whole from storage of
// the text's size, which a sanitizer sees read past either end.
TEST_P(FusedKernel, WordsAndTheBytesBetweenThemGiveTheStagesBytes) {
    const std::string letters = scriptLetters(GetParam());
    const std::string ideographs = "\xE4\xB8\x80\xE6\xBC\xA2\xED\x95\x9C";
    static const char* const kBetween[] = {" ",
                                           "\n\x80",
                                           " \xC3",
                                           " \xC3"
                                           "A",
                                           " \xE0\xB8",
                                           " \xF0\x9F\x98\x80",
                                           " \xFF",
                                           "  ",
                                           " \xED\xA0\x80"};
    std::mt19937 rng(7);
    for (const char* between : kBetween)
        for (size_t tail = 0; tail <= 9; ++tail)
            for (int round = 0; round < 60; ++round) {
                const std::string& script = round % 3 ? letters : ideographs;
                std::string in;
                for (int word = 0; word < 3; ++word)
                    in += script.substr(rng() % script.size(), rng() % 9) + (word < 2 ? between : "");
                in += std::string("e.,;!?-xy").substr(0, tail);
                const std::vector<char> exact(in.begin(), in.end());
                expectWholeSame(exact.data(), exact.data() + exact.size());
            }
}

// Letters of the script, some cut or followed by each byte, at every offset
// from a block's start: the blocks of two-byte characters take them whole.
TEST_P(FusedKernel, ScriptTextAtEveryOffsetGivesTheStagesBytes) {
    const std::string letters = scriptLetters(GetParam());
    std::mt19937 rng(88);
    for (size_t offset = 0; offset < 17; ++offset)
        for (int round = 0; round < 40; ++round) {
            std::string in(offset, 'a');
            while (in.size() < 80) {
                const size_t from = rng() % letters.size(), length = rng() % 12;
                in += letters.substr(from, length);
                in += rng() % 4 ? " " : std::string(1, char(rng() % 256));
            }
            expectSame(in);
        }
}

TEST_P(FusedKernel, RandomTextGivesTheStagesBytes) {
    std::mt19937 rng(8);
    for (int round = 0; round < 3000; ++round) expectSame(text(rng, 1 + rng() % 30));
}

// Every single cut and random cuts into up to five pieces: the kernel hands
// over a character it sees cut, and takes over again once the stages are
// idle.
TEST_P(FusedKernel, AnyCutsGiveTheWholeTextsBytes) {
    std::mt19937 rng(80);
    for (int round = 0; round < 300; ++round) {
        const std::string in = text(rng, 1 + rng() % 12);
        const std::string want = drive(*staged, in);
        for (size_t cut = 0; cut <= in.size(); ++cut) {
            ASSERT_EQ(drive(*fused, in, {cut}), want) << qztest::Hex(in) << cut;
            ASSERT_EQ(drive(*avx2, in, {cut}), want) << qztest::Hex(in) << cut << " (AVX2)";
            ASSERT_EQ(drive(*ssse3, in, {cut}), want) << qztest::Hex(in) << cut << " (SSSE3)";
            ASSERT_EQ(drive(*baseline, in, {cut}), want) << qztest::Hex(in) << cut << " (baseline)";
        }
        for (int k = 0; k < 20; ++k) {
            std::vector<size_t> cuts(1 + rng() % 4);
            for (size_t& c : cuts) c = rng() % (in.size() + 1);
            std::sort(cuts.begin(), cuts.end());
            ASSERT_EQ(drive(*fused, in, cuts), want) << qztest::Hex(in);
        }
    }
}

// The context's own blocks cut long inputs: characters, and the longest
// reference name, are placed across each block boundary at every offset.
TEST_P(FusedKernel, LongTextAcrossTheBlocksGivesTheStagesBytes) {
    std::mt19937 rng(800);
    for (size_t shift = 0; shift < 11; ++shift) {
        std::string in(8192 - 10 + shift, 'q');
        in += "&thetasym;";
        while (in.size() < 3 * 8192) in += text(rng, 50);
        expectSame(in);
    }
}

// The kernels' 16-byte blocks: one or two characters they must look at
// placed at every position of the first blocks, beside plain ASCII.
TEST_P(FusedKernel, CharactersAtEveryBlockPositionGiveTheStagesBytes) {
    const std::vector<std::string> specials =
        html()         ? std::vector<std::string>{"&amp;", "&#233;", "<", "\r\n", "\n", "\xE9", "&"}
        : utf8Source() ? std::vector<std::string>{"\xC3\xA9",         "\xC2\xA0", "\xC2\x9F", "\xE3\x81\x82",
                                                  "\xF0\x9F\x98\x80", "\xC3",     "\x80"}
                       : std::vector<std::string>{"\xE9", "\x81\x40", "\xFF", "\x80\x41"};
    for (const std::string& one : specials)
        for (const std::string& two : specials)
            for (size_t i = 0; i < 40; ++i) {
                std::string in(64, 'a');
                in.insert(i, one);
                in.insert((i * 7 + 3) % in.size(), two);
                expectSame(in);
            }
}

// The two-byte characters of a code page to UTF-8 as the stages read them:
// each lead with a few trails from A1 up and, where the code page has
// them, from 40 to 7E; and the single bytes from 80 up that are a
// character of their own. Only single bytes for a single-byte code page.
struct DoubleBytes {
    std::vector<std::string> highTrail, asciiTrail, singles;
};

DoubleBytes doubleBytes(QZTransformCtxImpl& staged, const Pair& pair) {
    DoubleBytes found;
    if (std::string(pair.target) != "utf-8" || pair.kind != QZOUT_PLAIN || pair.htmlIn) return found;
    const std::string replacement = "\xEF\xBF\xBD";
    // A line feed is no code page's trail.
    auto oneCharacter = [&](const std::string& in) {
        const std::string out = drive(staged, in + "\n");
        return out.size() >= 3 && out.size() <= 4 && out.compare(0, 3, replacement) != 0;
    };
    for (int lead = 0x80; lead < 0x100; ++lead) {
        const std::string single(1, char(lead));
        if (oneCharacter(single)) found.singles.push_back(single);
        for (int trail : {0xA1, 0xB5, 0xE9, 0xFE, 0x41, 0x5A, 0x61, 0x7E}) {
            const std::string two = single + char(trail);
            if (!oneCharacter(single) && oneCharacter(two))
                (trail < 0x80 ? found.asciiTrail : found.highTrail).push_back(two);
        }
    }
    return found;
}

// Runs of two-byte characters, which the blocks of 64 take whole, broken at
// every character position of the first blocks by a byte from 80 up alone
// (a single-byte character, a lead that takes the next lead as its trail,
// a byte without mapping: the runs after it read in the other parity) or by
// a character whose trail is ASCII, behind an even and an odd count of
// ASCII bytes: the blocks' start and end fall before a lead, before a trail
// and amid each kind of run.
TEST_P(FusedKernel, RunsOfPairsBrokenAtEveryBlockPositionGiveTheStagesBytes) {
    const DoubleBytes chars = doubleBytes(*staged, GetParam());
    if (chars.highTrail.empty()) GTEST_SKIP() << "not a double-byte source";
    std::mt19937 rng(949);
    std::string run;
    while (run.size() < 220) run += chars.highTrail[rng() % chars.highTrail.size()];
    std::vector<std::string> breaks = chars.asciiTrail;
    for (int b = 0x80; b < 0x100; ++b) breaks.emplace_back(1, char(b));
    breaks.push_back("\x81\n");  // a lead before a byte no trail is
    for (size_t ascii : {1, 2})
        for (size_t at = 0; at < 150; at += 2)
            for (const std::string& b : breaks) {
                std::string in = std::string(ascii, 'a') + run;
                in.insert(ascii + at, b);
                expectSame(in);
            }
}

// Text of the double-byte script as it comes: characters with trails from
// A1 up and with ASCII trails (odd runs of bytes from 80 up), the odd
// single-byte character, words of ASCII and spaces; at every offset of a
// block and cut at every length around the shortest text the blocks take.
TEST_P(FusedKernel, DoubleByteTextAtEveryOffsetGivesTheStagesBytes) {
    const DoubleBytes chars = doubleBytes(*staged, GetParam());
    if (chars.highTrail.empty()) GTEST_SKIP() << "not a double-byte source";
    std::mt19937 rng(936);
    std::string text;
    while (text.size() < 1200) {
        const unsigned kind = rng() % 16;
        if (kind < 8) {
            text += chars.highTrail[rng() % chars.highTrail.size()];
        } else if (kind < 11 && !chars.asciiTrail.empty()) {
            text += chars.asciiTrail[rng() % chars.asciiTrail.size()];
        } else if (kind < 12 && !chars.singles.empty()) {
            text += chars.singles[rng() % chars.singles.size()];
        } else {
            text += std::string(rng() % 3 ? 1 : rng() % 40, " abc,1"[rng() % 6]);
        }
    }
    for (size_t offset = 0; offset < 66; ++offset) expectSame(text.substr(offset));
    for (size_t length = 60; length < 220; ++length) expectSame(text.substr(length % 7, length));
}

// General Punctuation (E2 80 80-BF: the dashes, quotes and ellipsis the
// blocks of two-byte characters take, beside ones the target lacks) at
// every position of the first 64-byte blocks, amid ASCII and amid the
// script's letters: whole, cut by the text's end, and beside another.
TEST_P(FusedKernel, PunctuationAtEveryBlockPositionGivesTheStagesBytes) {
    if (!utf8Source()) GTEST_SKIP() << "only UTF-8 has these bytes as one character";
    std::string words;
    while (words.size() < 140) words += scriptLetters(GetParam()) + " ";
    for (const std::string& filler : {std::string(140, 'a'), words.substr(0, 140)})
        for (int trail = 0x80; trail < 0xC0; ++trail)
            for (size_t at = 0; at < 134; ++at) {
                std::string in = filler;
                in.insert(at, {'\xE2', '\x80', char(trail)});
                expectSame(in);
                expectSame(in.substr(0, at + 1 + at % 2));
                in.insert((at * 7 + 5) % in.size(), "\xE2\x80\x94");
                expectSame(in);
            }
}

// Long text, which AVX-512 CPUs take in blocks at a fixed stride of 64
// bytes, a character across a block's end taken by the block it starts in
// and its trails dropped by the next: the script's words in each phase
// behind ASCII, broken at every place about the first blocks' ends by each
// kind of stop (ASCII, a stray trail, a lead cut or before ASCII, another
// script's character, punctuation, a four-byte character, a surrogate, a
// no-break space), after which the blocks go on at the stop's own stride.
TEST_P(FusedKernel, LongScriptTextBrokenAboutTheBlocksEndsGivesTheStagesBytes) {
    if (!utf8Source()) GTEST_SKIP() << "the blocks read UTF-8";
    // The letters of the script's own leads (those of four letters or
    // more), which the blocks take whole: not the private use characters
    // that stand for bytes the code page lacks, nor a sign of another
    // block (the multiplication sign amid the Arabic letters).
    const std::string letters = scriptLetters(GetParam());
    std::vector<std::string> all, characters;
    for (char byte : letters) {
        if ((byte & 0xC0) != 0x80) all.emplace_back();
        all.back() += byte;
    }
    auto lead = [](const std::string& c) { return c.substr(0, c.size() - 1); };
    for (const std::string& c : all)
        if (uint8_t(c[0]) < 0xEE && std::count_if(all.begin(), all.end(), [&](const std::string& d) {
                                        return lead(d) == lead(c);
                                    }) >= 4)
            characters.push_back(c);
    if (characters.empty()) GTEST_SKIP() << "a double-byte target: its bytes C0-DF are leads";
    std::mt19937 rng(264);
    std::string words;
    while (words.size() < 260) {
        for (size_t n = 1 + rng() % 9; n; --n) words += characters[rng() % characters.size()];
        words += " ";
    }
    static const char* const kBreaks[] = {"a",
                                          "\x80",
                                          "\xC3",
                                          "\xC3\x41",
                                          "\xE3\x81\x82",
                                          "\xE2\x80\x94",
                                          "\xE2\x80",
                                          "\xF0\x9F\x98\x80",
                                          "\xED\xA0\x80",
                                          "\xC2\xA0"};
    for (size_t phase = 0; phase < 3; ++phase) {
        const std::string text = std::string(phase, 'a') + words.substr(0, 260);
        expectSame(text);
        for (size_t end : {64, 128, 192})
            for (size_t at = end - 6; at < end + 6; ++at)
                for (const char* broken : kBreaks) {
                    std::string in = text;
                    in.insert(at, broken);
                    expectSame(in);
                    in.replace(at + std::strlen(broken), 1, "\x80");  // and a stray trail after it
                    expectSame(in);
                }
    }
}

// UTF-8 in the mix of CJK messages: kana, hangul and ideographs among
// ASCII words, spaces and punctuation, now and then a character the target
// writes by its own rule or lacks (private use, the last BMP character,
// Thai, Latin letters), a four-byte character or a sequence the decoder
// refuses: a surrogate, an overlong, a cut or stray byte, NUL.
std::string cjkText(std::mt19937& rng, size_t bytes) {
    static const std::string kCjk[] = {"\xE3\x81\x82", "\xE6\xBC\xA2", "\xE5\xAD\x97", "\xE3\x80\x81",
                                       "\xE3\x80\x80", "\xEF\xBD\xB1", "\xEA\xB0\x80", "\xED\x95\x9C",
                                       "\xE4\xB8\x80", "\xEF\xBC\x81", "\xE9\xBE\x9C", "\xE3\x83\xBC"};
    static const std::string kAscii[] = {" ", "%s", "a", "ok", ". ", "\n", "(1)", "\"", "OK "};
    static const std::string kOdd[] = {
        "\xC3\xA9",          "\xC2\xA0",         "\xC3\x97",         "\xEE\x80\x80", "\xEF\xBF\xBF",
        "\xE0\xB8\x81",      "\xF0\x9F\x98\x80", "\xED\xA0\x80",     "\xE0\x9F\xBF", "\xC0\xAF",
        "\xC1\xBF",          "\xE3\x81",         "\xF5\x80\x80\x80", "\x80",         "\xFF",
        std::string(1, '\0')};
    std::string s;
    while (s.size() < bytes) {
        const unsigned kind = rng() % 16;
        s += kind < 9    ? kCjk[rng() % (sizeof kCjk / sizeof *kCjk)]
             : kind < 15 ? kAscii[rng() % (sizeof kAscii / sizeof *kAscii)]
                         : kOdd[rng() % (sizeof kOdd / sizeof *kOdd)];
    }
    return s;
}

// The kernels from UTF-8, whose blocks take such text 16 bytes at a time
// whatever the characters' lengths.
class FusedFromUtf8Kernel : public FusedKernel {};

// Behind every count of ASCII bytes up to two blocks' worth, so that each
// character, odd or not, falls at every place of a block and across its end;
// and cut at every length, ending amid a character too.
TEST_P(FusedFromUtf8Kernel, CjkTextAtEveryOffsetGivesTheStagesBytes) {
    std::mt19937 rng(932);
    for (int round = 0; round < 40; ++round) {
        const std::string text = cjkText(rng, 160);
        for (size_t shift = 0; shift <= 33; ++shift) expectSame(std::string(shift, 'a') + text);
        for (size_t length = 0; length <= 100; ++length) expectSame(text.substr(0, length));
    }
}

// A run of three-byte characters, whose leads fall every third byte of the
// blocks in each phase, with one byte in it broken at every place of the
// first blocks: a trail missing or stray at the blocks' ends, a lead or
// ASCII where a trail belongs, a surrogate or overlong made of it. ASCII
// blocks follow, then the run again.
TEST_P(FusedFromUtf8Kernel, BrokenRunsOfThreeByteCharactersGiveTheStagesBytes) {
    std::string run;
    for (int i = 0; run.size() < 60; ++i) run += i % 2 ? "\xE6\xBC\xA2" : "\xED\x95\x9C";
    const std::string text = run + std::string(40, 'a') + run;
    const struct {
        const char* bytes;
        size_t replaced;  // bytes of the text they take the place of
    } kBreaks[] = {{"", 1},     {"a", 1},        {"\xE3", 1}, {"\xC3", 1},     {"\x80", 0},
                   {"\xA0", 1}, {"\xF0\x9F", 1}, {"\xFF", 1}, {"\xC3\xA9", 0}, {"a", 0}};
    for (size_t phase = 0; phase < 3; ++phase)
        for (size_t at = 0; at < 40; ++at)
            for (const auto& broken : kBreaks) {
                std::string in = std::string(phase, 'a') + text;
                in.replace(phase + at, broken.replaced, broken.bytes);
                expectSame(in);
            }
}

// Texts of 32 to 140 bytes, which AVX-512 CPUs take in two windows of 64
// at most, read only up to the text's end: the mix of CJK messages at every
// length, and a run of three-byte characters in each phase with one byte
// broken at every place about the windows' ends and the text's (a trail
// missing or stray, a lead where a trail belongs, a four-byte character,
// private use (without an entry in some pages), Thai (in none)).
TEST_P(FusedFromUtf8Kernel, TextsAboutTheWindowsEndsGiveTheStagesBytes) {
    std::mt19937 rng(128);
    for (int round = 0; round < 20; ++round) {
        const std::string text = cjkText(rng, 140);
        for (size_t length = 32; length <= 140; ++length) expectSame(text.substr(0, length));
    }
    std::string run;
    for (int i = 0; run.size() < 140; ++i) run += i % 2 ? "\xE6\xBC\xA2" : "\xED\x95\x9C";
    const char* const kBreaks[] = {"a",           "\x80", "\xE3", "\xC3", "\xF0\x9F\x98\x80", "\xEE\x80\x80",
                                   "\xE0\xB8\x81"};
    for (size_t length : {32, 63, 64, 65, 66, 100, 127, 128, 129, 130})
        for (size_t phase = 0; phase < 3; ++phase) {
            const std::string text = (std::string(phase, 'a') + run).substr(0, length);
            expectSame(text);
            std::vector<size_t> places;
            for (size_t at = 58; at < 70; ++at) places.push_back(at);
            for (size_t at = 122; at < 130; ++at) places.push_back(at);
            for (size_t at = length - 4; at < length; ++at) places.push_back(at);
            for (size_t at : places)
                for (const char* broken : kBreaks) {
                    if (at >= text.size()) continue;
                    std::string in = text;
                    in.replace(at, 1, broken);
                    expectSame(in);
                }
        }
}

// A run of three-byte characters longer than one pass of the blocks, a
// byte in it broken at every place about where the first pass ends and
// where the blocks stop before the end: there a character's trails are in
// a block not yet tested.
TEST_P(FusedFromUtf8Kernel, RunsBrokenWhereTheBlocksStopGiveTheStagesBytes) {
    std::string run;
    for (int i = 0; run.size() < 1200; ++i) run += i % 2 ? "\xE6\xBC\xA2" : "\xED\x95\x9C";
    for (size_t phase = 0; phase < 3; ++phase) {
        const std::string text = std::string(phase, 'a') + run;
        std::vector<size_t> places;
        for (size_t at = 700; at < 840; ++at) places.push_back(at);
        for (size_t at = text.size() - 40; at < text.size(); ++at) places.push_back(at);
        for (size_t at : places)
            for (const char* broken : {"a", "\xE3", "\xC3"}) {
                std::string in = text;
                in.replace(at, 1, broken);
                expectSame(in);
            }
    }
}

// Texts of 8 to 31 bytes as the short texts' loop takes them, 8 bytes at a
// step and the last 8 near the end: two three-byte characters at once, one
// with the ASCII byte before or after it, ASCII runs. Each character in
// turn is replaced by one the loop must leave to the character steps or to
// the stages: an overlong Greek letter (two bytes in the double-byte code
// pages), a surrogate, a halfwidth katakana (one byte in 932), private use,
// Thai, two- and four-byte characters, a cut lead, a stray trail, FF.
// Converted from storage of the text's size.
TEST_P(FusedFromUtf8Kernel, ShortWordsWithEachCharacterReplacedGiveTheStagesBytes) {
    static const char* const kPieces[] = {"\xED\x95\x9C", "\xE4\xB8\x80", "\xE3\x80\x80", " ", " ", "a"};
    static const char* const kOdd[] = {
        "",         "\xE0\x8E\x91",     "\xED\xA0\x80", "\xEF\xBD\xB1", "\xEE\x80\x80", "\xE0\xB8\x81",
        "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE3\x81",     "\x80",         "\xFF"};
    std::mt19937 rng(31);
    for (int round = 0; round < 240; ++round) {
        std::vector<std::string> chars;
        for (size_t size = 0; size < 8 + size_t(round % 24); size += chars.back().size())
            chars.push_back(kPieces[rng() % (sizeof kPieces / sizeof *kPieces)]);
        for (size_t at = 0; at <= chars.size(); ++at)
            for (const char* odd : kOdd) {
                std::string in;
                for (size_t i = 0; i < chars.size(); ++i) in += i == at ? std::string(odd) : chars[i];
                const std::vector<char> exact(in.begin(), in.end());
                expectWholeSame(exact.data(), exact.data() + exact.size());
                if (at == chars.size()) break;  // the text as it is, once
            }
    }
}

// Texts of 8 to 33 bytes, which AVX-512 CPUs take in one block when they
// are ASCII, letters of the script and punctuation alone: the script's
// letters with every lead and trail pair, or every byte before ASCII, and
// every three-byte character led by E0 (Thai letters) or E2 (punctuation)
// and any third byte, at the text's start, middle and end (a character cut
// by the end, a trail missing or stray, a character without a byte, one of
// another lead or length).
TEST_P(FusedFromUtf8Kernel, EveryPairInAShortTextGivesTheStagesBytes) {
    std::string letters = scriptLetters(GetParam());
    while (letters.size() < 40) letters += " " + letters;
    for (size_t length : {8, 9, 20, 31, 32, 33})
        for (size_t at : {size_t(0), length / 2 - 1, length - 3, length - 2}) {
            auto expectWith = [&](const std::string& bytes) {
                std::string in = letters.substr(0, length);
                in.replace(at, bytes.size(), bytes);
                expectSame(in.substr(0, length));
            };
            for (int b = 0x80; b < 0x100; ++b)
                for (int c = 0; c < 0x100; ++c) expectWith({char(b), char(c)});
            for (char first : {'\xE0', '\xE2'})
                for (int b = 0x80; b < 0xC0; ++b)
                    for (int c = 0; c < 0x100; ++c) expectWith({first, char(b), char(c)});
        }
}

// Short texts whose last byte is the last of a readable page: whatever
// reads past the text faults. Letters of the script, CJK and ASCII, cut at
// every length that ends amid a character too.
TEST_P(FusedFromUtf8Kernel, ShortTextsEndingBeforeAnUnreadablePageGiveTheStagesBytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* const pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* const guard = static_cast<char*>(pages) + page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    std::mt19937 rng(4096);
    const std::string letters = scriptLetters(GetParam());
    for (const std::string& text : {letters + " " + letters, cjkText(rng, 80), std::string(80, 'a')})
        for (size_t length = 0; length <= 70; ++length) {
            const std::string in = text.substr(text.size() - length);
            std::copy(in.begin(), in.end(), guard - length);
            expectWholeSame(guard - length, guard);
        }
    munmap(pages, 2 * page);
}

class FusedHtmlOutKernel : public FusedKernel {};

// The kernels to HTML take windows of 64 bytes with up to two stops one
// fixed way. Two stops of every kind (line breaks, markup, non-ASCII bytes
// that are or are not references) at every place of the first two windows,
// the second at distances that put it beside the first, at the window's
// ends and in the next window; now and then a third one in the same
// window. Also cut after the first stop, so that a break's state crosses
// from one Convert() to the next.
TEST_P(FusedHtmlOutKernel, StopsAtEveryWindowPositionGiveTheStagesBytes) {
    const char kinds[] = {'\n', '\r', '<', '"', '&', '\x80', '\x81', '\x9F', '\xE9', '\xFF'};
    // Too short for a run of windows, and long enough for one.
    for (const std::string& plain : {std::string(320, 'a'), std::string(700, 'a')})
        for (char one : kinds)
            for (char two : kinds)
                for (size_t i = 0; i < 130; ++i)
                    for (size_t d : {1, 2, 3, 5, 16, 31, 63, 64, 65, 66}) {
                        std::string in = plain;
                        in[i] = one;
                        in[i + d] = two;
                        if ((i + d) % 3 == 0) in[(i + d + 1 + i % 64) % 192] = '>';
                        expectSame(in);
                        ASSERT_EQ(drive(*fused, in, {i + 1}), drive(*staged, in)) << qztest::Hex(in);
                    }
}

// Runs of windows without stops are copied whole: two stops of every kind
// at the ends of such runs and of the windows beside them, a break's state
// carried across a run or not.
TEST_P(FusedHtmlOutKernel, StopsAroundRunsOfPlainWindowsGiveTheStagesBytes) {
    const char kinds[] = {'\n', '\r', '<', '\x80', '\xE9'};
    for (char one : kinds)
        for (char two : kinds)
            for (size_t at : {63, 511, 512, 575})
                for (size_t next : {at + 1, at + 2, size_t(1024), size_t(1087), size_t(1088)}) {
                    std::string in(1800, 'a');
                    in[at] = one;
                    in[next] = two;
                    expectSame(in);
                }
}

// each kind of character before its ';', and right after a '&' that does
// not start one.
class FusedHtmlInKernel : public FusedKernel {};

TEST_P(FusedHtmlInKernel, EveryEntityNameGivesTheStagesBytes) {
    for (const qzhtml::EntityName& e : qzhtml::kEntities) {
        const std::string ref = std::string("&") + e.name;
        const std::string in = "a" + ref + "b" + ref + ref;
        const std::string want = drive(*staged, in);
        for (size_t cut = 0; cut <= in.size(); ++cut)
            ASSERT_EQ(drive(*fused, in, {cut}), want) << in << " " << cut;
        for (const std::string& breaker :
             std::vector<std::string>{"x", "1", "&", "\xE9", " ", "<", std::string(1, '\0')}) {
            std::string broken = ref;
            broken.insert(broken.size() - 1, breaker);
            expectSame(broken + ref);
        }
        expectSame("&" + ref);
        expectSame(ref.substr(0, ref.size() - 1) + "&" + ref);
    }
}

// Numbers up to the longest the reference decoder holds and one digit
// more, whole and cut at each digit, also across the context's blocks.
TEST_P(FusedHtmlInKernel, LongNumbersGiveTheStagesBytes) {
    for (const char* opening : {"&#", "&#x"})
        for (size_t digits :
             {QZFromHTMLCtx::kMaxDigits - 1, QZFromHTMLCtx::kMaxDigits, QZFromHTMLCtx::kMaxDigits + 1}) {
            const std::string ref = opening + std::string(digits - 2, '0') + "65;";
            const std::string in = "a" + ref + ref;
            const std::string want = drive(*staged, in);
            for (size_t cut = 0; cut <= in.size(); ++cut)
                ASSERT_EQ(drive(*fused, in, {cut}), want) << in << " " << cut;
            expectSame(std::string(8192 - 8, 'q') + ref + ref);
        }
    expectSame("&#" + std::string(20000, '7') + ";&#65;");
}

// The kernel reads long text in windows of 256 bytes, the stops ('&' and
// non-ASCII bytes) of each listed first, and the stops before the last 100
// bytes in a shorter window: each kind of reference, alone,
// many in a row and with short and long text between, at every offset of the first
// windows (so across a window's end too), and again cut by a Convert() call
// at each of its bytes.
TEST_P(FusedHtmlInKernel, ReferencesAtEveryWindowOffsetGiveTheStagesBytes) {
    const std::string digits(QZFromHTMLCtx::kMaxDigits - 2, '0');
    const std::vector<std::string> pieces = {
        "&amp;",
        "&thetasym;",
        "&#233;",
        "&#x1F600;",
        "&#x" + digits + "41;",
        "&lt;&gt;&quot;&nbsp;",
        "&eacute;x&egrave;yy&ccedil;\xE9&#339;",
        "\xE9\xFF&amp;",
        "&foo;&amp;",
        "&amp&lt;",
        "&sup;&sup2;&#;&#x;&;",
        "&amp;" + std::string(40, 'b') + "&lt;",
        "&amp;" + std::string(100, 'b') + "&lt;" + std::string(150, 'c') + "&gt;",
        "&lt;&gt;&amp;&lt;&gt;&amp;&lt;&gt;&amp;&lt;&gt;&amp;",
        "&#0;&#1;&#9;&#65;&#255;&#8364;&#55295;&#55296;&#57343;&#65535;&#65536;",
        "&#1114111;&#1114112;&#9999999;&#12345678;&#0000065;&#00000065;",
        "&#12a;&#1\xE9;&#;&#1 &#/;&#:;&#x41;&#X;",
        std::string(70, '\xE9')};
    for (const std::string& piece : pieces)
        for (size_t offset = 0; offset < 500; offset += offset < 270 ? 1 : 7) {
            const std::string in = std::string(offset, 'a') + piece + std::string(30, ' ') + piece +
                                   std::string(300 - offset % 64, 'z');
            expectSame(in);
            if (offset % 16 == 5) {
                const std::string want = drive(*staged, in);
                for (size_t cut = offset; cut <= offset + piece.size(); ++cut)
                    ASSERT_EQ(drive(*fused, in, {cut}), want) << in << " " << cut;
            }
        }
}

// Every named reference, whole and broken, amid long text, at shifting
// offsets of the windows.
TEST_P(FusedHtmlInKernel, EveryEntityNameInLongTextGivesTheStagesBytes) {
    std::mt19937 rng(21);
    std::string refs;
    for (const qzhtml::EntityName& e : qzhtml::kEntities) {
        const std::string ref = std::string("&") + e.name;
        refs += ref + std::string(rng() % 24, 'q');
        std::string broken = ref;
        broken.insert(1 + rng() % (ref.size() - 1), rng() % 2 ? "x" : "\xE9");
        refs += broken + (rng() % 3 ? ref : " ");
    }
    for (size_t shift = 0; shift < 64; ++shift)
        expectSame(std::string(shift, 'a') + refs + std::string(160, 'a'));
}

// The kernel keeps the numeric references it meets: numbers met again, in
// every form (decimal, hexadecimal, leading zeros, supplementary), and so
// many of them that they take each other's places.
TEST_P(FusedHtmlInKernel, NumbersMetAgainGiveTheStagesBytes) {
    std::mt19937 rng(33);
    const char* const forms[] = {"&#%u;", "&#x%X;", "&#x%x;", "&#0%u;"};
    std::vector<std::string> numbers;
    for (unsigned i = 0; i < 4000; ++i) {
        char text[24];
        std::snprintf(text, sizeof text, forms[i % 4], unsigned(i < 100 ? rng() % 0x100 : rng() % 0x20000));
        numbers.push_back(text);
    }
    std::string in;
    while (in.size() < 100000)
        in += numbers[rng() % (rng() % 2 ? 20 : numbers.size())] + std::string(rng() % 12, 'n');
    expectSame(in);
}

// Every code page to and from UTF-8, with and without fallbacks, and the
// HTML encoders.
const Pair kPairs[] = {
    {"windows-874", "utf-8", true},
    {"windows-932", "utf-8", true},
    {"windows-936", "utf-8", true},
    {"KS_C_5601_1987", "utf-8", true},
    {"windows-950", "utf-8", true},
    {"windows-1250", "utf-8", true},
    {"windows-1251", "utf-8", true},
    {"windows-1252", "utf-8", true},
    {"windows-1253", "utf-8", true},
    {"windows-1254", "utf-8", true},
    {"windows-1255", "utf-8", true},
    {"windows-1256", "utf-8", true},
    {"windows-1257", "utf-8", true},
    {"windows-1258", "utf-8", true},
    {"utf-8", "windows-874", true},
    {"utf-8", "windows-932", true},
    {"utf-8", "windows-932", false},
    {"utf-8", "windows-936", false},
    {"utf-8", "KS_C_5601_1987", false},
    {"utf-8", "windows-950", true},
    {"utf-8", "windows-1250", false},
    {"utf-8", "windows-1251", true},
    {"utf-8", "windows-1251", false},
    {"utf-8", "windows-1252", true},
    {"utf-8", "windows-1252", false},
    {"utf-8", "windows-1253", false},
    {"utf-8", "windows-1254", false},
    {"utf-8", "windows-1255", true},
    {"utf-8", "windows-1255", false},
    {"utf-8", "windows-1256", false},
    {"utf-8", "windows-1257", false},
    {"utf-8", "windows-1258", true},
    {"windows-1252", "ISO-8859-1", true, QZOUT_HTML},
    {"windows-1252", "windows-1252", true, QZOUT_HTML},  // unassigned bytes among the copied ones
    {"ISO-8859-1", "ISO-8859-1", true, QZOUT_HTML},      // every byte copied but markup
    {"windows-1252", "utf-8", true, QZOUT_HTML},
    {"windows-1253", "windows-1253", true, QZOUT_HTML},
    {"windows-874", "utf-8", true, QZOUT_HTML},
};

const Pair kHtmlInPairs[] = {
    {"ISO-8859-1", "windows-1252", false, QZOUT_PLAIN, true},
    {"ISO-8859-1", "windows-1252", true, QZOUT_PLAIN, true},
    {"windows-1250", "windows-1250", false, QZOUT_PLAIN, true},
    {"ISO-8859-8-I", "windows-1255", false, QZOUT_PLAIN, true},
    {"ISO-8859-1", "windows-932", false, QZOUT_PLAIN, true},
};

std::string pairName(const ::testing::TestParamInfo<Pair>& info) {
    std::string name = std::string(info.param.htmlIn ? "html_" : "") + info.param.source + "_to_" +
                       info.param.target + (info.param.kind == QZOUT_HTML ? "_html" : "") +
                       (info.param.strict ? "" : "_fallback");
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pairs, FusedKernel, ::testing::ValuesIn(kPairs), pairName);
INSTANTIATE_TEST_SUITE_P(HtmlIn, FusedKernel, ::testing::ValuesIn(kHtmlInPairs), pairName);
INSTANTIATE_TEST_SUITE_P(HtmlIn, FusedHtmlInKernel, ::testing::ValuesIn(kHtmlInPairs), pairName);

std::vector<Pair> fromUtf8Pairs() {
    std::vector<Pair> pairs;
    for (const Pair& pair : kPairs)
        if (std::string(pair.source) == "utf-8") pairs.push_back(pair);
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Pairs, FusedFromUtf8Kernel, ::testing::ValuesIn(fromUtf8Pairs()), pairName);

std::vector<Pair> htmlOutPairs() {
    std::vector<Pair> pairs;
    for (const Pair& pair : kPairs)
        if (pair.kind == QZOUT_HTML) pairs.push_back(pair);
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Pairs, FusedHtmlOutKernel, ::testing::ValuesIn(htmlOutPairs()), pairName);

}  // namespace
