// Transformers: results, terminators, sizes and buffer reuse.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "core_support.h"
#include "i18n/helper.h"

using coretest::Recipe;
using coretest::RegistryFixture;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define I18N_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define I18N_SANITIZED 1
#endif
#endif

namespace {

class Transformers : public RegistryFixture {
  protected:
    Recipe recipe{"windows-1252", 0, "UTF-8", 0};
    std::unique_ptr<QZPCharTransformer> t{QZPCharTransformer::Create(recipe.transform.get())};
};

TEST_F(Transformers, FreshAndEmpty) {
    ASSERT_NE(t, nullptr);
    const char* before = *t;
    ASSERT_NE(before, nullptr);
    EXPECT_STREQ(before, "");
    EXPECT_EQ(t->size(), 0u);
    const char* empty = (*t)("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(t->size(), 0u);
}

TEST_F(Transformers, ZeroBytesInsideARangeAreConverted) {
    const char in[] = "a\0\xe9";
    const char* out = (*t)(in, in + 3);
    ASSERT_EQ(t->size(), 4u);
    EXPECT_EQ(std::string(out, 4), std::string("a\0\xc3\xa9", 4));
    EXPECT_EQ(out[4], '\0');
    // The zero-terminated form stops at the first zero.
    EXPECT_STREQ((*t)(in), "a");
    EXPECT_EQ(t->size(), 1u);
}

// The result buffer is reused: a second short result lands where the first
// was, replacing it; the conversion operator gives the latest result.
TEST_F(Transformers, SecondResultReplacesTheFirst) {
    const char* first = (*t)("\xe9\xe9");
    const char* second = (*t)("\x80");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "\xe2\x82\xac");
    EXPECT_EQ(t->size(), 3u);
    EXPECT_STREQ(*t, "\xe2\x82\xac");

    std::string big(10000, '\xe9');
    (*t)(big.data(), big.data() + big.size());
    EXPECT_EQ(t->size(), 20000u);
    const char* grown = (*t)("x");
    EXPECT_EQ((*t)("y"), grown);
}

TEST_F(Transformers, StringTransformerConvertsInPlace) {
    std::unique_ptr<QZSTLStringTransformer> s(QZSTLStringTransformer::Create(recipe.transform.get()));
    std::string text("caf\xe9\0\x80", 6);
    std::string& result = (*s)(text);
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, std::string("caf\xc3\xa9\0\xe2\x82\xac", 9));
    std::string empty;
    EXPECT_EQ((*s)(empty), "");
}

TEST_F(Transformers, UnicodeTransformers) {
    std::unique_ptr<QZToUnicodeTransform> in(QZToUnicodeTransform::Create(recipe.from.get(), 0));
    std::unique_ptr<QZToUnicodePCharTransformer> decode(QZToUnicodePCharTransformer::Create(in.get()));
    const unsigned short* fresh = *decode;
    EXPECT_EQ(fresh[0], 0);
    const char bytes[] = "\x80\0a";
    const unsigned short* units = (*decode)(bytes, bytes + 3);
    ASSERT_EQ(decode->size(), 3u);
    EXPECT_EQ(units[0], 0x20AC);
    EXPECT_EQ(units[1], 0);
    EXPECT_EQ(units[2], 'a');
    EXPECT_EQ(units[3], 0);

    std::unique_ptr<QZFromUnicodeTransform> out(QZFromUnicodeTransform::Create(recipe.from.get(), 0));
    std::unique_ptr<QZFromUnicodePCharTransformer> encode(QZFromUnicodePCharTransformer::Create(out.get()));
    EXPECT_STREQ(*encode, "");
    const unsigned short text[] = {0x20AC, 'b', 0, 'c', 0};
    EXPECT_STREQ((*encode)(text),
                 "\x80"
                 "b");  // stops at the first zero unit
    EXPECT_EQ(encode->size(), 2u);
    const char* all = (*encode)(text, text + 4);
    EXPECT_EQ(encode->size(), 4u);
    EXPECT_EQ(std::string(all, 4), std::string("\x80"
                                               "b\0c",
                                               4));
}

