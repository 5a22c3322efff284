#include <gtest/gtest.h>

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/iterators.h"
#include "codec/table_codec.h"
#include "codec/tables.h"
#include "codec/utf8_codec.h"
#include "core/charsets.h"
#include "i18n/charset.h"
#include "i18n/iterator.h"
#include "support/hex.h"
#include "support/streaming.h"

namespace {

using Units = std::vector<unsigned short>;

struct Walk {
    Units units;
    std::vector<size_t> starts;  // offset of each character's first byte
};

// Walks [begin, end) forwards; a zero byte follows end.
Walk forward(const QZPCharIterator& it, const char* begin, const char* end) {
    Walk w;
    for (const char* p = begin; p < end;) {
        w.starts.push_back(size_t(p - begin));
        w.units.push_back(it.GetUnicodeChar(p));
    }
    return w;
}

Walk forward(const QZPCharIterator& it, const char* text, size_t n) { return forward(it, text, text + n); }

// Walks [begin, end) backwards from end, with a walk state or without; the
// result is in text order.
Walk backward(const QZPCharIterator& it, const char* begin, const char* end, bool withState) {
    Walk w;
    QZPrevCharWalk walk;
    for (const char* p = end; p > begin;) {
        const unsigned short unit =
            withState ? it.GetPrevUnicodeChar(p, begin, walk) : it.GetPrevUnicodeChar(p, begin);
        w.units.push_back(unit);
        w.starts.push_back(size_t(p - begin));
    }
    std::reverse(w.units.begin(), w.units.end());
    std::reverse(w.starts.begin(), w.starts.end());
    return w;
}

// Forwards and backwards (with a walk state and without) meet the same
// characters at the same places, walking from `from` to the end of `text`;
// and the fast path agrees with the virtual one at every position.
void expectConsistentWalks(const QZPCharIterator& it, const std::string& text, size_t from = 0) {
    const char* begin = text.c_str() + from;
    const char* end = text.c_str() + text.size();
    const Walk fw = forward(it, begin, end);
    for (bool withState : {false, true}) {
        const Walk bw = backward(it, begin, end, withState);
        EXPECT_EQ(fw.starts, bw.starts)
            << qztest::Hex(text) << " from " << from << (withState ? " with state" : "");
        EXPECT_EQ(fw.units, bw.units)
            << qztest::Hex(text) << " from " << from << (withState ? " with state" : "");
    }
    for (size_t i = 0; i <= text.size(); ++i) {
        const char* slow = text.c_str() + i;
        const char* quick = slow;
        EXPECT_EQ(it.GetUnicodeChar(slow), it.QuickGetUnicodeChar(quick)) << qztest::Hex(text) << " at " << i;
        EXPECT_EQ(slow, quick) << qztest::Hex(text) << " at " << i;
    }
}

std::string randomText(std::mt19937& rng, const std::string& alphabet, size_t maxLength) {
    std::string s(rng() % (maxLength + 1), '\0');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

// One character per step: the unit returned and the bytes it took.
struct Expect {
    unsigned short unit;
    size_t length;
};

void expectSteps(const QZPCharIterator& it, const std::string& text, const std::vector<Expect>& want) {
    const char* p = text.c_str();
    for (const Expect& e : want) {
        const char* before = p;
        EXPECT_EQ(it.GetUnicodeChar(p), e.unit) << qztest::Hex(text) << " at " << before - text.c_str();
        EXPECT_EQ(size_t(p - before), e.length) << qztest::Hex(text) << " at " << before - text.c_str();
    }
    EXPECT_EQ(p, text.c_str() + text.size()) << qztest::Hex(text);
}

// Copies `text` to the very end of its own allocation, so that AddressSanitizer
// reports any read past the last byte (or before the first).
class Fenced {
  public:
    explicit Fenced(const std::string& text) : storage(new char[text.size()]), size(text.size()) {
        std::memcpy(storage.get(), text.data(), text.size());
    }
    const char* begin() const { return storage.get(); }
    const char* end() const { return storage.get() + size; }

  private:
    std::unique_ptr<char[]> storage;
    size_t size;
};

// ---------------------------------------------------------------- UTF-8

TEST(Utf8IteratorTest, DecodesWellFormedAndReplacesIllFormedSubparts) {
    const QZPCharIteratorUTF8Impl it;
    const struct {
        std::string text;
        std::vector<Expect> steps;
    } cases[] = {
        {"A\xC3\xA9", {{'A', 1}, {0xE9, 2}}},
        {"\xE2\x82\xAC", {{0x20AC, 3}}},
        {"\xEF\xBF\xBF\xEE\x80\x80", {{0xFFFF, 3}, {0xE000, 3}}},
        {"\xF0\x9F\x98\x80", {{0xFFFD, 4}}},       // beyond one code unit
        {"\xC0\x80", {{0xFFFD, 1}, {0xFFFD, 1}}},  // overlong U+0000
        {"\xC1\xBF", {{0xFFFD, 1}, {0xFFFD, 1}}},
        {"\xE0\x80\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
        {"\xED\xA0\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},  // encoded surrogate
        {"\xED\x9F\xBF", {{0xD7FF, 3}}},
        {"\xF4\x90\x80\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
        {"\xF5\xFF", {{0xFFFD, 1}, {0xFFFD, 1}}},
        {"\x80\xBF"
         "A",
         {{0xFFFD, 1}, {0xFFFD, 1}, {'A', 1}}},
        {"\xE2\x82"
         "A",
         {{0xFFFD, 2}, {'A', 1}}},  // the byte that ends a subpart is read again
        {"\xF0\x9F\x98"
         "\xC3\xA9",
         {{0xFFFD, 3}, {0xE9, 2}}},
        {"\xE2\x82", {{0xFFFD, 2}}},  // cut by the terminator, which is not taken
        {std::string("a\0\xC3\xA9", 4), {{'a', 1}, {0, 1}, {0xE9, 2}}},
        {std::string("\xC3\0", 2), {{0xFFFD, 1}, {0, 1}}},
    };
    for (const auto& c : cases) {
        expectSteps(it, c.text, c.steps);
        expectConsistentWalks(it, c.text);
    }
}

TEST(Utf8IteratorTest, BackwardEdges) {
    const QZPCharIteratorUTF8Impl it;
    const char text[] = "\xC3\xA9";
    const char* p = text + 2;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, text), 0xE9);
    EXPECT_EQ(p, text);
    EXPECT_EQ(it.GetPrevUnicodeChar(p, text), 0);  // at begin: nothing, p stays
    EXPECT_EQ(p, text);

    const char one[] = "x";
    p = one + 1;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, one), 'x');
    EXPECT_EQ(p, one);

    // Continuation bytes at the start stand alone, as when read forwards.
    const char stray[] =
        "\x80\xA9"
        "A";
    p = stray + 3;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, stray), 'A');
    EXPECT_EQ(it.GetPrevUnicodeChar(p, stray), 0xFFFD);
    EXPECT_EQ(p, stray + 1);
    EXPECT_EQ(it.GetPrevUnicodeChar(p, stray), 0xFFFD);
    EXPECT_EQ(p, stray);

    // A begin inside a sequence: the bytes before it are not looked at.
    const char cut[] = "\xE2\x82\xAC";
    p = cut + 3;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, cut + 1), 0xFFFD);
    EXPECT_EQ(p, cut + 2);

    // More than three continuation bytes: only the last is the character.
    const char longRun[] = "\xE2\x82\xAC\x80\x80";
    p = longRun + 5;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, longRun), 0xFFFD);
    EXPECT_EQ(p, longRun + 4);
}

