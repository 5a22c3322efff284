/*
 * Runs the qzascii kernels over grids of start offset, length and stopping position and holds the
 * results against the scalar versions or a known answer. A run test refills the source with
 * filler, plants one stopping element at align + stop (stop == len plants none), then calls kernel
 * and reference on the same input with separate outputs. The run lengths must agree, then the
 * elements the run covers, then the spare slot behind the range must be untouched. Output between
 * the end of the run and the end of the range is not compared, so a kernel may leave anything
 * there.
 */
#include "codec/ascii.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using WidenFn = size_t (*)(const char*, size_t, unsigned short*);
using NarrowFn = size_t (*)(const unsigned short*, size_t, char*);

// Pairs the two directions of one implementation, so that a single list drives both the widening
// and the narrowing test; the name serves only the failure messages.
struct Variant {
    const char* name;
    WidenFn widen;
    NarrowFn narrow;
};

// An implementation added here is picked up by both tests that loop over the list. The SSE2 row
// exists only where the compiler targets SSE2, since its functions are named directly.
const Variant kVariants[] = {
    {"words", qzascii::WidenWords, qzascii::NarrowWords},
#ifdef __SSE2__
    {"sse2", qzascii::WidenSse2, qzascii::NarrowSse2},
#endif
    {"default", qzascii::Widen, qzascii::Narrow},
};

// Every start alignment, every length up to a few blocks, and one stopping
// element (or none) at every position: the run found and the elements it
// covers must equal the scalar reference.
TEST(AsciiRun, WidenMatchesTheScalarReference) {
    const unsigned char stops[] = {0x80, 0xC3, 0xFF};
    // Large enough for the worst case, offset 15 plus length 70 = 85, so the size check in the
    // loop never cuts a length short.
    std::vector<char> in(100);
    for (const auto& v : kVariants) {
        for (size_t align = 0; align < 16; ++align)
            for (size_t len = 0; len + align <= in.size() && len <= 70; ++len)
                for (size_t stop = 0; stop <= len; ++stop)
                    for (unsigned char s : stops) {
                        // Refilled for each case, which also removes the previous stopping byte.
                        // The values stay below 0x80 and include NUL: at i = 73, 73 * 7 + 1 = 512,
                        // whose low seven bits are 0. A zero byte must therefore be carried
                        // through like any other ASCII.
                        for (size_t i = 0; i < in.size(); ++i) in[i] = char((i * 7 + 1) & 0x7F);
                        if (stop < len) in[align + stop] = char(s);
                        // One slot more than the range serves as a guard. 0xAAAA cannot come from
                        // widening an ASCII byte, so a stray write there shows.
                        std::vector<unsigned short> fast(len + 1, 0xAAAA), ref(len + 1, 0xAAAA);
                        size_t n = v.widen(in.data() + align, len, fast.data());
                        size_t r = qzascii::WidenScalar(in.data() + align, len, ref.data());
                        // A failed ASSERT leaves the whole test, so after the first mismatch the
                        // remaining variants are not run.
                        ASSERT_EQ(n, r) << v.name << " align " << align << " len " << len << " stop " << stop;
                        ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + r, fast.begin())) << v.name;
                        ASSERT_EQ(fast[len], 0xAAAA) << v.name << ": wrote past the range";
                        // With no stopping byte in the range the answer is known without the
                        // reference: the run must cover the full length. This catches a kernel and
                        // a reference that both stop early.
                        if (stop == len) {
                            EXPECT_EQ(n, len);
                        }
                    }
    }
}

TEST(AsciiRun, NarrowMatchesTheScalarReference) {
    // 0x8000 and above are negative to signed packing, 0x100 saturates.
    const unsigned short stops[] = {0x80, 0xFF, 0x100, 0x7F80, 0x8000, 0xFF7F, 0xFFFF};
    std::vector<unsigned short> in(100);
    for (const auto& v : kVariants) {
        for (size_t align = 0; align < 16; ++align)
            for (size_t len = 0; len + align <= in.size() && len <= 70; ++len)
                for (size_t stop = 0; stop <= len; ++stop)
                    for (unsigned short s : stops) {
                        for (size_t i = 0; i < in.size(); ++i) in[i] = (unsigned short)((i * 5 + 3) & 0x7F);
                        // 0x100, 0x8000 and 0xFF7F have ASCII low bytes (0x00, 0x00 and 0x7F), so
                        // a kernel that looked at the low byte alone would run past them.
                        if (stop < len) in[align + stop] = s;
                        std::vector<char> fast(len + 1, 'Z'), ref(len + 1, 'Z');
                        size_t n = v.narrow(in.data() + align, len, fast.data());
                        size_t r = qzascii::NarrowScalar(in.data() + align, len, ref.data());
                        ASSERT_EQ(n, r) << v.name << " align " << align << " len " << len << " stop " << stop
                                        << " value " << s;
                        ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + r, fast.begin())) << v.name;
                        ASSERT_EQ(fast[len], 'Z') << v.name << ": wrote past the range";
                    }
    }
}

