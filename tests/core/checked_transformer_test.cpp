// The checked stream transformer: its count and first offset against ICU and
// glibc iconv, its output against the plain stream transformer.
#include <gtest/gtest.h>

#include <iconv.h>
#include <unicode/ucnv.h>

#include <memory>
#include <random>
#include <string>

#include "core_support.h"
#include "i18n/replacements.h"

using coretest::Recipe;

namespace {

struct Checked {
    std::string out;
    QZReplacementCount found;
};

// Converts `in` in pieces of random size (0 to `most` bytes).
Checked check(QZCheckedStreamTransformer& s, const std::string& in, std::mt19937& rng, std::size_t most = 7) {
    Checked r;
    s.Reset();
    std::size_t at = 0;
    while (at < in.size()) {
        std::size_t n = std::min(std::uniform_int_distribution<std::size_t>(0, most)(rng), in.size() - at);
        const char* piece = s.Convert(in.data() + at, in.data() + at + n);
        r.out.append(piece, s.size());
        at += n;
    }
    const char* tail = s.Flush();
    r.out.append(tail, s.size());
    r.found = s.GetReplacements();
    return r;
}

std::unique_ptr<QZCheckedStreamTransformer> checker(const Recipe& r, bool drop) {
    return std::unique_ptr<QZCheckedStreamTransformer>(
        QZCheckedStreamTransformer::Create(r.transform.get(), drop));
}

TEST(CheckedStreamTransformer, CountsFirstOffsetAndDrops) {
    struct Case {
        const char* from;
        int fromMode;
        const char* to;
        int toMode;
        std::string in;
        unsigned long long count, first;
        std::string dropped;
    };
    const Case cases[] = {
        {"UTF-8", 0, "windows-1252", 0,
         "a\xff\xc3"
         "b",
         2, 1, "ab"},
        {"UTF-8", 0, "windows-1252", 0, "caf\xc3\xa9", 0, 0, "caf\xe9"},
        {"UTF-8", 0, "windows-1252", 0, "x\xe6\x97\xa5y\xe6\x97\xa5", 2, 1, "xy"},        // no mapping
        {"UTF-8", 0, "windows-1252", QZMODE_OUT_FALLBACK, "\xe2\x80\x9c", 0, 0, "\x93"},  // exact anyway
        {"UTF-8", 0, "windows-1252", 0, "ab\xe2\x82", 1, 2, "ab"},                        // cut at the end
        {"UTF-8", 0, "UTF-8", 0, "\xed\xa0\x80z", 3, 0, "z"},                             // encoded surrogate
        {"UTF-8", 0, "UTF-8", 0, "ok\xef\xbf\xbd", 0, 0, "ok\xef\xbf\xbd"},               // U+FFFD itself
        {"UTF-8", 0, "windows-932", QZMODE_OUT_NCR, "\xe2\x82\xac\xc0", 1, 3, "&#8364;"},
        {"windows-932", 0, "UTF-8", 0, "A\x81<", 1, 1, "A<"},  // ASCII read again
        {"windows-932", 0, "UTF-8", 0, "\x93\xfa\x96\x7b", 0, 0, "\xe6\x97\xa5\xe6\x9c\xac"},
        {"ISO-8859-8-I", 0, "UTF-8", 0, "\xe0\xa1\xff", 2, 1, "\xd7\x90"},  // bytes without mapping
        {"UTF-8", QZMODE_IN_HTML, "UTF-8", 0, "a&#0;b&#x41;", 1, 1, "abA"},
        // What is left out still ends the reference: no "&#0;" made of the
        // pieces. The '&' was held as the start of one, so the offset is its.
        {"UTF-8", QZMODE_IN_HTML, "windows-1252", 0, "&\xff#0;", 1, 0, "&#0;"},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        Recipe r(c.from, c.fromMode, c.to, c.toMode);
        std::unique_ptr<QZStreamTransformer> plain(QZStreamTransformer::Create(r.transform.get()));
        auto keep = checker(r, false), drop = checker(r, true);
        ASSERT_TRUE(plain && keep && drop);
        for (int split = 0; split < 20; ++split) {
            Checked kept = check(*keep, c.in, rng), dropped = check(*drop, c.in, rng);
            SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + c.in);
            EXPECT_EQ(kept.out, r(c.in));
            EXPECT_EQ(kept.found.count, c.count);
            EXPECT_EQ(dropped.found.count, c.count);
            if (c.count) {
                EXPECT_EQ(kept.found.firstOffset, c.first);
                EXPECT_EQ(dropped.found.firstOffset, c.first);
            }
            EXPECT_EQ(dropped.out, c.dropped);
        }
    }
}