// ICU's UTF-8 conversion with substitution replaces maximal subparts too; a
// supplementary character (a surrogate pair there) is one U+FFFD here.
Units icuUtf8(const std::string& text) {
    std::vector<UChar> buf(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buf.data(), int32_t(buf.size()), &length, text.data(), int32_t(text.size()), 0xFFFD,
                         nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    Units units;
    for (int32_t i = 0; i < length; ++i) {
        if (U16_IS_LEAD(buf[i]) && i + 1 < length && U16_IS_TRAIL(buf[i + 1])) {
            units.push_back(0xFFFD);
            ++i;
        } else {
            units.push_back(buf[i]);
        }
    }
    return units;
}

// The same text through the UTF-8 decoder, a surrogate pair counted as the
// one U+FFFD the iterator gives for it.
Units decoderUtf8(const std::string& text) {
    QZUTF8InputCtx decoder;
    const Units decoded = qztest::ConvertWhole(decoder, qztest::Bytes(text.begin(), text.end()));
    Units units;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const bool pair = qzutf8::isHighSurrogate(decoded[i]) && i + 1 < decoded.size() &&
                          qzutf8::isLowSurrogate(decoded[i + 1]);
        units.push_back(pair ? 0xFFFD : decoded[i]);
        i += pair;
    }
    return units;
}

