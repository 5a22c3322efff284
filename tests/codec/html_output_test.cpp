/*
 * Tests five encoders that turn UTF-16 into bytes: UTF-8, a table-driven charset or plain ASCII,
 * with or without HTML escaping. Make builds an encoder for a Kind, Encode runs one whole input
 * through a fresh one, and the parameterized cases compare the result with hand-written bytes. The
 * later tests drive the same encoders with split, long and random input, and check them against
 * ICU and against the HTML decoder. An encoder carries state between calls, namely a half-finished
 * line break or surrogate pair, so much of the input is built around those.
 */
#include "codec/html_output.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/from_html.h"
#include "codec/tables.h"
#include "support/streaming.h"

namespace {

using qztest::Bytes;
using qztest::Units;

// A hand-made encoding table: ASCII as itself plus a few mappings of each
// kind. Blocks of 64 entries are shared until a mapping needs its own.
class SmallTable {
  public:
    // The first 64 entries stay zero and serve as the shared block without mappings. Every index
    // slot starts at 0 and so points there.
    explicit SmallTable(bool asciiOnly = false) : index(qztable::kIndexSize, 0), entries(64, 0) {
        for (unsigned short u = 0; u < 0x80; ++u) map(u, qztable::makeEncode(1, u, false));
        // With only ASCII mapped, the table-driven encoders must write a reference for everything
        // else, which ReferencesReadBack relies on.
        if (asciiOnly) return;
        map(0x00E9, qztable::makeEncode(1, 0xE9, false));
        map(0x00A0, qztable::makeEncode(1, 0xA0, false));
        map(0x4E00, qztable::makeEncode(2, 0x88EA, false));
        map(0x3042, qztable::makeEncode(3, 0x8FA1A2, false));
        // The last argument of makeEncode marks a fallback: false here, true for the next two
        // mappings.
        map(0xFF06, qztable::makeEncode(1, '&', false));  // a round-trip mapping onto markup
        map(0xFF1C, qztable::makeEncode(1, '<', true));   // fallbacks
        map(0x2019, qztable::makeEncode(1, '\'', true));
        map(0x0100, 0x00000041);  // no byte count, other bits set: still no mapping
    }
    // These pointers stay valid as long as the table does, since map, which can reallocate the
    // vectors, runs only in the constructor.
    const unsigned int* idx() const { return index.data(); }
    const unsigned int* ent() const { return entries.data(); }

