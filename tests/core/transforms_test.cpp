// Transforms: how source and target modes pick the stages of a context.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codec/tables.h"
#include "core/charsets.h"
#include "core_support.h"
#include "i18n/catalog.h"

using coretest::Recipe;
using coretest::RegistryFixture;

namespace {

// Adds nothing to RegistryFixture but a suite name of its own, so any setup these tests get comes
// from that base.
class TransformModes : public RegistryFixture {};

// Writes one BMP code unit as UTF-8, choosing one, two or three bytes by range. U+00E9 takes the
// middle branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give 0xA9.
std::string utf8Of(unsigned short u) {
    std::string s;
    if (u < 0x80) {
        s += char(u);
    } else if (u < 0x800) {
        s += char(0xC0 | (u >> 6));
        s += char(0x80 | (u & 0x3F));
    } else {
        // U+20AC gives 0xE2, 0x82, 0xAC here. The argument has sixteen bits, so no fourth byte is
        // ever needed.
        s += char(0xE0 | (u >> 12));
        s += char(0x80 | ((u >> 6) & 0x3F));
        s += char(0x80 | (u & 0x3F));
    }
    return s;
}

// One row of a table: the two charset names with their modes, the bytes fed in and the bytes
// expected out. The strings are built from plain literals, so a row cannot hold a NUL byte: the
// text would end there.
struct ModeCase {
    const char* source;
    int sourceMode;
    const char* target;
    int targetMode;
    std::string in, out;
};

// "\xe4\xb8\x80" is U+4E00, which no single-byte code page encodes.
TEST_F(TransformModes, ModeTable) {
    // Mode 3 on the source side sets both bits: in the fourth row 0x80 becomes U+20AC through the
    // alternate table, while &eacute; and &#8364; are decoded as references, so the euro's three
    // bytes appear twice. On the target side U+4E00 is 19968 in decimal, hence &#19968;. The
    // default target differs from windows-1252 once escaping is on: it writes U+00E9 as &#233;,
    // though mode 0 gives the byte 0xE9.
    const ModeCase cases[] = {
        // source modes: bit 2 picks the alternate table, bit 1 adds HTML decoding
        {"ISO-8859-1", 0, "UTF-8", 0, "\x80&eacute;", "\xc2\x80&eacute;"},
        {"ISO-8859-1", QZMODE_IN_ALT, "UTF-8", 0, "\x80&eacute;", "\xe2\x82\xac&eacute;"},
        {"ISO-8859-1", QZMODE_IN_HTML, "UTF-8", 0, "\x80&eacute;", "\xc2\x80\xc3\xa9"},
        {"ISO-8859-1", 3, "UTF-8", 0, "\x80&eacute;&#8364;", "\xe2\x82\xac\xc3\xa9\xe2\x82\xac"},
        {"UTF-8", QZMODE_IN_ALT, "UTF-8", 0, "\xc3\xa9&amp;", "\xc3\xa9&amp;"},
        {"UTF-8", 3, "UTF-8", 0, "\xc3\xa9&amp;", "\xc3\xa9&"},
        {"default", QZMODE_IN_ALT, "UTF-8", 0, "\xe9&lt;", "\xc3\xa9&lt;"},
        {"default", 3, "UTF-8", 0, "\xe9&lt;", "\xc3\xa9<"},
        // table-driven targets
        {"UTF-8", 0, "windows-1252", 0, "<\xc3\xa9\xe4\xb8\x80", "<\xe9?"},
        {"UTF-8", 0, "windows-1252", QZMODE_OUT_HTML, "<\xc3\xa9\xe4\xb8\x80", "&lt;\xe9&#19968;"},
        {"UTF-8", 0, "windows-1252", QZMODE_OUT_NCR, "<\xc3\xa9\xe4\xb8\x80", "<\xe9&#19968;"},
        {"UTF-8", 0, "windows-1252", 3, "<\xc3\xa9\xe4\xb8\x80", "&lt;\xe9&#19968;"},
        {"UTF-8", 0, "windows-1252", 7, "<\xc3\xa9\xe4\xb8\x80", "&lt;\xe9&#19968;"},
        // UTF-8 targets: references add nothing, fallback changes nothing
        {"windows-1252", 0, "UTF-8", QZMODE_OUT_NCR, "<\xe9", "<\xc3\xa9"},
        {"windows-1252", 0, "UTF-8", QZMODE_OUT_FALLBACK, "<\xe9", "<\xc3\xa9"},
        {"windows-1252", 0, "UTF-8", QZMODE_OUT_HTML, "<\xe9", "&lt;\xc3\xa9"},
        {"windows-1252", 0, "UTF-8", 3, "<\xe9", "&lt;\xc3\xa9"},
        // system default targets (the ANSI code page is 1252 here)
        {"UTF-8", 0, "default", 0, "<\xc3\xa9\xe4\xb8\x80", "<\xe9?"},
        {"UTF-8", 0, "default", QZMODE_OUT_FALLBACK, "<\xc3\xa9\xe4\xb8\x80", "<\xe9?"},
        {"UTF-8", 0, "default", QZMODE_OUT_HTML, "<\xc3\xa9", "&lt;&#233;"},
        {"UTF-8", 0, "default", QZMODE_OUT_NCR, "<\xc3\xa9", "<&#233;"},
        {"UTF-8", 0, "default", 3, "<\xc3\xa9", "&lt;&#233;"},
    };
    for (const ModeCase& c : cases) {
        // A new Recipe for each row, so no conversion state passes from one row to the next.
        Recipe r(c.source, c.sourceMode, c.target, c.targetMode);
        // ASSERT leaves the whole test here, because the call below needs a transform; a wrong
        // result only fails its own row and the loop goes on.
        ASSERT_NE(r.transform, nullptr);
        EXPECT_EQ(r(c.in), c.out) << c.source << " mode " << c.sourceMode << " -> " << c.target << " mode "
                                  << c.targetMode;
    }
}

// A one-way (best-fit) mapping is written only with QZMODE_OUT_FALLBACK;
// plain output writes "?" instead, the escaping encoders a reference.
TEST_F(TransformModes, FallbackMappings) {
    std::unique_ptr<QZCharset> cp(QZCharset::Create("windows-1252"));
    // The cast is unchecked: it relies on this name giving a table-driven charset, the kind that
    // has Data().
    const cs_data* data = static_cast<QZQZCharsetCharset*>(cp.get())->Data();
    unsigned short unit = 0;
    uint32_t entry = 0;
    // Takes the test character from the data instead of fixing one. A zero unit means "not found
    // yet", which is unambiguous because the search starts at 0x80. The condition runs before the
    // next lookup, so entry still belongs to the unit found when the loop ends. The counter is
    // wider than sixteen bits; an unsigned short would wrap and never reach 0x10000.
    for (unsigned u = 0x80; u < 0x10000 && !unit; ++u) {
        entry = qztable::encodeEntry(data->encodeIndex, data->encodeEntries, (unsigned short)u);
        if (qztable::isFallback(entry) && qztable::byteCount(entry) == 1) unit = (unsigned short)u;
    }
    if (!unit) GTEST_SKIP() << "windows-1252 data has no single-byte fallback";
    const std::string in = utf8Of(unit), ref = "&#" + std::to_string(unit) + ";";
    EXPECT_EQ(Recipe("UTF-8", 0, "windows-1252", 0)(in), "?");
    // An entry keeps its bytes in the low end, so with a byte count of 1 the low eight bits are
    // the whole output.
    EXPECT_EQ(Recipe("UTF-8", 0, "windows-1252", QZMODE_OUT_FALLBACK)(in),
              std::string(1, char(entry & 0xFF)));
    // With both flags set the reference wins over the best fit, so the character itself is kept,
    // not its approximation.
    EXPECT_EQ(Recipe("UTF-8", 0, "windows-1252", QZMODE_OUT_NCR | QZMODE_OUT_FALLBACK)(in), ref);
    EXPECT_EQ(Recipe("UTF-8", 0, "windows-1252", QZMODE_OUT_HTML)(in), ref);
}

// Windows' own conversions through the public interface: private use and
// points that round-trip, best fits only with QZMODE_OUT_FALLBACK, and never
// a best fit onto ASCII punctuation (U+2215 '/', U+FF1C '<', U+2032 '\'',
// 932's U+00A5 '\\').
TEST_F(TransformModes, WindowsOwnConversions) {
    const ModeCase cases[] = {
        {"windows-1255", 0, "UTF-8", 0, "\xCA\xE0", "\xD6\xBA\xD7\x90"},  // U+05BA, a Hebrew point
        {"UTF-8", 0, "windows-1255", 0, "\xD6\xBA", "\xCA"},
        {"windows-1253", 0, "UTF-8", 0, "\xAA", "\xEF\xA3\xB9"},  // U+F8F9
        {"UTF-8", 0, "windows-1253", 0, "\xEF\xA3\xB9", "\xAA"},
        {"windows-932", 0, "UTF-8", 0, "\x80\xA0\xFD", "\xC2\x80\xEF\xA3\xB0\xEF\xA3\xB1"},
        {"Shift-JIS", 0, "UTF-8", 0, "\xF0\x40", "\xEE\x80\x80"},  // end-user-defined: U+E000
        {"UTF-8", 0, "windows-932", 0, "\xEE\x80\x80", "\xF0\x40"},
        {"UTF-8", 0, "windows-1252", 0, "\xE2\x88\x9E\xCE\xA9", "??"},
        {"UTF-8", 0, "windows-1252", QZMODE_OUT_FALLBACK, "\xE2\x88\x9E\xCE\xA9", "8O"},
        {"UTF-8", 0, "windows-1252", QZMODE_OUT_HTML, "\xE2\x88\x9E", "&#8734;"},
        {"UTF-8", 0, "windows-932", QZMODE_OUT_FALLBACK, "\xC3\xA9", "e"},
        {"UTF-8", 0, "windows-1252", QZMODE_OUT_FALLBACK, "\xE2\x88\x95\xEF\xBC\x9C\xE2\x80\xB2", "???"},
        {"UTF-8", 0, "windows-1252", QZMODE_OUT_NCR | QZMODE_OUT_FALLBACK, "\xE2\x88\x95", "&#8725;"},
        {"UTF-8", 0, "windows-932", QZMODE_OUT_FALLBACK, "\xC2\xA5\xC2\xA1", "??"},
    };
    for (const ModeCase& c : cases) {
        Recipe r(c.source, c.sourceMode, c.target, c.targetMode);
        ASSERT_NE(r.transform, nullptr);
        // The message ends with the input because rows here share names and modes: UTF-8 to
        // windows-1252 with QZMODE_OUT_FALLBACK occurs twice.
        EXPECT_EQ(r(c.in), c.out) << c.source << " mode " << c.sourceMode << " -> " << c.target << " mode "
                                  << c.targetMode << ": " << c.in;
    }
}

TEST_F(TransformModes, NullOrForeignCharsetGivesNoTransform) {
    // A QZCharset subclass that the library did not make. Each factory given it must answer with
    // null instead of treating it as one of its own charsets.
    struct Foreign : QZCharset {
        const char* GetName() const override { return "foreign"; }
        const char* GetLabel() const override { return ""; }
    } foreign;
    // A valid charset for the other side, so that each two-sided call has just one bad argument
    // and the null result can be put down to it.
    std::unique_ptr<QZCharset> utf8(QZCharset::Create("UTF-8"));
    EXPECT_EQ(QZTransform::Create(utf8.get(), 0, nullptr, 0), nullptr);
    EXPECT_EQ(QZTransform::Create(nullptr, 0, utf8.get(), 0), nullptr);
    EXPECT_EQ(QZTransform::Create(&foreign, 0, utf8.get(), 0), nullptr);
    EXPECT_EQ(QZToUnicodeTransform::Create(nullptr, 0), nullptr);
    EXPECT_EQ(QZToUnicodeTransform::Create(&foreign, 0), nullptr);
    EXPECT_EQ(QZFromUnicodeTransform::Create(nullptr, 0), nullptr);
    EXPECT_EQ(QZPCharTransformer::Create(nullptr), nullptr);
    EXPECT_EQ(QZToUnicodePCharTransformer::Create(nullptr), nullptr);
    EXPECT_EQ(QZFromUnicodePCharTransformer::Create(nullptr), nullptr);
    EXPECT_EQ(QZSTLStringTransformer::Create(nullptr), nullptr);
}

// Contexts are independent of each other and of the transform and charsets
// they were made from.
TEST_F(TransformModes, ContextsAreIndependent) {
    // Declared outside the block so that both contexts outlive the Recipe, which is destroyed with
    // its transform before either is used.
    std::unique_ptr<QZPCharTransformer> a, b;
    {
        Recipe r("windows-1252", 0, "UTF-8", 0);
        a.reset(QZPCharTransformer::Create(r.transform.get()));
        b.reset(QZPCharTransformer::Create(r.transform.get()));
    }
    // The pointer is held across the call on b. If the two contexts shared an output buffer, first
    // would now read as the euro's bytes.
    const char* first = (*a)("\xe9");
    EXPECT_STREQ((*b)("\x80"), "\xe2\x82\xac");
    EXPECT_STREQ(first, "\xc3\xa9");
    // Without a call, the context itself converts to its latest result, which b's conversion must
    // not have changed.
    EXPECT_STREQ(*a, "\xc3\xa9");
}

// The UCS-2 transforms use the same mode rules on their one side.
TEST_F(TransformModes, UnicodeTransforms) {
    std::unique_ptr<QZCharset> cp(QZCharset::Create("ISO-8859-1"));
    std::unique_ptr<QZToUnicodeTransform> in(QZToUnicodeTransform::Create(cp.get(), 3));
    std::unique_ptr<QZToUnicodePCharTransformer> decode(QZToUnicodePCharTransformer::Create(in.get()));
    const unsigned short* units = (*decode)("\x80&lt;");
    // The size counts code units without the terminating zero, which is checked at index 2. ASSERT
    // is used since the indexing below depends on this length.
    ASSERT_EQ(decode->size(), 2u);
    EXPECT_EQ(units[0], 0x20AC);
    EXPECT_EQ(units[1], '<');
    EXPECT_EQ(units[2], 0);

    std::unique_ptr<QZFromUnicodeTransform> out(QZFromUnicodeTransform::Create(cp.get(), QZMODE_OUT_HTML));
    std::unique_ptr<QZFromUnicodePCharTransformer> encode(QZFromUnicodePCharTransformer::Create(out.get()));
    // The call takes no length, so the final zero ends the text.
    const unsigned short text[] = {'<', 0xE9, 0x20AC, 0};
    EXPECT_STREQ((*encode)(text), "&lt;\xe9&#8364;");
    // Four bytes for &lt;, one for 0xE9 and seven for &#8364; make 12. The euro is escaped because
    // the charset's own encoding table is used, which has no byte for it.
    EXPECT_EQ(encode->size(), 12u);
}

}  // namespace