TEST(Utf8IteratorTest, AgreesWithDecodersAndWalksBothWaysOnRandomText) {
    const QZPCharIteratorUTF8Impl it;
    // Leads of every class, their bound bytes, continuations, ASCII and zero.
    const std::string alphabet(
        "\x00\x41\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xED\xEE"
        "\xEF\xF0\xF1\xF4\xF5\xFF",
        23);
    std::mt19937 rng(42);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(rng, alphabet, 24);
        const Units units = forward(it, text.c_str(), text.size()).units;
        EXPECT_EQ(units, icuUtf8(text)) << qztest::Hex(text);
        EXPECT_EQ(units, decoderUtf8(text)) << qztest::Hex(text);
        expectConsistentWalks(it, text);
    }
}

TEST(Utf8IteratorTest, NeverReadsOutsideTheText) {
    const QZPCharIteratorUTF8Impl it;
    const std::string texts[] = {std::string("\xF0\x9F\x98\0", 4), std::string("\xE2\x82\0", 3),
                                 std::string("\xC3\0", 2), std::string("\0", 1)};
    for (const std::string& text : texts) {
        const Fenced fenced(text);  // its last byte is the terminator
        for (const char* p = fenced.begin(); p < fenced.end();) it.GetUnicodeChar(p);
        // Backwards only [begin, p) is read, whether or not a terminator follows.
        for (const char* tail : {"", "\x80", "\x80\x80\x80"}) {
            const Fenced range(text.substr(0, text.size() - 1) + tail);
            for (bool withState : {false, true}) backward(it, range.begin(), range.end(), withState);
        }
    }
}

// ----------------------------------------------------- table-driven pages

// A small double-byte code page in the style of the Far East pages:
// 00-7F ASCII; 80 and FD-FF unmapped; A0-DF single-byte characters;
// 81-9F and E0-FC leads, each with its own trail table of H = 3F, whose
// trails 40-FE give U+4000 + lead * 256 + trail except the holes 7F and FE;
// 3F itself and the trail FF are not valid trails.
class DoubleByteTable {
  public:
    DoubleByteTable() : entries(256, 0) {
        for (int b = 0; b < 0x80; ++b) entries[b] = qztable::makeChar(static_cast<unsigned short>(b));
        for (int b = 0xA0; b <= 0xDF; ++b)
            entries[b] = qztable::makeChar(static_cast<unsigned short>(0xFF00 + b - 0x60));
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (lead >= 0xA0 && lead <= 0xDF) continue;
            const int32_t trail = int32_t(entries.size());
            entries[lead] = qztable::makeLead(trail);
            entries.push_back(0x3F);
            for (int b = 0x40; b <= 0xFF; ++b) {
                const bool mapped = b != 0x7F && b != 0xFE && b != 0xFF;
                entries.push_back(mapped ? qztable::makeChar(static_cast<unsigned short>(unit(lead, b))) : 0);
            }
        }
    }
    static unsigned unit(int lead, int trail) { return 0x4000 + lead * 256 + trail - 0x8000; }
    const int* data() const { return entries.data(); }

  private:
    std::vector<int> entries;
};

TEST(TableIteratorTest, SingleByteTable) {
    std::vector<int> table(256);
    for (int b = 0; b < 256; ++b)
        table[b] = qztable::makeChar(static_cast<unsigned short>(b < 0x80 ? b : 0x400 + b));
    table[0x81] = 0;  // one hole
    const QZPCharIteratorImpl it(table.data());
    expectSteps(it, "a\x80\x81\xFF", {{'a', 1}, {0x480, 1}, {0xFFFD, 1}, {0x4FF, 1}});
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    expectConsistentWalks(it, all);
}

