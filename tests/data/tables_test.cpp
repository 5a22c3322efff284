// Every charset's tables against Windows' mapping records and against ICU's
// converter for the same charset: every byte and lead/trail pair decoded,
// every BMP code unit encoded, through the library's own table-driven
// codecs. The tables must be Windows' to the last mapping; ICU must differ
// from them exactly where the known differences say.
#include "oracle.h"

#include "codec/tables.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using oracle::Charset;

const std::string kDataDir = std::string(I18N_SOURCE_DIR) + "/data/";

class CharsetTables : public ::testing::TestWithParam<Charset> {
  protected:
    void SetUp() override {
        data = oracle::record(GetParam().name);
        ASSERT_NE(data, nullptr) << "no data library registers " << GetParam().name;
    }
    const cs_data* data = nullptr;
};

bool onlyReplacement(const std::vector<unsigned short>& units, int rereadAscii) {
    if (units.empty()) return false;
    for (unsigned short u : units)
        if (u != 0xFFFD && int(u) != rereadAscii) return false;
    return true;
}

// Whether the library decodes exactly `bytes` as `expected` (-1: as
// replacement characters, with an ASCII trail byte read again).
bool decodesAs(const cs_data& data, const std::string& bytes, int expected) {
    const std::vector<unsigned short> got = oracle::decode(data.decodeTable, bytes);
    const unsigned char trail = static_cast<unsigned char>(bytes.back());
    const int reread = bytes.size() == 2 && trail < 0x80 ? int(trail) : -1;
    return expected >= 0 ? got == std::vector<unsigned short>{static_cast<unsigned short>(expected)}
                         : onlyReplacement(got, reread);
}

struct Decodings {
    std::vector<unsigned> differing;  // bytes, lead << 8 | trail for pairs
    int singles = 0, pairs = 0;       // the oracle's mappings
};

// Every byte and pair, decoded by the library and by the oracle.
template <class Oracle>
Decodings compareDecodings(const cs_data& data, Oracle& oracle) {
    Decodings d;
    for (unsigned lead = 0; lead < 256; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        const bool isLead = oracle.isLead(static_cast<unsigned char>(lead));
        if (isLead != qztable::isLead(data.decodeTable[lead])) {
            d.differing.push_back(lead);
            continue;
        }
        if (!isLead) {
            const int expected = oracle.decode(one);
            if (!decodesAs(data, one, expected)) d.differing.push_back(lead);
            d.singles += expected >= 0;
            continue;
        }
        if (!decodesAs(data, one, -1)) d.differing.push_back(lead);  // cut by the end of the input
        for (unsigned trail = 0; trail < 256; ++trail) {
            const int expected = oracle.decode(one + static_cast<char>(trail));
            if (!decodesAs(data, one + static_cast<char>(trail), expected))
                d.differing.push_back(lead << 8 | trail);
            d.pairs += expected >= 0;
        }
    }
    return d;
}

oracle::Encoding entryOf(const cs_data& data, unsigned short unit) {
    const unsigned entry = qztable::encodeEntry(data.encodeIndex, data.encodeEntries, unit);
    return {oracle::entryBytes(entry), qztable::isFallback(entry)};
}

// The code units the library encodes otherwise than the oracle.
template <class Oracle>
std::vector<unsigned> compareEncodings(const cs_data& data, Oracle& oracle) {
    std::vector<unsigned> differing;
    for (unsigned u = 0; u <= 0xFFFF; ++u)
        if (entryOf(data, static_cast<unsigned short>(u)) != oracle.encode(static_cast<unsigned short>(u)))
            differing.push_back(u);
    return differing;
}

TEST_P(CharsetTables, DecodesEveryByteAndPairAsWindows) {
    const oracle::Windows windows(kDataDir + GetParam().records);
    const Decodings d = compareDecodings(*data, windows);
    EXPECT_EQ(oracle::ranges(d.differing, false), "");
    std::printf("[ decode   ] %-16s %5d single bytes, %5d byte pairs\n", GetParam().name.c_str(), d.singles,
                d.pairs);
}