// Far into a long text, in pieces small and large: the first replacement is
// placed to the byte, the count and output are those of short texts.
TEST(CheckedStreamTransformer, FirstFarIntoALongText) {
    const struct {
        const char *from, *to;
        std::string clean, bad;  // a character repeated, then what cannot be converted
        unsigned long long perBad;
    } cases[] = {
        {"UTF-8", "windows-1252", "caf\xc3\xa9 ", "\xe6\x97\xa5", 1},
        {"UTF-8", "windows-1252", "\xe2\x82\xac", "\xc3", 1},  // a lead byte broken by the next
        {"windows-932", "UTF-8", " \x93\xfa", "\x81", 1},      // broken by ASCII, or cut by the end
        {"UTF-8", "UTF-8", "a\xf0\x9f\x98\x80", "\xed\xa0\x80", 3},
    };
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        Recipe r(c.from, 0, c.to, 0);
        auto s = checker(r, false);
        for (int i = 0; i < 40; ++i) {
            std::string text;
            for (int n = std::uniform_int_distribution<int>(0, 9000)(rng); n; --n) text += c.clean;
            const std::size_t at = text.size();
            text += c.bad + c.clean + c.bad;
            const bool cutAtTheEnd = i % 2;
            if (cutAtTheEnd) text.resize(at + c.bad.size());
            for (std::size_t most : {std::size_t(70000), std::size_t(5000), std::size_t(64)}) {
                Checked got = check(*s, text, rng, most);
                SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " at " + std::to_string(at));
                EXPECT_EQ(got.found.count, c.perBad * (cutAtTheEnd ? 1 : 2));
                EXPECT_EQ(got.found.firstOffset, at);
                EXPECT_EQ(got.out, r(text));
            }
        }
    }
}

// Random bytes of UTF-8: the first offset is where glibc iconv stops, the
// count is ICU's count of substitutions (both follow maximal subparts).
TEST(CheckedStreamTransformer, Utf8AgainstIconvAndIcu) {
    static const char alphabet[] =
        "a<\x80\xbf\xc2\xc3\xa9\xe0\xa0\xed\x9f\xa0\xef\xf0\x90\x9f\xf4\x8f\x98\xf5\xff\xe2\x82\xac";
    Recipe r("UTF-8", 0, "UTF-8", 0);
    auto s = checker(r, false);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    ASSERT_NE(cd, iconv_t(-1));
    UErrorCode status = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("UTF-8", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        std::string in;
        for (int n = std::uniform_int_distribution<int>(1, 12)(rng); n; --n)
            in += alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 2)(rng)];
        if (in.find("\xef\xbf\xbd") != std::string::npos) continue;
        Checked got = check(*s, in, rng);

        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char units[64];
        char* inp = &in[0];
        size_t inLeft = in.size(), outLeft = sizeof units;
        char* outp = units;
        bool valid = iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1);

        UChar decoded[64];
        status = U_ZERO_ERROR;
        int32_t length = ucnv_toUChars(icu, decoded, 64, in.data(), int32_t(in.size()), &status);
        unsigned long long fffd = 0;
        for (int32_t k = 0; k < length; ++k) fffd += decoded[k] == 0xFFFD;

        SCOPED_TRACE(in);
        EXPECT_EQ(got.found.count, fffd);
        EXPECT_EQ(got.found.count == 0, valid);
        if (!valid) {
            EXPECT_EQ(got.found.firstOffset, static_cast<unsigned long long>(inp - in.data()));
        }
    }
    ucnv_close(icu);
    iconv_close(cd);
}

}  // namespace
