// The stream transformer: any split of a text gives the whole-text result.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "core_support.h"
#include "i18n/stream.h"

using coretest::Recipe;

namespace {

// Feeds texts to a stream transformer in random pieces and expects the joined output to equal the
// conversion of the whole text. Each run starts with Reset, collects the result of each Convert,
// and ends with Flush for whatever is still held back. The later tests look at that held-back
// state directly: Reset drops it, while empty pieces leave it alone.
std::string streamed(QZStreamTransformer& s, const std::string& in, std::mt19937& rng) {
    std::string out;
    s.Reset();
    std::size_t at = 0;
    while (at < in.size()) {
        // 0 is allowed, so empty pieces are tried as well; the loop then simply draws again.
        std::size_t n = std::uniform_int_distribution<std::size_t>(0, 5)(rng);
        if (n > in.size() - at) n = in.size() - at;
        const char* piece = s.Convert(in.data() + at, in.data() + at + n);
        // size() describes the latest result only, so the piece is copied before the next call.
        out.append(piece, s.size());
        EXPECT_EQ(piece[s.size()], '\0');
        at += n;
    }
    // A text may end inside a multi-byte sequence, and its bytes are reported only here.
    const char* tail = s.Flush();
    out.append(tail, s.size());
    return out;
}

// Random text over the bytes that matter: ASCII markup, lead and trail
// bytes, UTF-8 leads and continuations, '&', '#', ';' of references.
std::string randomText(std::mt19937& rng) {
    // 'x', '9' and 'e' allow hexadecimal references such as &#x9e; to form.
    static const char alphabet[] =
        "a<&#;x9e\x81\x82\x9f\xe0\xe9\xfc\x40\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r\n";
    std::string s;
    int n = std::uniform_int_distribution<int>(0, 40)(rng);
    // The upper bound is inclusive, and sizeof counts the terminator, so the last usable index is
    // sizeof - 2.
    for (int i = 0; i < n; ++i)
        s += alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 2)(rng)];
    return s;
}

TEST(StreamTransformer, AnySplitGivesTheWholeTextResult) {
    const Recipe recipes[] = {
        {"windows-932", 0, "UTF-8", 0},
        {"UTF-8", 0, "windows-932", QZMODE_OUT_NCR},
        {"UTF-8", QZMODE_IN_HTML, "UTF-8", QZMODE_OUT_HTML},
        {"windows-1252", QZMODE_IN_HTML | QZMODE_IN_ALT, "KS_C_5601_1987", QZMODE_OUT_HTML},
        {"windows-950", 0, "windows-1252", QZMODE_OUT_FALLBACK},
    };
    std::mt19937 rng(1234);
    for (const Recipe& r : recipes) {
        // One transformer serves all 500 texts, so state surviving a Reset would show up as a
        // mismatch.
        std::unique_ptr<QZStreamTransformer> s(QZStreamTransformer::Create(r.transform.get()));
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < 500; ++i) {
            std::string text = randomText(rng);
            ASSERT_EQ(streamed(*s, text, rng), r(text)) << r.from->GetName() << " -> " << r.to->GetName();
        }
    }
}

TEST(StreamTransformer, ResetDropsAnUnfinishedSequence) {
    Recipe r{"UTF-8", 0, "UTF-8", 0};
    std::unique_ptr<QZStreamTransformer> s(QZStreamTransformer::Create(r.transform.get()));
    ASSERT_NE(s, nullptr);
    const char cut[] = "\xe2\x82";
    s->Convert(cut, cut + 2);
    EXPECT_EQ(s->size(), 0u);  // held back, nothing written yet
    s->Reset();
    // The continuation byte alone is broken, not the end of a euro sign.
    const char rest[] = "\xac";
    const char* out = s->Convert(rest, rest + 1);
    // EF BF BD is U+FFFD, the replacement character. Had the Reset kept E2 82, the byte AC would
    // have completed a euro sign.
    EXPECT_EQ(std::string(out, s->size()), "\xef\xbf\xbd");
    s->Flush();
    EXPECT_EQ(s->size(), 0u);
}

// A null or reversed piece adds nothing and keeps what is held back.
TEST(StreamTransformer, NullAndReversedPiecesAreEmpty) {
    Recipe r{"UTF-8", 0, "UTF-8", 0};
    std::unique_ptr<QZStreamTransformer> s(QZStreamTransformer::Create(r.transform.get()));
    const char euro[] = "\xe2\x82\xac";
    s->Convert(euro, euro + 2);
    EXPECT_EQ(s->size(), 0u);
    // A null begin, then a begin three bytes after the end.
    for (const char* begin : {static_cast<const char*>(nullptr), euro + 3}) {
        s->Convert(begin, euro);
        EXPECT_EQ(s->size(), 0u);
    }
    s->Convert(euro, static_cast<const char*>(nullptr));
    EXPECT_EQ(s->size(), 0u);
    // The two bytes held since the first call join this last one, which proves that none of the
    // empty pieces dropped or flushed them.
    const char* out = s->Convert(euro + 2, euro + 3);
    EXPECT_EQ(std::string(out, s->size()), "\xe2\x82\xac");
}

TEST(StreamTransformer, NullTransformGivesNull) { EXPECT_EQ(QZStreamTransformer::Create(nullptr), nullptr); }

}  // namespace