TEST(TableIteratorTest, DoubleByteSequencesAndBrokenOnes) {
    const DoubleByteTable table;
    const QZPCharIteratorImpl it(table.data());
    const unsigned short k8140 = static_cast<unsigned short>(DoubleByteTable::unit(0x81, 0x40));
    const unsigned short k8181 = static_cast<unsigned short>(DoubleByteTable::unit(0x81, 0x81));
    const unsigned short kE041 = static_cast<unsigned short>(DoubleByteTable::unit(0xE0, 0x41));
    const struct {
        std::string text;
        std::vector<Expect> steps;
    } cases[] = {
        {"A\x81\x40\xB1", {{'A', 1}, {k8140, 2}, {0xFF51, 1}}},
        {"\x81\x81\xE0\x41", {{k8181, 2}, {kE041, 2}}},
        {"\x80"
         "A",
         {{0xFFFD, 1}, {'A', 1}}},                  // unmapped single byte
        {"\x81\x30", {{0xFFFD, 1}, {'0', 1}}},      // ASCII at or below H: read again
        {"\x81\x7F", {{0xFFFD, 1}, {0x7F, 1}}},     // ASCII hole: read again
        {"\x81\xFE\x41", {{0xFFFD, 2}, {'A', 1}}},  // non-ASCII hole: taken with its lead
        {"\x81\xFF", {{0xFFFD, 2}}},
        {"\x81", {{0xFFFD, 1}}},  // the terminator is not a trail
        {std::string("\x81\0\x81\x40", 4), {{0xFFFD, 1}, {0, 1}, {k8140, 2}}},
    };
    for (const auto& c : cases) {
        expectSteps(it, c.text, c.steps);
        expectConsistentWalks(it, c.text);
    }
}

// Trail bytes that can also be leads: the boundary before p depends on how
// many lead-capable bytes run before it, not on the byte two places back.
TEST(TableIteratorTest, BackwardCountsTheRunOfLeadCapableBytes) {
    const DoubleByteTable table;
    const QZPCharIteratorImpl it(table.data());
    const unsigned short k8181 = static_cast<unsigned short>(DoubleByteTable::unit(0x81, 0x81));

    const char even[] = "A\x81\x81\x81\x81";  // A, 8181, 8181
    const char* p = even + 5;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, even), k8181);
    EXPECT_EQ(p, even + 3);

    const char odd[] =
        "A\x81\x81\x81\x81\x81"
        "B";  // A, 8181, 8181, 81 B (B is a trail)
    p = odd + 7;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, odd), DoubleByteTable::unit(0x81, 'B'));
    EXPECT_EQ(p, odd + 5);
    EXPECT_EQ(it.GetPrevUnicodeChar(p, odd), k8181);
    EXPECT_EQ(p, odd + 3);

    // The run reaches begin, and a lead before p whose "trail" is read again.
    const char atBegin[] = "\x81\x81\x81\x30";  // 8181, 81 alone, 0
    p = atBegin + 4;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, atBegin), '0');
    EXPECT_EQ(it.GetPrevUnicodeChar(p, atBegin), 0xFFFD);
    EXPECT_EQ(p, atBegin + 2);
    EXPECT_EQ(it.GetPrevUnicodeChar(p, atBegin), k8181);
    EXPECT_EQ(p, atBegin);
    EXPECT_EQ(it.GetPrevUnicodeChar(p, atBegin), 0);

    for (const char* text : {even, odd, atBegin}) expectConsistentWalks(it, text);
}