// The markup-free run of the HTML encoders: ASCII units that escaping leaves
// alone. Every markup character and every non-ASCII kind stops it.
TEST(AsciiRun, NarrowTextMatchesTheScalarReference) {
    // The last four units have the low byte of '<' or '&' but lie above 0x7F; they must end the
    // run as non-ASCII, not be narrowed to a markup character.
    const unsigned short stops[] = {'\n', '\r', '"', '&', '\'', '<', '>', 0x80, 0x13C, 0x226, 0x8026, 0xFF3C};
    std::vector<unsigned short> in(100);
    using Fn = size_t (*)(const unsigned short*, size_t, char*);
    const Fn fns[] = {
#ifdef __SSE2__
        qzascii::NarrowTextSse2,
#endif
        qzascii::NarrowText};
    for (Fn fn : fns)
        for (size_t align = 0; align < 16; ++align)
            for (size_t len = 0; len + align <= in.size() && len <= 70; ++len)
                for (size_t stop = 0; stop <= len; ++stop)
                    for (unsigned short s : stops) {
                        // Letters, digits, space, tab and punctuation that stays.
                        for (size_t i = 0; i < in.size(); ++i)
                            in[i] = (unsigned short)("a Z\t9;=#%~"[i % 11]);
                        // The filler literal has ten characters, so index 10 of the modulus 11 is
                        // its terminating NUL, which must not end the run either. Its ';' and '='
                        // are the direct neighbours of '<', and '%' comes just before '&', so a
                        // range comparison that is off by one stops too early and fails.
                        if (stop < len) in[align + stop] = s;
                        std::vector<char> fast(len + 1, 'Z'), ref(len + 1, 'Z');
                        size_t n = fn(in.data() + align, len, fast.data());
                        size_t r = qzascii::NarrowTextScalar(in.data() + align, len, ref.data());
                        ASSERT_EQ(n, r)
                            << "align " << align << " len " << len << " stop " << stop << " unit " << s;
                        // Pins the reference itself: the filler holds nothing that stops a run, so
                        // the length has to be exactly the planted position, or len when none was
                        // planted.
                        ASSERT_EQ(r, stop) << "unit " << s;
                        ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + r, fast.begin()));
                        ASSERT_EQ(fast[len], 'Z') << "wrote past the range";
                    }
}

// Eight offsets are enough here: units are two bytes wide, so they cover every even position
// within 16 bytes.
TEST(AsciiRun, FindMatchesTheScalarReference) {
    std::vector<unsigned short> in(60);
    for (size_t align = 0; align < 8; ++align)
        for (size_t len = 0; len + align <= in.size(); ++len)
            for (size_t at = 0; at <= len; ++at) {
                // 0x2600 and 0x0026 share a byte with '&' but are not '&'.
                for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? 0x2600 : 0x0126;
                if (at < len) in[align + at] = '&';
                // When at == len no '&' is planted, and the expected result is len, which is how
                // "not found" is reported.
                EXPECT_EQ(qzascii::Find(in.data() + align, len, '&'), at);
                ASSERT_EQ(qzascii::FindScalar(in.data() + align, len, '&'), at);
            }
}

// Single-byte decoding through a table: every non-ASCII byte position of a
// block, several at once, and the tail after the last whole block.
TEST(AsciiRun, WidenMappedMatchesTheScalarReference) {
    unsigned short units[256];
    // ASCII maps to itself, so a kernel may widen it without the table. Every other byte moves to
    // 0x2000 + b, for example 0xE9 to 0x20E9, so plain zero extension to 0x00E9 would be noticed.
    for (unsigned b = 0; b < 256; ++b) units[b] = (unsigned short)(b < 0x80 ? b : 0x2000 + b);
    std::vector<char> in(80);
    using Fn = void (*)(const char*, size_t, unsigned short*, const unsigned short*);
    const Fn fns[] = {
#ifdef __SSE2__
        qzascii::WidenMappedSse2,
#endif
        qzascii::WidenMapped};
    for (Fn fn : fns)
        for (size_t align = 0; align < 16; ++align)
            for (size_t len = 0; len + align <= in.size() && len <= 64; ++len)
                for (size_t high = 0; high <= len; ++high) {
                    for (size_t i = 0; i < in.size(); ++i) in[i] = char('A' + i % 26);
                    // One non-ASCII byte at `high`, and another every 7 bytes after it.
                    for (size_t i = high; i < len; i += 7) in[align + i] = char(0x80 + (i * 13) % 128);
                    std::vector<unsigned short> fast(len + 1, 0xAAAA), ref(len + 1, 0xAAAA);
                    fn(in.data() + align, len, fast.data(), units);
                    qzascii::WidenMappedScalar(in.data() + align, len, ref.data(), units);
                    // Mapping never stops early and returns no count, so the vectors are compared
                    // whole. Both began as 0xAAAA, which makes the guard slot part of the
                    // comparison.
                    ASSERT_EQ(fast, ref) << "align " << align << " len " << len << " high " << high;
                }
}

