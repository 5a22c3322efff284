#include "codec/ascii.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using WidenFn = size_t (*)(const char*, size_t, unsigned short*);
using NarrowFn = size_t (*)(const unsigned short*, size_t, char*);

struct Variant {
    const char* name;
    WidenFn widen;
    NarrowFn narrow;
};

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
    std::vector<char> in(100);
    for (const auto& v : kVariants) {
        for (size_t align = 0; align < 16; ++align)
            for (size_t len = 0; len + align <= in.size() && len <= 70; ++len)
                for (size_t stop = 0; stop <= len; ++stop)
                    for (unsigned char s : stops) {
                        for (size_t i = 0; i < in.size(); ++i) in[i] = char((i * 7 + 1) & 0x7F);
                        if (stop < len) in[align + stop] = char(s);
                        std::vector<unsigned short> fast(len + 1, 0xAAAA), ref(len + 1, 0xAAAA);
                        size_t n = v.widen(in.data() + align, len, fast.data());
                        size_t r = qzascii::WidenScalar(in.data() + align, len, ref.data());
                        ASSERT_EQ(n, r) << v.name << " align " << align << " len " << len << " stop " << stop;
                        ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + r, fast.begin())) << v.name;
                        ASSERT_EQ(fast[len], 0xAAAA) << v.name << ": wrote past the range";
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

}  // namespace