TEST_P(CharsetTables, EncodesEveryBmpCodeUnitAsWindows) {
    const oracle::Windows windows(kDataDir + GetParam().records);
    EXPECT_EQ(oracle::ranges(compareEncodings(*data, windows), true), "");
    oracle::Mismatches wrong("units the encoder does not write as their entries say");
    int roundTrips = 0, fallbacks = 0;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const unsigned short unit = static_cast<unsigned short>(u);
        const oracle::Encoding e = entryOf(*data, unit);
        // "?" stands for what is not written, and for fallbacks when strict.
        const std::string loose = e.bytes.empty() ? "?" : e.bytes;
        const std::string strict = e.fallback ? "?" : loose;
        if (oracle::encode(*data, unit, false) != loose || oracle::encode(*data, unit, true) != strict)
            wrong.add(oracle::hexUnit(unit));
        roundTrips += !e.bytes.empty() && !e.fallback;
        fallbacks += !e.bytes.empty() && e.fallback;
    }
    EXPECT_EQ(wrong.count(), 0) << wrong.report();
    std::printf("[ encode   ] %-16s %5d round-trip mappings, %4d fallback mappings, %3zu best fits refused\n",
                GetParam().name.c_str(), roundTrips, fallbacks, windows.refused().size());
}

// Windows' best fits onto ASCII punctuation and controls (U+2215 -> '/',
// U+FF1C -> '<', ...) are the ones not written, and they are these.
TEST_P(CharsetTables, RefusesExactlyTheUnsafeBestFits) {
    const oracle::Windows windows(kDataDir + GetParam().records);
    EXPECT_EQ(oracle::ranges(windows.refused(), true), oracle::refusedBestFits(GetParam().name));
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        const oracle::Encoding e = entryOf(*data, static_cast<unsigned short>(u));
        const unsigned char b = e.bytes.empty() ? 0 : static_cast<unsigned char>(e.bytes[0]);
        if (e.bytes.size() == 1 && b < 0x80) {
            EXPECT_TRUE(e.fallback && (std::isalnum(b) || b == ' ')) << oracle::hexUnit(int(u));
        }
    }
}

// Where ICU agrees with Windows the tables agree with both; where it does
// not, the difference is a known one.
TEST_P(CharsetTables, DiffersFromIcuOnlyWhereKnown) {
    oracle::Icu icu(GetParam().icuConverter);
    const oracle::IcuDifferences known = oracle::icuDifferences(GetParam().name);
    EXPECT_EQ(oracle::ranges(compareDecodings(*data, icu).differing, false), known.decoding) << "decoding";
    std::vector<unsigned> differing, lacking;
    for (unsigned u : compareEncodings(*data, icu)) {
        const bool onlyWindows = icu.encode(static_cast<unsigned short>(u)).bytes.empty() &&
                                 entryOf(*data, static_cast<unsigned short>(u)).fallback;
        (onlyWindows ? lacking : differing).push_back(u);
    }
    EXPECT_EQ(oracle::ranges(differing, true), known.encoding) << "encoding";
    EXPECT_EQ(oracle::ranges(lacking, true), known.bestFitsIcuLacks) << "best fits ICU lacks";
}

// A browser reads "ISO-8859-1" as windows-1252; every other name decodes as
// its own table.
TEST_P(CharsetTables, AlternateTableIsTheBrowsersDecoding) {
    const cs_data* browser = GetParam().name == "ISO-8859-1" ? oracle::record("windows-1252") : data;
    ASSERT_NE(browser, nullptr);
    oracle::Mismatches wrong("alternate decodings differ");
    for (unsigned b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        if (oracle::decode(data->altDecodeTable, one) != oracle::decode(browser->decodeTable, one))
            wrong.add(oracle::hexBytes(one));
        for (unsigned t = 0; t < 256; ++t) {
            const std::string two = one + static_cast<char>(t);
            if (oracle::decode(data->altDecodeTable, two) != oracle::decode(browser->decodeTable, two))
                wrong.add(oracle::hexBytes(two));
        }
    }
    EXPECT_EQ(wrong.count(), 0) << wrong.report();
}

TEST_P(CharsetTables, RecordCarriesNameAndLabel) {
    EXPECT_STREQ(data->name, GetParam().name.c_str());
    EXPECT_STREQ(data->label, GetParam().label.c_str());
    ASSERT_NE(data->dll, nullptr);
    EXPECT_EQ(std::string(data->dll->name), "QZCP_" + std::to_string(GetParam().codePage));
}

INSTANTIATE_TEST_SUITE_P(AllCharsets, CharsetTables, ::testing::ValuesIn(oracle::allCharsets()),
                         [](const ::testing::TestParamInfo<Charset>& info) {
                             return oracle::testName(info.param.name);
                         });

}  // namespace
