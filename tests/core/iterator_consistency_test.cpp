// Character iterators agree with the decoders of their charsets: forwards,
// backwards and through the inline fast path, on every charset.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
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
        bool pair =
            u[i] >= 0xD800 && u[i] < 0xDC00 && i + 1 < d->size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000;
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

// Backwards from end, with a walk state and without, the walk meets the
// characters `units` that start at `starts`.
void expectBackwards(const QZPCharIterator& it, const char* begin, const char* end,
                     const std::vector<const char*>& starts, const Units& units) {
    for (bool withState : {false, true}) {
        SCOPED_TRACE(withState ? "with a walk state" : "stateless");
        QZPrevCharWalk walk;
        const char* p = end;
        for (size_t i = units.size(); i-- > 0;) {
            unsigned short u =
                withState ? it.GetPrevUnicodeChar(p, begin, walk) : it.GetPrevUnicodeChar(p, begin);
            ASSERT_EQ(p, starts[i]) << "boundary of character " << i;
            ASSERT_EQ(u, units[i]) << "character " << i;
        }
        EXPECT_EQ(withState ? it.GetPrevUnicodeChar(p, begin, walk) : it.GetPrevUnicodeChar(p, begin), 0);
        EXPECT_EQ(p, begin);
    }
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

    expectBackwards(*it, begin, end, starts, forward);
}

class IteratorConsistency : public RegistryFixture {};

TEST_F(IteratorConsistency, FullRepertoireOfEveryCharset) {
    for (const std::string& name : charsetNames()) {
        SCOPED_TRACE(name);
        std::unique_ptr<QZCharset> charset(QZCharset::Create(name.c_str()));
        expectConsistent(charset.get(), repertoire(charset.get()));
    }
}

// Arbitrary bytes decode forwards exactly as the decoder decodes them, and
// backwards as forwards.
TEST_F(IteratorConsistency, ArbitraryBytesBothWays) {
    for (const std::string& name : charsetNames()) {
        SCOPED_TRACE(name);
        std::unique_ptr<QZCharset> charset(QZCharset::Create(name.c_str()));
        std::unique_ptr<QZPCharIterator> it(QZPCharIterator::Create(charset.get()));
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            std::string text = randomBytes(seed, 200);
            const char* end = text.c_str() + text.size();
            Units forward;
            std::vector<const char*> starts;
            for (const char* p = text.c_str(); p < end;) {
                starts.push_back(p);
                forward.push_back(it->GetUnicodeChar(p));
            }
            ASSERT_EQ(forward, decode(charset.get(), text));
            expectBackwards(*it, text.c_str(), end, starts, forward);
        }
    }
}

// The bytes 80-FF that open a sequence: a lead takes any non-ASCII byte
// after it.
std::string leadCapableBytes(const QZPCharIterator& it) {
    std::string leads;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char pair[] = {char(b), '\x81', 0};
        const char* p = pair;
        it.GetUnicodeChar(p);
        if (p == pair + 2) leads += char(b);
    }
    return leads;
}

// Walks `text` backwards with one walk state, within `seconds` of CPU time
// (past them the process is stopped), checking each boundary against the
// forward walk's `starts`.
bool walksBackWithin(unsigned seconds, const QZPCharIterator& it, const std::string& text,
                     const std::vector<uint32_t>& starts) {
    const rlimit limit = {seconds, seconds + 1};
    if (setrlimit(RLIMIT_CPU, &limit) != 0) return false;
    QZPrevCharWalk walk;
    const char* begin = text.c_str();
    const char* p = begin + text.size();
    for (size_t i = starts.size(); i-- > 0;) {
        it.GetPrevUnicodeChar(p, begin, walk);
        if (p != begin + starts[i]) return false;
    }
    return true;
}

// 4 MiB of lead-capable bytes, as in long GBK, Korean or Big5 text, walked
// backwards in a child process under a CPU-time limit: linear time takes a
// fraction of a second (under AddressSanitizer too), quadratic time hours.
TEST_F(IteratorConsistency, LongRunsWalkBackInLinearTime) {
    for (unsigned number : {932u, 936u, 949u, 950u}) {
        const char* name = qzcp::findCodePage(number)->name;
        SCOPED_TRACE(name);
        std::unique_ptr<QZCharset> charset(QZCharset::Create(name));
        std::unique_ptr<QZPCharIterator> it(QZPCharIterator::Create(charset.get()));
        ASSERT_NE(it, nullptr);
        const std::string leads = leadCapableBytes(*it);
        ASSERT_FALSE(leads.empty());
        std::mt19937 rng(number);
        std::string text((4u << 20) + 1, '\0');  // odd: the last lead stands alone
        for (char& c : text) c = leads[rng() % leads.size()];
        std::vector<uint32_t> starts;
        for (const char* p = text.c_str(); p < text.c_str() + text.size(); it->GetUnicodeChar(p))
            starts.push_back(uint32_t(p - text.c_str()));
        EXPECT_EXIT(_exit(walksBackWithin(5, *it, text, starts) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