// The byte-to-byte run of the fused kernels, every alignment, length and
// stopping position.
TEST(AsciiRun, CopyMatchesTheScalarReference) {
    using Fn = size_t (*)(const char*, size_t, char*);
    const Fn fns[] = {
        qzascii::CopyWords,
#ifdef __SSE2__
        qzascii::CopySse2,
#endif
        qzascii::Copy,
    };
    const unsigned char stops[] = {0x80, 0xC3, 0xFF};
    // Holds offset 15 plus length 140 = 155. Lengths up to 140 take in two whole 64-byte blocks
    // and a tail of 12.
    std::vector<char> in(160);
    for (Fn copy : fns)
        for (size_t align = 0; align < 16; ++align)
            for (size_t len = 0; len + align <= in.size() && len <= 140; ++len)
                for (size_t stop = 0; stop <= len; ++stop)
                    for (unsigned char s : stops) {
                        for (size_t i = 0; i < in.size(); ++i) in[i] = char((i * 3 + 5) & 0x7F);
                        if (stop < len) in[align + stop] = char(s);
                        std::vector<char> fast(len + 1, 'Z'), ref(len + 1, 'Z');
                        const size_t n = copy(in.data() + align, len, fast.data());
                        const size_t r = qzascii::CopyScalar(in.data() + align, len, ref.data());
                        ASSERT_EQ(n, r) << "align " << align << " len " << len << " stop " << stop;
                        ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + r, fast.begin()));
                        ASSERT_EQ(fast[len], 'Z') << "wrote past the range";
                    }
}

#ifdef __SSE2__
// The test that sends a kernel's block loop to Copy(): one byte >= 0x80
// anywhere in the 64 makes it false, bytes past them do not count.
TEST(AsciiRun, AsciiOnly64SeesEveryByte) {
    std::vector<char> in(80, 'a');
    EXPECT_TRUE(qzascii::AsciiOnly64(in.data()));
    // Index 64 is the first byte behind the block, so the answer must stay true.
    in[64] = char(0x80);
    EXPECT_TRUE(qzascii::AsciiOnly64(in.data()));
    for (size_t at = 0; at < 64; ++at)
        for (unsigned char high : {0x80, 0xC3, 0xFF}) {
            // 0x7F is the highest ASCII value, one below the limit, and must not count as high.
            // The vector holds exactly 64 bytes, so a longer read would leave its storage.
            std::vector<char> one(64, 0x7F);
            one[at] = char(high);
            EXPECT_FALSE(qzascii::AsciiOnly64(one.data())) << at;
        }
}
#endif

// The text runs of the HTML kernels: each stopping byte (markup, '&', a
// non-ASCII byte) at every position of every alignment and length; the
// filler is letters, which neither run stops at.
TEST(AsciiRun, CopyTextAndCopyBeforeMatchTheScalarReferences) {
    using Fn = size_t (*)(const char*, size_t, char*);
    const Fn text[] = {
#ifdef __SSE2__
        qzascii::CopyTextSse2,
#endif
        qzascii::CopyText,
    };
    // CopyBefore takes the stopping byte as an extra argument. These lambdas fix it to '&' and,
    // capturing nothing, convert to the plain function pointer the shared loop calls.
    const Fn before[] = {
#ifdef __SSE2__
        [](const char* in, size_t n, char* out) { return qzascii::CopyBeforeSse2(in, n, out, '&'); },
#endif
        [](const char* in, size_t n, char* out) { return qzascii::CopyBefore(in, n, out, '&'); },
    };
    const Fn beforeScalar = [](const char* in, size_t n, char* out) {
        return qzascii::CopyBeforeScalar(in, n, out, '&');
    };
    // The count travels with the pointer because the array's size is lost once it is passed as a
    // pointer.
    struct Case {
        const Fn* fns;
        size_t count;
        Fn reference;
    };
    const Case cases[] = {{text, sizeof text / sizeof *text, qzascii::CopyTextScalar},
                          {before, sizeof before / sizeof *before, beforeScalar}};
    const unsigned char stops[] = {'\n', '\r', '"', '&', '\'', '<', '>', 0x80, 0xE9, 0xFF};
    std::vector<char> in(100);
    for (const Case& c : cases)
        for (size_t f = 0; f < c.count; ++f)
            for (size_t align = 0; align < 16; ++align)
                for (size_t len = 0; len + align <= in.size() && len <= 50; ++len)
                    for (size_t stop = 0; stop <= len; ++stop)
                        for (unsigned char s : stops) {
                            for (size_t i = 0; i < in.size(); ++i) in[i] = char('a' + i % 26);
                            if (stop < len) in[align + stop] = char(s);
                            std::vector<char> fast(len + 1, 'Z'), ref(len + 1, 'Z');
                            const size_t n = c.fns[f](in.data() + align, len, fast.data());
                            // The stop list is shared by both families, so the result is not
                            // compared with stop as in the NarrowText test; each family's own
                            // reference decides which bytes end its run.
                            const size_t r = c.reference(in.data() + align, len, ref.data());
                            ASSERT_EQ(n, r) << "align " << align << " len " << len << " stop " << stop
                                            << " byte " << int(s);
                            ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + r, fast.begin()));
                            ASSERT_EQ(fast[len], 'Z') << "wrote past the range";
                        }
}

}  // namespace
