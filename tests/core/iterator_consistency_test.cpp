// Character iterators agree with the decoders of their charsets: forwards,
// backwards and through the inline fast path, on every charset.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core_support.h"
#include "i18n/iterator.h"

using coretest::RegistryFixture;

namespace {

using Units = std::vector<unsigned short>;

std::vector<std::string> charsetNames() {
    std::set<std::string> names = {"UTF-8"};
    for (const testdata::CodePage& page : testdata::kCodePages) {
        names.insert(page.name);
        names.insert(page.webName);
    }
    return {names.begin(), names.end()};
}

// What the decoder makes of `bytes`; a surrogate pair counts as the one
// U+FFFD an iterator gives for a character beyond one code unit.
Units decode(QZCharset* charset, const std::string& bytes) {
    std::unique_ptr<QZToUnicodeTransform> t(QZToUnicodeTransform::Create(charset, 0));
    std::unique_ptr<QZToUnicodePCharTransformer> d(QZToUnicodePCharTransformer::Create(t.get()));
    const unsigned short* u = (*d)(bytes.data(), bytes.data() + bytes.size());
    Units out;
    for (unsigned i = 0; i < d->size(); ++i) {
        bool pair = u[i] >= 0xD800 && u[i] < 0xDC00 && i + 1 < d->size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000;
        out.push_back(pair ? 0xFFFD : u[i]);
        if (pair) ++i;
    }
    return out;
}

// Every code unit the charset encodes, as one text.
std::string repertoire(QZCharset* charset) {
    std::unique_ptr<QZFromUnicodeTransform> t(QZFromUnicodeTransform::Create(charset, 0));
    std::unique_ptr<QZFromUnicodePCharTransformer> e(QZFromUnicodePCharTransformer::Create(t.get()));
    Units all;
    for (unsigned u = 1; u < 0x10000; ++u)
        if (u < 0xD800 || u >= 0xE000) all.push_back((unsigned short)u);
    const char* bytes = (*e)(all.data(), all.data() + all.size());
    return std::string(bytes, e->size());
}

std::string randomBytes(unsigned seed, size_t n) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        char c = char(rng() & 0xFF);
        if (c) s += c;  // the iterators walk zero-terminated text
    }
    return s;
}

void expectConsistent(QZCharset* charset, const std::string& text) {
    std::unique_ptr<QZPCharIterator> it(QZPCharIterator::Create(charset));
    ASSERT_NE(it, nullptr);
    const char* begin = text.c_str();
    const char* end = begin + text.size();

    Units forward;
    std::vector<const char*> starts;
    for (const char* p = begin; p < end;) {
        starts.push_back(p);
        const char* quick = p;
        unsigned short q = it->QuickGetUnicodeChar(quick);
        forward.push_back(it->GetUnicodeChar(p));
        ASSERT_EQ(q, forward.back()) << "at byte " << (starts.back() - begin);
        ASSERT_EQ(quick, p) << "at byte " << (starts.back() - begin);
        ASSERT_LE(p, end) << "read past the terminator";
    }
    Units decoded = decode(charset, text);
    ASSERT_EQ(forward.size(), decoded.size());
    for (size_t i = 0; i < forward.size(); ++i)
        ASSERT_EQ(forward[i], decoded[i]) << "character " << i << " at byte " << (starts[i] - begin);

    const char* p = end;
    for (size_t i = forward.size(); i-- > 0;) {
        unsigned short u = it->GetPrevUnicodeChar(p, begin);
        ASSERT_EQ(p, starts[i]) << "boundary of character " << i;
        ASSERT_EQ(u, forward[i]) << "character " << i;
    }
    EXPECT_EQ(it->GetPrevUnicodeChar(p, begin), 0);
    EXPECT_EQ(p, begin);
}

class IteratorConsistency : public RegistryFixture {};

TEST_F(IteratorConsistency, FullRepertoireOfEveryCharset) {
    for (const std::string& name : charsetNames()) {
        SCOPED_TRACE(name);
        std::unique_ptr<QZCharset> charset(QZCharset::Create(name.c_str()));
        expectConsistent(charset.get(), repertoire(charset.get()));
    }
}

// Forwards, arbitrary bytes decode exactly as the decoder decodes them.
TEST_F(IteratorConsistency, ArbitraryBytesForwards) {
    for (const std::string& name : charsetNames()) {
        SCOPED_TRACE(name);
        std::unique_ptr<QZCharset> charset(QZCharset::Create(name.c_str()));
        std::unique_ptr<QZPCharIterator> it(QZPCharIterator::Create(charset.get()));
        for (unsigned seed = 1; seed <= 20; ++seed) {
            std::string text = randomBytes(seed, 200);
            Units forward;
            for (const char* p = text.c_str(); p < text.c_str() + text.size();)
                forward.push_back(it->GetUnicodeChar(p));
            ASSERT_EQ(forward, decode(charset.get(), text)) << "seed " << seed;
        }
    }
}

}  // namespace