// Null pointers and ranges that end before they begin are empty inputs for
// every transformer: the previous result is replaced by "".
TEST_F(Transformers, NullAndReversedRangesAreEmpty) {
    std::unique_ptr<QZToUnicodeTransform> in(QZToUnicodeTransform::Create(recipe.from.get(), 0));
    std::unique_ptr<QZToUnicodePCharTransformer> decode(QZToUnicodePCharTransformer::Create(in.get()));
    std::unique_ptr<QZFromUnicodeTransform> out(QZFromUnicodeTransform::Create(recipe.from.get(), 0));
    std::unique_ptr<QZFromUnicodePCharTransformer> encode(QZFromUnicodePCharTransformer::Create(out.get()));
    const char bytes[] = "abc";
    const unsigned short units[] = {'a', 'b', 'c', 0};
    const char* const nullBytes = nullptr;
    const unsigned short* const nullUnits = nullptr;
    const struct {
        const char *begin, *end;
    } byteRanges[] = {{nullBytes, nullBytes}, {nullBytes, bytes + 3}, {bytes + 3, bytes}, {bytes, nullBytes}};
    for (const auto& r : byteRanges) {
        (*t)("x");
        EXPECT_STREQ((*t)(r.begin, r.end), "");
        EXPECT_EQ(t->size(), 0u);
        (*decode)("x");
        EXPECT_EQ((*decode)(r.begin, r.end)[0], 0);
        EXPECT_EQ(decode->size(), 0u);
    }
    const struct {
        const unsigned short *begin, *end;
    } unitRanges[] = {{nullUnits, nullUnits}, {nullUnits, units + 3}, {units + 3, units}, {units, nullUnits}};
    for (const auto& r : unitRanges) {
        (*encode)(units);
        EXPECT_STREQ((*encode)(r.begin, r.end), "");
        EXPECT_EQ(encode->size(), 0u);
    }
    EXPECT_STREQ((*t)(nullBytes), "");
    EXPECT_EQ((*decode)(nullBytes)[0], 0);
    EXPECT_STREQ((*encode)(nullUnits), "");
}

// The transform may go before the transformer made from it.
TEST_F(Transformers, OutliveTheirTransform) {
    recipe.transform.reset();
    EXPECT_STREQ((*t)("\xe9"), "\xc3\xa9");
}

// A whole-buffer conversion holds no more than its input, its output and a
// small constant, at every moment: checked in a child process whose address
// space is limited to that much, so that any moment of excess (two
// generations of the result buffer side by side, a buffer grown far past
// what is needed) fails the allocation.

constexpr std::size_t kMiB = std::size_t(1) << 20;

// The size of the process's address space.
std::size_t addressSpace() {
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * std::size_t(sysconf(_SC_PAGESIZE));
}

// In the child: converts `megabytes` of windows-1252 French text to UTF-8
// with the address space limited to what is mapped, plus the output and
// `slackMegabytes`. Exit 0: converted and right; 1: an allocation failed.
int convertUnderLimit(std::size_t megabytes, std::size_t slackMegabytes) {
    const std::string sentence = "Fran\xe7ois a re\xe7u le pr\xe9sent et l'a d\xe9j\xe0 lu. ";
    std::string input;
    input.reserve(megabytes * kMiB);
    while (input.size() + sentence.size() <= megabytes * kMiB) input += sentence;
    std::size_t expected = input.size();
    for (unsigned char c : input) expected += c >= 0xA0;  // two bytes of UTF-8 each

    qz_i18n_helper helper(1252);
    QZPCharTransformer& toUtf8 = helper.qz_2_utf8();
    toUtf8("warm up: every library and table in place");
    const rlimit limit = {addressSpace() + expected + slackMegabytes * kMiB, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    try {
        toUtf8(input.data(), input.data() + input.size());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return toUtf8.size() == expected ? 0 : 3;
}

TEST(TransformerMemory, WholeBufferConversionHoldsInputOutputAndASmallConstant) {
#ifdef I18N_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory fills the address space";
#endif
    // 120 MiB of input gives about 131 MiB of output, just past 128 MiB: a
    // buffer that doubled would hold 256 MiB, and one copied to grow would
    // hold 128 and 256 MiB at once.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(convertUnderLimit(120, 64));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: out of memory; 2: no limit; 3: wrong output size";
}

}  // namespace
