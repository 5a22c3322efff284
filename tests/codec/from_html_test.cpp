#include "codec/from_html.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "codec/html_entities.h"
#include "support/streaming.h"

namespace {

using qztest::Units;

Units U(const std::u16string& s) { return Units(s.begin(), s.end()); }
Units Ascii(const std::string& s) { return Units(s.begin(), s.end()); }

Units Decode(const Units& in) {
    QZFromHTMLCtx ctx;
    return qztest::ConvertWhole(ctx, in);
}

struct Case {
    std::u16string in;
    std::u16string out;
};

// Test names show the input's code units in hex.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "in";
    for (char16_t u : c.in) *os << ' ' << std::hex << unsigned(u);
}

class FromHtmlCases : public ::testing::TestWithParam<Case> {};

TEST_P(FromHtmlCases, Decodes) {
    const Case& c = GetParam();
    EXPECT_EQ(Decode(U(c.in)), U(c.out)) << std::string(c.in.begin(), c.in.end());
}

INSTANTIATE_TEST_SUITE_P(
    Named, FromHtmlCases,
    ::testing::Values(Case{u"&nbsp;", u"\u00A0"}, Case{u"&eacute;", u"\u00E9"}, Case{u"&Eacute;", u"\u00C9"},
                      Case{u"&euro;", u"\u20AC"}, Case{u"a&lt;b&gt;c&amp;d&quot;", u"a<b>c&d\""},
                      // Names that are prefixes of longer names.
                      Case{u"&sigma;&sigmaf;", u"\u03C3\u03C2"},
                      Case{u"&sup;&sup2;&supe;", u"\u2283\u00B2\u2287"},
                      Case{u"&not;&notin;", u"\u00AC\u2209"}, Case{u"&pi;&piv;", u"\u03C0\u03D6"},
                      Case{u"&or;&ordf;&ordm;", u"\u2228\u00AA\u00BA"},
                      Case{u"&theta;&thetasym;", u"\u03B8\u03D1"}, Case{u"&sub;&sube;", u"\u2282\u2286"},
                      // Not references: case matters, the ';' is required, HTML 4.01 has no &apos;.
                      Case{u"&NBSP;", u"&NBSP;"}, Case{u"&nbsp x", u"&nbsp x"}, Case{u"&apos;", u"&apos;"},
                      Case{u"&supx;", u"&supx;"}, Case{u"&sigmaff;", u"&sigmaff;"},
                      Case{u"&nbspp;", u"&nbspp;"},
                      // A '&' that ends an attempt is written as it is and starts nothing.
                      Case{u"&amp&amp;", u"&amp&amp;"}, Case{u"&&lt;", u"&&lt;"}, Case{u"&lt&", u"&lt&"},
                      // What may not follow the '&': outside 'A'..'z', or a letter no name starts with.
                      Case{u"& x", u"& x"}, Case{u"&1;", u"&1;"}, Case{u"&[;", u"&[;"}, Case{u"&_x", u"&_x"},
                      Case{u"&Q;", u"&Q;"}, Case{u"&\u00E9;", u"&\u00E9;"}, Case{u"&", u"&"},
                      Case{u"a&am", u"a&am"}, Case{u"x&sup", u"x&sup"}, Case{u"", u""}));

INSTANTIATE_TEST_SUITE_P(
    Numeric, FromHtmlCases,
    ::testing::Values(
        Case{u"&#169;", u"\u00A9"}, Case{u"&#xA9;", u"\u00A9"}, Case{u"&#XA9;", u"\u00A9"},
        Case{u"&#xa9;", u"\u00A9"}, Case{u"&#0000065;", u"A"}, Case{u"&#x000000000041;", u"A"},
        Case{u"&#65;&#66;", u"AB"}, Case{u"&#;", u"&#;"}, Case{u"&#x;", u"&#x;"}, Case{u"&#", u"&#"},
        Case{u"&#x4", u"&#x4"}, Case{u"&#12a;", u"&#12a;"}, Case{u"&#x1G;", u"&#x1G;"},
        Case{u"&#-1;", u"&#-1;"}, Case{u"&# 65;", u"&# 65;"}, Case{u"&#65 ;", u"&#65 ;"},
        Case{u"&#x&#65;", u"&#x&#65;"},
        // Supplementary characters give a surrogate pair; nothing wraps round.
        Case{u"&#65601;", u"\U00010041"}, Case{u"&#x1F600;", u"\U0001F600"},
        Case{u"&#x10FFFF;", u"\U0010FFFF"}, Case{u"&#xFFFF;", u"\uFFFF"}, Case{u"&#4294967361;", u"\uFFFD"},
        Case{u"&#x100000041;", u"\uFFFD"}, Case{u"&#99999999999999999999999999;", u"\uFFFD"},
        // Up to 32 digits, leading zeros included; a longer run is text.
        Case{u"&#" + std::u16string(30, u'0') + u"65;", u"A"},
        Case{u"&#x" + std::u16string(30, u'0') + u"41;", u"A"},
        Case{u"&#" + std::u16string(31, u'0') + u"65;", u"&#" + std::u16string(31, u'0') + u"65;"},
        Case{u"&#X" + std::u16string(31, u'0') + u"41;", u"&#X" + std::u16string(31, u'0') + u"41;"},
        Case{u"&#" + std::u16string(40, u'9') + u"&#66;", u"&#" + std::u16string(40, u'9') + u"B"},
        // U+0000, surrogates and values beyond Unicode are replaced.
        Case{u"&#0;", u"\uFFFD"}, Case{u"&#x0;", u"\uFFFD"}, Case{u"&#xD800;", u"\uFFFD"},
        Case{u"&#57343;", u"\uFFFD"}, Case{u"&#x110000;", u"\uFFFD"}));

