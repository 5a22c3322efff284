// Every charset's tables against ICU's converter for the same charset:
// every byte and lead/trail pair decoded, every BMP code unit encoded,
// through the library's own table-driven codecs.
#include "oracle.h"

#include "codec/tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using oracle::Charset;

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

std::string describe(const std::vector<unsigned short>& units) {
    std::string text;
    for (unsigned short u : units) text += oracle::hexUnit(u) + " ";
    return text.empty() ? "nothing" : text;
}

TEST_P(CharsetTables, DecodesEveryByteAndPairLikeIcu) {
    oracle::Expected icu(GetParam().converter);
    oracle::Mismatches wrong("decodings differ from ICU");
    int singles = 0, pairs = 0;
    for (unsigned lead = 0; lead < 256; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        const bool icuLead = icu.isLead(static_cast<unsigned char>(lead));
        if (icuLead != qztable::isLead(data->decodeTable[lead])) {
            wrong.add(oracle::hexBytes(one) + (icuLead ? " is a lead byte in ICU only" : " is a lead byte here only"));
            continue;
        }
        if (!icuLead) {
            const int expected = icu.decode(one);
            const std::vector<unsigned short> got = oracle::decode(data->decodeTable, one);
            if (expected >= 0 ? got != std::vector<unsigned short>{static_cast<unsigned short>(expected)}
                              : !onlyReplacement(got, -1))
                wrong.add(oracle::hexBytes(one) + ": ICU " + oracle::hexUnit(expected) + ", here " + describe(got));
            singles += expected >= 0;
            continue;
        }
        if (!onlyReplacement(oracle::decode(data->decodeTable, one), -1))
            wrong.add(oracle::hexBytes(one) + " at the end of the input is not replaced");
        for (unsigned trail = 0; trail < 256; ++trail) {
            const std::string two = one + static_cast<char>(trail);
            const int expected = icu.decode(two);
            const std::vector<unsigned short> got = oracle::decode(data->decodeTable, two);
            const int reread = trail < 0x80 ? int(trail) : -1;
            if (expected >= 0 ? got != std::vector<unsigned short>{static_cast<unsigned short>(expected)}
                              : !onlyReplacement(got, reread))
                wrong.add(oracle::hexBytes(two) + ": ICU " + oracle::hexUnit(expected) + ", here " + describe(got));
            pairs += expected >= 0;
        }
    }
    EXPECT_EQ(wrong.count(), 0) << wrong.report();
    std::printf("[ decode   ] %-16s %5d single bytes, %5d byte pairs\n", GetParam().name.c_str(), singles, pairs);
}

TEST_P(CharsetTables, EncodesEveryBmpCodeUnitLikeIcu) {
    oracle::Expected icu(GetParam().converter);
    oracle::Mismatches wrong("encodings differ from ICU");
    int roundTrips = 0, fallbacks = 0;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const unsigned short unit = static_cast<unsigned short>(u);
        const oracle::Expected::Encoding expected = icu.encode(unit);
        const unsigned entry = qztable::encodeEntry(data->encodeIndex, data->encodeEntries, unit);
        const std::string bytes = oracle::entryBytes(entry);
        const bool fallback = qztable::isFallback(entry);
        if (bytes != expected.bytes || (!bytes.empty() && fallback != expected.fallback) || (bytes.empty() && entry)) {
            wrong.add(oracle::hexUnit(unit) + ": ICU " + oracle::hexBytes(expected.bytes) +
                      (expected.fallback ? " (fallback)" : "") + ", here " + oracle::hexBytes(bytes) +
                      (fallback ? " (fallback)" : ""));
            continue;
        }
        // The codecs write what the entry says; "?" stands for what is not written.
        const std::string loose = expected.bytes.empty() ? "?" : expected.bytes;
        const std::string strict = expected.bytes.empty() || expected.fallback ? "?" : expected.bytes;
        if (oracle::encode(*data, unit, false) != loose || oracle::encode(*data, unit, true) != strict)
            wrong.add(oracle::hexUnit(unit) + ": the encoder does not write its entry");
        roundTrips += !bytes.empty() && !fallback;
        fallbacks += !bytes.empty() && fallback;
    }
    EXPECT_EQ(wrong.count(), 0) << wrong.report();
    std::printf("[ encode   ] %-16s %5d round-trip mappings, %4d fallback mappings\n", GetParam().name.c_str(),
                roundTrips, fallbacks);
}

TEST_P(CharsetTables, FallbacksNeverWriteAsciiPunctuationOrControls) {
    for (unsigned u = 0x80; u <= 0xFFFF; ++u) {
        const unsigned entry = qztable::encodeEntry(data->encodeIndex, data->encodeEntries, static_cast<unsigned short>(u));
        const unsigned byte = entry & 0xFF;
        if (qztable::byteCount(entry) != 1 || byte >= 0x80) continue;
        EXPECT_TRUE(qztable::isFallback(entry) && (std::isalnum(byte) || byte == ' '))
            << oracle::hexUnit(int(u)) << " -> " << oracle::hexBytes(std::string(1, char(byte)));
    }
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
                         [](const ::testing::TestParamInfo<Charset>& info) { return oracle::testName(info.param.name); });

}  // namespace