  private:
    // The upper ten bits of u pick the index slot and the lower six the place in its block. The
    // slot holds an offset into entries, not a block number. ASCII takes the blocks at 64 and 128,
    // so 0x00E9 (slot 3, place 41) gets a new block at 192 and lands in entry 233.
    void map(unsigned short u, uint32_t e) {
        if (index[u >> 6] == 0) {
            index[u >> 6] = uint32_t(entries.size());
            entries.resize(entries.size() + 64, 0);
        }
        entries[index[u >> 6] + (u & 63)] = e;
    }
    std::vector<unsigned int> index, entries;
};

// Built once on first use and kept until the program ends, so encoders made with the default
// argument never outlive it.
const SmallTable& Table() {
    static const SmallTable table;
    return table;
}

// The values index kKindNames, so both lists must keep the same order.
enum Kind { Utf8Html, CharsetHtml, CharsetNcr, DefaultHtml, DefaultNcr };
const char* const kKindNames[] = {"Utf8Html", "CharsetHtml", "CharsetNcr", "DefaultHtml", "DefaultNcr"};

// The charset encoders receive raw pointers into t, so the caller keeps the table alive while the
// encoder is in use. The other kinds ignore t.
std::unique_ptr<QZOutputCtx> Make(Kind kind, const SmallTable& t = Table()) {
    switch (kind) {
        case Utf8Html:
            return std::make_unique<QZUTF8HTMLOutputCtx>();
        case CharsetHtml:
            return std::make_unique<QZQZCharsetHTMLOutputCtx>(t.idx(), t.ent());
        case CharsetNcr:
            return std::make_unique<QZQZCharsetNCROutputCtx>(t.idx(), t.ent());
        case DefaultHtml:
            return std::make_unique<QZDefaultCharsetHTMLOuputCtx>();
        case DefaultNcr:
            return std::make_unique<QZDefaultCharsetNCROuputCtx>();
    }
    return nullptr;
}

Units U(const std::u16string& s) { return Units(s.begin(), s.end()); }
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string Encode(Kind kind, const std::u16string& in) {
    return Str(qztest::ConvertWhole(*Make(kind), U(in)));
}

struct Case {
    Kind kind;
    std::u16string in;
    std::string out;
};

// Test names show the encoder and the input's code units in hex.
void PrintTo(const Case& c, std::ostream* os) {
    *os << kKindNames[c.kind];
    for (char16_t u : c.in) *os << ' ' << std::hex << unsigned(u);
}

class HtmlOutputCases : public ::testing::TestWithParam<Case> {};

TEST_P(HtmlOutputCases, Encodes) {
    const Case& c = GetParam();
    EXPECT_EQ(Encode(c.kind, c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8Html, HtmlOutputCases,
    ::testing::Values(Case{Utf8Html, u"\u00E9", "\xC3\xA9"}, Case{Utf8Html, u"\u20AC", "\xE2\x82\xAC"},
                      Case{Utf8Html, u"a&b", "a&amp;b"},
                      Case{Utf8Html, u"<a href=\"x\">'\t", "&lt;a href=&quot;x&quot;&gt;&#39;\t"},
                      Case{Utf8Html, std::u16string(1, u'\0'), std::string(1, '\0')},
                      // Surrogate pairs are one character; lone surrogates are U+FFFD.
                      Case{Utf8Html, u"\U0001F600", "\xF0\x9F\x98\x80"},
                      Case{Utf8Html, u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
                      Case{Utf8Html, u"\xD800", "\xEF\xBF\xBD"}, Case{Utf8Html, u"\xDC00x", "\xEF\xBF\xBDx"},
                      Case{Utf8Html, u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
                      Case{Utf8Html, u"\xDBFF\n", "\xEF\xBF\xBD<BR>"}));

// CR and LF in either order make one break, while the same character twice makes two. In CR LF LF
// the second unit completes the first break and the third starts another. A character in between,
// even one written as a reference, ends the pairing. The NCR kinds copy line breaks unchanged.
INSTANTIATE_TEST_SUITE_P(
    LineBreaks, HtmlOutputCases,
    ::testing::Values(
        Case{Utf8Html, u"\r\n", "<BR>"}, Case{Utf8Html, u"\n\r", "<BR>"}, Case{Utf8Html, u"\n\n", "<BR><BR>"},
        Case{Utf8Html, u"\r\r", "<BR><BR>"}, Case{Utf8Html, u"\r\n\r\n", "<BR><BR>"},
        Case{Utf8Html, u"\r\n\n", "<BR><BR>"}, Case{Utf8Html, u"\rx\n", "<BR>x<BR>"},
        Case{Utf8Html, u"\r\u00E9\n", "<BR>\xC3\xA9<BR>"}, Case{CharsetHtml, u"\r\n\n\r", "<BR><BR>"},
        Case{CharsetHtml, u"\r\u20AC\n", "<BR>&#8364;<BR>"}, Case{DefaultHtml, u"a\n\rb\r", "a<BR>b<BR>"},
        Case{DefaultHtml, u"\n\u00E9\r", "<BR>&#233;<BR>"}, Case{CharsetNcr, u"\r\n", "\r\n"},
        Case{DefaultNcr, u"\n\r", "\n\r"}));

// References give the code point in decimal: U+20AC is 8364, and a lone surrogate is 65533, that
// is U+FFFD. Multi-byte mappings come out high byte first, so 0x88EA gives 88 then EA.
INSTANTIATE_TEST_SUITE_P(CharsetHtml, HtmlOutputCases,
                         ::testing::Values(Case{CharsetHtml, u"a&b<>\"'", "a&amp;b&lt;&gt;&quot;&#39;"},
                                           Case{CharsetHtml, u"\u00E9\u00A0", "\xE9\xA0"},
                                           Case{CharsetHtml, u"\u4E00\u3042", "\x88\xEA\x8F\xA1\xA2"},
                                           Case{CharsetHtml, u"\u20AC", "&#8364;"},
                                           // Fallbacks become references, never their substitute bytes.
                                           Case{CharsetHtml, u"\uFF1C\u2019", "&#65308;&#8217;"},
                                           // The escaping applies to the byte a mapping gives.
                                           Case{CharsetHtml, u"\uFF06", "&amp;"},
                                           Case{CharsetHtml, u"\u0100", "&#256;"},
                                           Case{CharsetHtml, u"\U0001F600", "&#128512;"},
                                           Case{CharsetHtml, u"\xD800", "&#65533;"},
                                           Case{CharsetHtml, u"\xDFFF\xDBFF", "&#65533;&#65533;"}));

// Nothing is escaped in this kind, so U+FF06 comes out as a bare ampersand.
INSTANTIATE_TEST_SUITE_P(
    CharsetNcr, HtmlOutputCases,
    ::testing::Values(Case{CharsetNcr, u"a&b<>\"'", "a&b<>\"'"},
                      Case{CharsetNcr, u"\u00E9\u4E00\u3042", "\xE9\x88\xEA\x8F\xA1\xA2"},
                      Case{CharsetNcr, u"\u20AC", "&#8364;"},
                      Case{CharsetNcr, u"\uFF1C\u2019", "&#65308;&#8217;"}, Case{CharsetNcr, u"\uFF06", "&"},
                      Case{CharsetNcr, u"\u0100", "&#256;"},
                      Case{CharsetNcr, u"\U0001F600\xDC00", "&#128512;&#65533;"}));

// 0x7F is the last value written as a plain byte; 0x80 is the first to become a reference.
INSTANTIATE_TEST_SUITE_P(Default, HtmlOutputCases,
                         ::testing::Values(Case{DefaultHtml, u"\u00E9\u20AC", "&#233;&#8364;"},
                                           Case{DefaultHtml, u"<'&>\"", "&lt;&#39;&amp;&gt;&quot;"},
                                           Case{DefaultHtml, u"\u007F\u0080\uFFFF", "\x7F&#128;&#65535;"},
                                           Case{DefaultHtml, u"\U0001F600\U0010FFFF", "&#128512;&#1114111;"},
                                           Case{DefaultHtml, u"\xD800x", "&#65533;x"},
                                           Case{DefaultNcr, u"\u00E9\u20AC", "&#233;&#8364;"},
                                           Case{DefaultNcr, u"<'&>\"", "<'&>\""},
                                           Case{DefaultNcr, u"\U00010000", "&#65536;"},
                                           Case{DefaultNcr, u"a\xDBFF", "a&#65533;"},
                                           Case{DefaultNcr, std::u16string(1, u'\0'), std::string(1, '\0')}));

// A line-break pair and a surrogate pair both survive a cut between calls;
// Reset forgets what the previous conversion left.
TEST(HtmlOutput, StateAcrossCalls) {
    // Only the HTML kinds write <BR>, so the NCR kinds are left out of this loop.
    for (Kind kind : {Utf8Html, CharsetHtml, DefaultHtml}) {
        auto ctx = Make(kind);
        // The first cut falls between CR and LF, so the encoder must remember the CR to avoid a
        // third break.
        EXPECT_EQ(Str(qztest::ConvertChunks(*ctx, U(u"\r\n\n\r"), {1, 3})), "<BR><BR>") << kKindNames[kind];
        ByteBuffer out;
        const unsigned short cr = '\r', lf = '\n';
        // The CR writes its <BR> at once, without waiting for a possible LF. After Reset the LF no
        // longer belongs to it and writes a second one.
        ctx->Convert(out, &cr, &cr + 1);
        ctx->Reset();
        ctx->Convert(out, &lf, &lf + 1);
        EXPECT_EQ(std::string(out.data, out.length), "<BR><BR>") << kKindNames[kind];
    }
    for (Kind kind : {Utf8Html, CharsetHtml, CharsetNcr, DefaultHtml, DefaultNcr}) {
        auto ctx = Make(kind);
        std::string whole = Encode(kind, u"\U0001F600");
        EXPECT_EQ(Str(qztest::ConvertChunks(*ctx, U(u"\U0001F600"), {1})), whole) << kKindNames[kind];
        ByteBuffer out;
        const unsigned short high = 0xD83D, a = 'a';
        // Unlike a CR, a high surrogate is held back until its partner arrives or the input ends.
        // Reset drops it, so neither a character nor a U+FFFD reference appears before the "a".
        ctx->Convert(out, &high, &high + 1);
        ctx->Reset();
        ctx->Convert(out, &a, &a + 1);
        ctx->Flush(out);
        EXPECT_EQ(std::string(out.data, out.length), "a") << kKindNames[kind];
    }
}

// Long inputs cross the encoders' internal blocks: the worst-case expansion
// (lone surrogates, references) and pairs cut at every position still fit.
TEST(HtmlOutput, LongInputs) {
    // Each unit grows to the eight bytes of "&#65533;", 40000 bytes in all.
    std::u16string lone(5000, u'\xD800');
    std::string refs;
    for (size_t i = 0; i < lone.size(); ++i) refs += "&#65533;";
    EXPECT_EQ(Encode(DefaultNcr, lone), refs);
    EXPECT_EQ(Encode(CharsetHtml, lone), refs);

    // The padding slides the pairs and quotes across unit 1024. With 1023 letters in front, for
    // instance, the first high surrogate is unit 1023 and its low half unit 1024, counting from
    // zero.
    for (size_t pad = 1020; pad < 1030; ++pad) {
        std::u16string in(pad, u'a');
        for (int i = 0; i < 300; ++i) in += u"\U0001F600\"";
        std::string expected(pad, 'a');
        for (int i = 0; i < 300; ++i) expected += "\xF0\x9F\x98\x80&quot;";
        ASSERT_EQ(Encode(Utf8Html, in), expected) << pad;
    }
}

Units RandomUnits(std::mt19937& rng, size_t maxLength) {
    static const unsigned short common[] = {'a',    ' ',    '\r',   '\n',   '&',    '<',    '>',    '"',
                                            '\'',   0,      0x7F,   0x80,   0xE9,   0x20AC, 0xFFFF, 0xD800,
                                            0xDBFF, 0xDC00, 0xDFFF, 0xFF1C, 0xFF06, 0x4E00, 0x3042, 0x0100};
    // The length runs from 0 to maxLength inclusive, so empty input occurs too.
    Units v(rng() % (maxLength + 1));
    for (unsigned short& u : v) {
        // About two units in three come from the list, which makes line breaks, markup and
        // surrogates meet far more often than plain random values would.
        u = rng() % 3 ? common[rng() % (sizeof common / sizeof *common)] : static_cast<unsigned short>(rng());
    }
    return v;
}

TEST(HtmlOutput, Streaming) {
    for (Kind kind : {Utf8Html, CharsetHtml, CharsetNcr, DefaultHtml, DefaultNcr}) {
        SCOPED_TRACE(kKindNames[kind]);
        auto ctx = Make(kind);
        qztest::ExpectStreaming(*ctx, [](std::mt19937& rng) { return RandomUnits(rng, 40); });
    }
}

// UTF-16 with lone surrogates replaced by U+FFFD, as every encoder reads it.
Units Sanitized(const Units& in) {
    Units out;
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned short u = in[i];
        bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        // The bound is tested before the next unit is read. Taking the low half here with ++i
        // keeps the loop from seeing it again as a lone surrogate.
        if (high && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            out.push_back(u);
            out.push_back(in[++i]);
        } else {
            out.push_back(high || low ? 0xFFFD : u);
        }
    }
    return out;
}

// Without markup characters the UTF-8 encoder writes what ICU writes with
// U+FFFD as the substitute for lone surrogates.
TEST(HtmlOutput, Utf8MatchesIcu) {
    // The fixed seed gives the same inputs on every run, so a reported trial number can be
    // reproduced.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 2000; ++trial) {
        Units in = RandomUnits(rng, 64);
        for (unsigned short& u : in) {
            // The encoder would escape these characters and ICU would not. The test for u < 64
            // comes first because the cast to char drops the high byte: 0x4E26 would otherwise
            // pass for '&', which is 0x26.
            if (u < 64 && std::string("\r\n&<>\"'").find(char(u)) != std::string::npos) u = 'm';
        }
        // Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair
        // four for its two units. The extra byte keeps the buffer non-empty for empty input.
        std::string expected(in.size() * 3 + 1, '\0');
        int32_t length = 0;
        // ICU functions return at once if the status already holds a failure, so it has to start
        // as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(&expected[0], int32_t(expected.size()), &length,
                           reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()), 0xFFFD, nullptr,
                           &status);
        ASSERT_TRUE(U_SUCCESS(status));
        expected.resize(size_t(length));
        ASSERT_EQ(Str(qztest::ConvertWhole(*Make(Utf8Html), in)), expected) << trial;
    }
}

// What the reference encoders write reads back, through the reference
// decoder, as the text they were given. Line breaks are left out (they
// become "<BR>"), and '&' too for the classes that do not escape it. The
// ASCII classes and a table-driven page that maps only ASCII write nothing
// but ASCII.
TEST(HtmlOutput, ReferencesReadBack) {
    // Declared before the encoders that point into it, so it is destroyed after them.
    const SmallTable asciiOnly(true);
    std::mt19937 rng(5);
    for (Kind kind : {CharsetHtml, CharsetNcr, DefaultHtml, DefaultNcr}) {
        auto encoder = Make(kind, asciiOnly);
        bool escapes = kind == CharsetHtml || kind == DefaultHtml;
        for (int trial = 0; trial < 1000; ++trial) {
            Units in = RandomUnits(rng, 64);
            for (unsigned short& u : in) {
                if (u == '\r' || u == '\n' || (!escapes && u == '&')) u = 'z';
            }
            Bytes bytes = qztest::ConvertWhole(*encoder, in);
            Units widened;
            for (char c : bytes) {
                // Being all ASCII is what allows each byte to be widened to one UTF-16 unit for
                // the decoder, with no charset conversion.
                ASSERT_EQ(c & 0x80, 0) << kKindNames[kind];
                widened.push_back(static_cast<unsigned char>(c));
            }
            QZFromHTMLCtx decoder;
            // The input can't be compared directly, since a lone 0xD800 is written as "&#65533;"
            // and reads back as U+FFFD. A proper pair such as D83D DE00 goes out as "&#128512;"
            // and must return as the same two units.
            ASSERT_EQ(qztest::ConvertWhole(decoder, widened), Sanitized(in)) << kKindNames[kind];
        }
    }
}

}  // namespace