// Every entity is known with its code point, and nothing else resolves.
TEST(FromHtml, AllEntitiesResolve) {
    std::set<std::string> names;
    for (const qzhtml::EntityName& e : qzhtml::kEntities) {
        names.insert(e.name);
        std::string ref = std::string("&") + e.name;
        EXPECT_EQ(Decode(Ascii("<" + ref + ">")), Units({'<', e.codePoint, '>'})) << ref;
        // Every proper prefix is pending text, written unchanged at the end.
        for (size_t n = 1; n < ref.size(); ++n) {
            EXPECT_EQ(Decode(Ascii(ref.substr(0, n))), Ascii(ref.substr(0, n)));
            EXPECT_EQ(Decode(Ascii(ref.substr(0, n) + "#;")), Ascii(ref.substr(0, n) + "#;"));
        }
    }
    EXPECT_EQ(names.size(), qzhtml::kEntityCount);
}

TEST(FromHtml, LookupStructureShape) {
    const qzhtml::EntityIndex& index = qzhtml::EntityIndex::instance();
    // Seven names are prefixes of others (not, or, pi, sigma, sub, sup,
    // theta) and end in terminal children; every other name has a record.
    EXPECT_EQ(index.recordCount(), 245u);
    // Stopping at the first unique prefix keeps the trie at 386 entries
    // (nodes and their children).
    EXPECT_EQ(index.nodeCount() + index.childCount(), 386u);
    std::string firsts;
    for (unsigned short ch = qzhtml::EntityIndex::kFirst; ch <= qzhtml::EntityIndex::kLast; ++ch) {
        if (index.firstLetter(ch).kind != qzhtml::Link::None) firsts += char(ch);
    }
    EXPECT_EQ(firsts, "ABCDEGIKLMNOPRSTUXYZabcdefghiklmnopqrstuwxyz");
}

// The names and code points are HTML 4.01's: Python's html.entities holds the
// same list, when a Python is at hand.
TEST(FromHtml, EntitiesMatchPythonsList) {
    FILE* pipe = popen(
        "python3 -c 'import html.entities as h\n"
        "for k, v in h.name2codepoint.items(): print(k, v)' 2>/dev/null",
        "r");
    if (!pipe) GTEST_SKIP() << "cannot run python3";
    std::map<std::string, unsigned> expected;
    char name[64];
    unsigned cp;
    while (std::fscanf(pipe, "%63s %u", name, &cp) == 2) expected[std::string(name) + ";"] = cp;
    pclose(pipe);
    if (expected.empty()) GTEST_SKIP() << "python3 with html.entities not available";
    std::map<std::string, unsigned> ours;
    for (const qzhtml::EntityName& e : qzhtml::kEntities) ours[e.name] = e.codePoint;
    EXPECT_EQ(ours, expected);
}

TEST(FromHtml, ReferenceSplitOverCalls) {
    QZFromHTMLCtx ctx;
    EXPECT_EQ(qztest::ConvertChunks(ctx, Ascii("&nbsp;"), {3}), U(u"\u00A0"));
    EXPECT_EQ(qztest::ConvertChunks(ctx, Ascii("a&#x1F600;"), {1, 2, 3, 5, 5, 7}), U(u"a\U0001F600"));
}

TEST(FromHtml, ResetForgetsHalfReadReference) {
    QZFromHTMLCtx ctx;
    UnitBuffer out;
    Units a = Ascii("x&nb"), b = Ascii("sp;");
    ctx.Convert(out, a.data(), a.data() + a.size());
    ctx.Reset();
    ctx.Convert(out, b.data(), b.data() + b.size());
    ctx.Flush(out);
    EXPECT_EQ(Units(out.data, out.data + out.length), Ascii("xsp;"));
}

// Random text built from pieces of references, cut at random places.
TEST(FromHtml, Streaming) {
    static const char* const pieces[] = {"&",   "#",  "x",   "X",     ";",          "nbsp;", "nb",   "sp",
                                         "sup", "2",  "e",   "f",     "sigma",      "amp",   "&lt;", "1",
                                         "0",   "65", "F",   "1F600", "4294967361", " ",     "t",    "heta",
                                         "sym", "&#", "&#x", "AElig", "zwnj",       "notin"};
    QZFromHTMLCtx ctx;
    qztest::ExpectStreaming(ctx, [](std::mt19937& rng) {
        Units v;
        for (size_t n = rng() % 12; n > 0; --n) {
            const char* p = pieces[rng() % (sizeof pieces / sizeof *pieces)];
            v.insert(v.end(), p, p + std::char_traits<char>::length(p));
        }
        if (rng() % 4 == 0) v.push_back(static_cast<unsigned short>(rng()));
        return v;
    });
}

// Arbitrary code units: no crash, and since every reference ends in ';',
// text without one comes out as it went in.
TEST(FromHtml, RandomInput) {
    std::mt19937 rng(7);
    const unsigned short common[] = {'&', '#', 'x', ';', 'a', 'm', 'p', '1', 'A'};
    for (int trial = 0; trial < 2000; ++trial) {
        Units in(rng() % 64);
        for (unsigned short& u : in) {
            u = rng() % 2 ? common[rng() % 9] : static_cast<unsigned short>(rng());
        }
        Units out = Decode(in);
        EXPECT_LE(out.size(), in.size());
        Units plain = in;
        for (unsigned short& u : plain)
            if (u == ';') u = ':';
        EXPECT_EQ(Decode(plain), plain);
    }
}

}  // namespace
