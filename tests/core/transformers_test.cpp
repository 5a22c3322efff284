// Transformers: results, terminators, sizes and buffer reuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_support.h"

using coretest::Recipe;
using coretest::RegistryFixture;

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
    EXPECT_STREQ((*encode)(text), "\x80" "b");  // stops at the first zero unit
    EXPECT_EQ(encode->size(), 2u);
    const char* all = (*encode)(text, text + 4);
    EXPECT_EQ(encode->size(), 4u);
    EXPECT_EQ(std::string(all, 4), std::string("\x80" "b\0c", 4));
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

}  // namespace