// Long runs of lead-capable bytes, broken pairs inside them, a lead at the
// end, and walks that begin inside a run (the bytes before begin are never
// counted).
TEST(TableIteratorTest, WalksBackOverLongRunsAsForwards) {
    const DoubleByteTable table;
    const QZPCharIteratorImpl it(table.data());
    const std::string run(1001, '\x81');
    const struct {
        std::string text;
        std::vector<size_t> begins;
    } cases[] = {
        {"A" + run, {0, 1, 2}},                            // odd: a lead alone at the end
        {"A" + run + "\x81", {0, 1, 2}},                   // even: pairs up to the end
        {run + "B", {0, 1}},                               // the last trail is ASCII
        {run + "\x30", {0, 1}},                            // an ASCII byte that is no trail: read again
        {run + "\xFE" + run + "\xFF", {0, 1, 500, 1001}},  // holes taken with their leads
        {"\xB1" + run + "\xE0\x41\xB1", {0, 1, 2}},        // single-byte characters around the run
        {"\x81\x81\x81\x81\x81\x81\x81"
         "B",
         {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases)
        for (size_t from : c.begins) expectConsistentWalks(it, c.text, from);
}

// One walk state through jumps: a call at another p, or with another begin
// from which p is a boundary too, gives what the stateless form gives.
TEST(TableIteratorTest, WalkStateFollowsJumpsAndNewBegins) {
    const DoubleByteTable table;
    const QZPCharIteratorImpl it(table.data());
    // 81 81 81 30 from 0 is 8181, 81, 0; from 1 it is 8181, 0: the walk
    // that left p at 3 must not count the run from 0 for the new begin.
    const char fixed[] = "\x81\x81\x81\x30";
    QZPrevCharWalk again;
    const char* at = fixed + 4;
    EXPECT_EQ(it.GetPrevUnicodeChar(at, fixed, again), '0');
    EXPECT_EQ(it.GetPrevUnicodeChar(at, fixed + 1, again), DoubleByteTable::unit(0x81, 0x81));
    EXPECT_EQ(at, fixed + 1);

    const std::string alphabet("\x30\x41\x81\x81\x81\x9F\xB1\xE0\xFE", 9);
    std::mt19937 rng(16);
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomText(rng, alphabet, 64);
        const char* const t = text.c_str();
        const size_t n = text.size();
        // boundary[b][e]: e is a boundary of the walk that begins at b.
        std::vector<std::vector<bool>> boundary(n + 1, std::vector<bool>(n + 1, false));
        for (size_t b = 0; b <= n; ++b) {
            for (size_t e : forward(it, t + b, t + n).starts) boundary[b][b + e] = true;
            boundary[b][n] = true;
        }
        const auto pick = [&](bool newBegin, size_t begin, size_t p) {
            std::vector<size_t> fit;
            for (size_t x = 0; x <= n; ++x)
                if (newBegin ? x <= p && boundary[x][p] : x >= begin && boundary[begin][x]) fit.push_back(x);
            return fit[rng() % fit.size()];
        };
        QZPrevCharWalk walk;
        const char* begin = t;
        const char* p = t + n;
        for (int call = 0; call < 48; ++call) {
            const unsigned jump = rng() % 8;
            if (jump == 0) p = t + pick(false, size_t(begin - t), size_t(p - t));
            if (jump == 1) begin = t + pick(true, 0, size_t(p - t));
            const char* stateless = p;
            const unsigned short want = it.GetPrevUnicodeChar(stateless, begin);
            ASSERT_EQ(it.GetPrevUnicodeChar(p, begin, walk), want) << qztest::Hex(text) << " call " << call;
            ASSERT_EQ(p, stateless) << qztest::Hex(text) << " call " << call;
        }
    }
}

TEST(TableIteratorTest, BackwardEdges) {
    const DoubleByteTable table;
    const QZPCharIteratorImpl it(table.data());
    const char text[] = "\xB1";
    const char* p = text;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, text), 0);
    EXPECT_EQ(p, text);
    p = text + 1;
    EXPECT_EQ(it.GetPrevUnicodeChar(p, text), 0xFF51);
    EXPECT_EQ(p, text);
}

TEST(TableIteratorTest, AgreesWithDecoderAndWalksBothWaysOnRandomText) {
    const DoubleByteTable table;
    const QZPCharIteratorImpl it(table.data());
    QZQZCharsetInputCtx decoder(table.data());
    const std::string alphabet("\x00\x30\x3F\x40\x41\x7E\x7F\x80\x81\x9F\xA0\xB1\xDF\xE0\xFC\xFD\xFE\xFF",
                               18);
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(rng, alphabet, 24);
        EXPECT_EQ(forward(it, text.c_str(), text.size()).units,
                  qztest::ConvertWhole(decoder, qztest::Bytes(text.begin(), text.end())))
            << qztest::Hex(text);
        expectConsistentWalks(it, text);
    }
}

