#include "codec/table_codec.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "codec/tables.h"
#include "support/streaming.h"

namespace {

using qztest::Bytes;
using qztest::Units;
using namespace qztable;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A small made-up code page:
//   00-7F ASCII, except 5C, which is U+00A5 when `yenAt5C`;
//   80 -> U+20AC; 81 no mapping; A0-FF -> U+00A0-U+00FF;
//   82 lead: trails 40-7E -> U+3000+b, 7F none, 80-FC -> U+3100+b, FD-FF none;
//   83 lead: trail A0 leads on to a third byte B0-FF -> U+4000+b,
//            trails A1-FF -> U+5000+b;
//   84 lead whose trail table admits no byte.
std::vector<int> MakeDecodingTable(bool yenAt5C) {
    std::vector<int> t(256, 0);
    for (int b = 0; b < 0x80; ++b) t[b] = makeChar((unsigned short)b);
    if (yenAt5C) t[0x5C] = makeChar(0xA5);
    t[0x80] = makeChar(0x20AC);
    for (int b = 0xA0; b <= 0xFF; ++b) t[b] = makeChar((unsigned short)b);
    auto addTrailTable = [&t](unsigned floor) {
        int at = int(t.size());
        t.push_back(int(floor));
        t.resize(t.size() + (255 - floor), 0);
        return at;
    };
    auto trail = [&t](int at, int b) -> int& { return t[size_t(at - int(t[size_t(at)] & 0xFFFF) + b)]; };

    int t82 = addTrailTable(0x3F);
    t[0x82] = makeLead(t82);
    for (int b = 0x40; b <= 0x7E; ++b) trail(t82, b) = makeChar((unsigned short)(0x3000 + b));
    for (int b = 0x80; b <= 0xFC; ++b) trail(t82, b) = makeChar((unsigned short)(0x3100 + b));

    int t83 = addTrailTable(0x9F);
    int t83a0 = addTrailTable(0xAF);
    t[0x83] = makeLead(t83);
    trail(t83, 0xA0) = makeLead(t83a0);
    for (int b = 0xA1; b <= 0xFF; ++b) trail(t83, b) = makeChar((unsigned short)(0x5000 + b));
    for (int b = 0xB0; b <= 0xFF; ++b) trail(t83a0, b) = makeChar((unsigned short)(0x4000 + b));

    t[0x84] = makeLead(addTrailTable(0xFF));
    return t;
}

// The encoding tables of the same code page, U+00A5 a fallback to 5C.
struct EncodingTables {
    std::vector<unsigned> index = std::vector<unsigned>(kIndexSize, 0);
    std::vector<unsigned> entries = std::vector<unsigned>(64, 0);  // block 0: no mappings
};

EncodingTables MakeEncodingTables(bool yenAt5C) {
    std::map<unsigned short, unsigned> map;
    for (unsigned u = 0; u < 0x80; ++u) map[(unsigned short)u] = makeEncode(1, u, false);
    if (yenAt5C)
        map[0x5C] = 0, map[0xA5] = makeEncode(1, 0x5C, false);
    else
        map[0xA5] = makeEncode(1, 0x5C, true);
    map[0x20AC] = makeEncode(1, 0x80, false);
    for (unsigned u = 0xA0; u <= 0xFF; ++u)
        if (u != 0xA5) map[(unsigned short)u] = makeEncode(1, u, false);
    map[0x3041] = makeEncode(2, 0x8241, false);
    map[0x31FC] = makeEncode(2, 0x82FC, false);
    map[0x40B5] = makeEncode(3, 0x83A0B5, false);
    map[0x50A1] = makeEncode(2, 0x83A1, false);
    EncodingTables tables;
    for (const auto& m : map) {
        unsigned block = m.first >> 6;
        if (tables.index[block] == 0) {
            tables.index[block] = unsigned(tables.entries.size());
            tables.entries.resize(tables.entries.size() + 64, 0);
        }
        tables.entries[tables.index[block] + (m.first & 63)] = m.second;
    }
    return tables;
}

struct DecodeCase {
    std::string in;
    Units out;
};

TEST(TableDecoder, DecodesOneTwoAndThreeByteCharacters) {
    std::vector<int> table = MakeDecodingTable(false);
    QZQZCharsetInputCtx dec(table.data());
    const DecodeCase cases[] = {
        {"A\x80\xE9", {'A', 0x20AC, 0xE9}},
        {"\x82\x41\x82\xFC", {0x3041, 0x31FC}},
        {"\x83\xA0\xB5\x83\xA1", {0x40B5, 0x50A1}},
        {std::string("\0z", 2), {0, 'z'}},
    };
    for (const auto& c : cases) EXPECT_EQ(qztest::ConvertWhole(dec, B(c.in)), c.out) << c.in;
}

TEST(TableDecoder, ReplacesWhatDoesNotDecode) {
    std::vector<int> table = MakeDecodingTable(false);
    QZQZCharsetInputCtx dec(table.data());
    const DecodeCase cases[] = {
        {"a\x81z", {'a', 0xFFFD, 'z'}},   // no mapping
        {"\x82 z", {0xFFFD, ' ', 'z'}},   // trail at or below H, ASCII: read again
        {"\x82\x7F", {0xFFFD, 0x7F}},     // trail without mapping, ASCII
        {"\x82\xFDz", {0xFFFD, 'z'}},     // non-ASCII bad trail: consumed
        {"\x84\x82\x41", {0xFFFD, 'A'}},  // ... and not read again as a lead
        {"\x84\x85z", {0xFFFD, 'z'}},     // a lead no trail fits
        {"\x84<", {0xFFFD, '<'}},
        {"\x83\xA0<", {0xFFFD, '<'}},  // a three-byte path broken at its end
        {"\x83\xA0\x90z", {0xFFFD, 'z'}},
        {"\x83\x20", {0xFFFD, ' '}},
        {"ab\x82", {'a', 'b', 0xFFFD}},  // a lead cut by the end: at Flush
        {"\x83\xA0", {0xFFFD}},
    };
    for (const auto& c : cases) EXPECT_EQ(qztest::ConvertWhole(dec, B(c.in)), c.out) << c.in;
}

TEST(TableDecoder, JoinsSequencesSplitBetweenConverts) {
    std::vector<int> table = MakeDecodingTable(false);
    QZQZCharsetInputCtx dec(table.data());
    EXPECT_EQ(qztest::ConvertChunks(dec, B("\x83\xA0\xB5"), {1, 2}), Units{0x40B5});
    EXPECT_EQ(qztest::ConvertChunks(dec, B("\x82<"), {1}), (Units{0xFFFD, '<'}));
    qztest::ExpectStreaming(
        dec, qztest::RandomBytes("aa<\x20\x41\x7F\x80\x81\x82\x83\x84\x90\xA0\xA1\xB5\xFC\xFD", 30));
}

TEST(TableDecoder, TakesTheAsciiPathOnlyWhereTheTableIsAscii) {
    std::vector<int> table = MakeDecodingTable(true);
    QZQZCharsetInputCtx dec(table.data());
    std::string in = "0123456789abcdefghij\\0123456789abcdefghij";
    Units expected(in.begin(), in.end());
    expected[20] = 0xA5;
    EXPECT_EQ(qztest::ConvertWhole(dec, B(in)), expected);
}

TEST(TableEncoder, WritesOneTwoAndThreeBytes) {
    EncodingTables t = MakeEncodingTables(false);
    QZQZCharsetOutputCtx enc(t.index.data(), t.entries.data(), false);
    EXPECT_EQ(S(qztest::ConvertWhole(enc, {'A', 0x20AC, 0xE9, 0x3041, 0x40B5, 0, 0x50A1})),
              std::string("A\x80\xE9\x82\x41\x83\xA0\xB5\0\x83\xA1", 11));
}

TEST(TableEncoder, WritesAQuestionMarkForWhatItCannotMap) {
    EncodingTables t = MakeEncodingTables(false);
    QZQZCharsetOutputCtx loose(t.index.data(), t.entries.data(), false);
    QZQZCharsetOutputCtx strict(t.index.data(), t.entries.data(), true);
    const Units in = {'<', 0x4E00, 's', 0xA5, 0xD83D, 0xDE00, '>'};
    EXPECT_EQ(S(qztest::ConvertWhole(loose, in)),
              "<?s\\?"
              "?>");  // the fallback is written
    EXPECT_EQ(S(qztest::ConvertWhole(strict, in)),
              "<?s??"
              "?>");
    qztest::ExpectStreaming(strict, qztest::RandomUnits({'a', 0xA5, 0x3041, 0x40B5, 0x4E00, 0xD800}, 30));
}

TEST(TableEncoder, TakesTheAsciiPathOnlyWhereTheTableIsAscii) {
    EncodingTables t = MakeEncodingTables(true);
    QZQZCharsetOutputCtx enc(t.index.data(), t.entries.data(), true);
    std::string text = "0123456789abcdefghij\\0123456789abcdefghij";
    Units in(text.begin(), text.end());
    std::string expected = text;
    expected[20] = '?';
    EXPECT_EQ(S(qztest::ConvertWhole(enc, in)), expected);
}

// A table without lead bytes is decoded through its 256 code units; bytes
// without mapping still give U+FFFD, and the result is the same however the
// input is cut (one byte per Convert is the byte-by-byte path).
TEST(TableDecoder, SingleByteTablesDecodeEveryByteAlike) {
    std::vector<int> table(256, 0);
    for (int b = 0; b < 0x80; ++b) table[b] = makeChar((unsigned short)b);
    for (int b = 0xA0; b <= 0xFF; ++b) table[b] = makeChar((unsigned short)(0x400 + b));
    table[0x80] = makeChar(0x20AC);
    QZQZCharsetInputCtx dec(table.data());
    std::string in = "Une \x80 phrase \x81 assez longue pour un bloc:\xE9\xE8\xFF.";
    Units expected;
    for (unsigned char c : in)
        expected.push_back(c < 0x80 ? c : c == 0x80 ? 0x20AC : c < 0xA0 ? 0xFFFD : 0x400 + c);
    EXPECT_EQ(qztest::ConvertWhole(dec, B(in)), expected);
    qztest::ExpectStreaming(dec, qztest::RandomBytes("abcdefgh <&\x7F\x80\x81\x9F\xA0\xE9\xFF", 100));
}

}  // namespace