TEST(TableIteratorTest, LongerSequencesFromNestedTrailTables) {
    // F0 opens a table whose trail 80 opens another: F0 80 41 is one character.
    std::vector<int> table(256);
    for (int b = 0; b < 0x80; ++b) table[b] = qztable::makeChar(static_cast<unsigned short>(b));
    table[0xF0] = qztable::makeLead(256);
    table.push_back(0x7F);  // trails 80-FF
    for (int b = 0x80; b <= 0xFF; ++b) table.push_back(b == 0x80 ? qztable::makeLead(256 + 1 + 128) : 0);
    table.push_back(0x40);  // trails 41-FF
    for (int b = 0x41; b <= 0xFF; ++b)
        table.push_back(qztable::makeChar(static_cast<unsigned short>(0x3000 + b)));
    const QZPCharIteratorImpl it(table.data());
    QZQZCharsetInputCtx decoder(table.data());
    const struct {
        std::string text;
        std::vector<Expect> steps;
    } cases[] = {
        {"\xF0\x80\x41"
         "A",
         {{0x3041, 3}, {'A', 1}}},
        {"\xF0\x80\x20", {{0xFFFD, 2}, {' ', 1}}},
        {"\xF0\x81", {{0xFFFD, 2}}},
        {"\xF0\x80", {{0xFFFD, 2}}},
    };
    for (const auto& c : cases) {
        expectSteps(it, c.text, c.steps);
        EXPECT_EQ(forward(it, c.text.c_str(), c.text.size()).units,
                  qztest::ConvertWhole(decoder, qztest::Bytes(c.text.begin(), c.text.end())))
            << qztest::Hex(c.text);
    }
}

TEST(TableIteratorTest, StopsAtTheTerminatorEvenWhenZeroIsUnmapped) {
    std::vector<int> table(256, 0);
    table['a'] = qztable::makeChar('a');
    const QZPCharIteratorImpl it(table.data());
    const Fenced fenced(std::string("a\x01\0", 3));
    const char* p = fenced.begin();
    EXPECT_EQ(it.GetUnicodeChar(p), 'a');
    EXPECT_EQ(it.GetUnicodeChar(p), 0xFFFD);
    EXPECT_EQ(it.GetUnicodeChar(p), 0);
    EXPECT_EQ(p, fenced.end());
}

TEST(TableIteratorTest, NeverReadsOutsideTheText) {
    const DoubleByteTable table;
    const QZPCharIteratorImpl it(table.data());
    for (const std::string& text : {std::string("\x81\0", 2), std::string("A\x81\x81\x81\0", 5)}) {
        const Fenced fenced(text);
        for (const char* p = fenced.begin(); p < fenced.end();) it.QuickGetUnicodeChar(p);
        const Fenced range(text.substr(0, text.size() - 1));
        for (bool withState : {false, true}) backward(it, range.begin(), range.end(), withState);
    }
}

TEST(IteratorCreateTest, EachCharsetMakesItsIterator) {
    EXPECT_EQ(QZPCharIterator::Create(nullptr), nullptr);

    const std::unique_ptr<QZCharset> utf8(QZCharset::Create("utf-8"));
    const std::unique_ptr<QZPCharIterator> it(QZPCharIterator::Create(utf8.get()));
    ASSERT_NE(it, nullptr);
    const char text[] = "\xC3\xA9";
    const char* p = text;
    EXPECT_EQ(it->GetUnicodeChar(p), 0xE9);
    EXPECT_EQ(p, text + 2);

    const std::unique_ptr<QZCharset> system(QZCharset::Create("default"));
    EXPECT_EQ(QZPCharIterator::Create(system.get()), nullptr);
}

// The shipped Shift-JIS table: most trail bytes can also be leads.
TEST(IteratorCreateTest, RealDoubleByteCodePageWalksLikeItsDecoder) {
    const std::unique_ptr<QZCharset> sjis(QZCharset::Create("windows-932"));
    if (std::string(sjis->GetName()) != "windows-932") GTEST_SKIP() << "no charset data for 932";
    const std::unique_ptr<QZPCharIterator> it(QZPCharIterator::Create(sjis.get()));
    ASSERT_NE(it, nullptr);
    const std::unique_ptr<QZInputCtx> decoder(QZCharsetBase::From(sjis.get())->CreateInputCtx(true));

    const char kana[] = "\x83\x4A\x83\x69\x95\x5C";  // katakana ka, na, then a kanji whose trail is 5C
    const Walk walk = forward(*it, kana, 6);
    EXPECT_EQ(walk.units, (Units{0x30AB, 0x30CA, 0x8868}));
    EXPECT_EQ(walk.starts, (std::vector<size_t>{0, 2, 4}));

    std::string alphabet;
    for (int b = 0; b < 256; ++b) alphabet += char(b);
    std::mt19937 rng(932);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomText(rng, alphabet, 24);
        EXPECT_EQ(forward(*it, text.c_str(), text.size()).units,
                  qztest::ConvertWhole(*decoder, qztest::Bytes(text.begin(), text.end())))
            << qztest::Hex(text);
        expectConsistentWalks(*it, text);
    }
}

}  // namespace
