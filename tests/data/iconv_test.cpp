// glibc's iconv as a third oracle: wherever it converts a byte, a byte pair
// or a BMP code unit the way ICU does, the tables must too, apart from the
// known differences between ICU and Windows. (A fault shared by the
// generator and the reading of Windows' records would show here.)
#include "oracle.h"

#include "codec/tables.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

using oracle::Charset;

// Gives glibc's name for a charset. Names missing from the fixed table must have the form
// windows-125x: the first eight characters are cut off and "CP" put in front, so windows-1252
// becomes CP1252. A name shorter than eight characters would make substr throw.
const char* iconvName(const std::string& charset) {
    static const std::map<std::string, const char*> names = {
        {"windows-874", "CP874"},     {"windows-932", "CP932"},       {"Shift-JIS", "CP932"},
        {"windows-936", "CP936"},     {"KS_C_5601_1987", "CP949"},    {"windows-950", "CP950"},
        {"ISO-8859-1", "ISO-8859-1"}, {"ISO-8859-8-I", "ISO-8859-8"},
    };
    auto found = names.find(charset);
    if (found != names.end()) return found->second;
    static std::map<std::string, std::string> windows;  // windows-125x
    // The string is stored in a static map so that the returned pointer stays valid after the
    // call.
    return (windows[charset] = "CP" + charset.substr(8)).c_str();
}

// Owns one iconv descriptor for one direction. Copying is deleted because two owners would close
// the same descriptor. Check ok() before convert(), which does not test the descriptor itself.
class Iconv {
  public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        // A failed iconv_open gives -1, which is no descriptor and must not be closed.
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted and flushed, or nothing on any error.
    bool convert(const std::string& in, std::string& out) {
        // Puts the descriptor back in its initial state, since an earlier input that failed or was
        // cut short may have left something behind.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[32];
        // iconv takes a non-const pointer although it does not write to the input.
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        // Only -1 is an error; a positive result counts irreversible conversions and is accepted.
        // Output too long for the buffer also ends here.
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft) return false;
        // A converter may hold back a character that a following mark could combine with; this
        // call makes it write what it holds.
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == size_t(-1)) return false;
        out.assign(buffer, dst);
        return true;
    }

  private:
    iconv_t cd_;
};

class CharsetAgainstIconv : public ::testing::TestWithParam<Charset> {};

TEST_P(CharsetAgainstIconv, AgreesWhereIconvAndIcuAgree) {
    const cs_data* data = oracle::record(GetParam().name);
    ASSERT_NE(data, nullptr);
    const char* name = iconvName(GetParam().name);
    // Naming the byte order keeps a byte order mark out of the output, which would spoil the
    // length check below.
    Iconv decoder("UTF-16LE", name), encoder(name, "UTF-16LE");
    if (!decoder.ok() || !encoder.ok()) GTEST_SKIP() << "glibc iconv has no " << name;
    oracle::Icu icu(GetParam().icuConverter);
    const oracle::IcuDifferences known = oracle::icuDifferences(GetParam().name);
    const std::set<unsigned> knownDecodings = oracle::parseRanges(known.decoding);
    const std::set<unsigned> knownEncodings = oracle::parseRanges(known.encoding);
    oracle::Mismatches wrong("conversions differ from iconv and ICU");
    int icuMappings = 0, shared = 0;

    // Filters in order: known differences, input ICU cannot map, input iconv maps otherwise. Only
    // what is left tests the table. The value has the form parseRanges yields, so bytes 81 40 are
    // looked up as 0x8140.
    auto checkDecoding = [&](const std::string& bytes) {
        const int expected = icu.decode(bytes);
        unsigned value = 0;
        for (char b : bytes) value = value << 8 | static_cast<unsigned char>(b);
        if (knownDecodings.count(value)) return;
        std::string utf16;
        if (expected < 0) return;
        ++icuMappings;
        if (!decoder.convert(bytes, utf16) || utf16.size() != 2) return;
        // Little-endian, low byte first: AC 20 reads as 0x20AC.
        if ((static_cast<unsigned char>(utf16[0]) | static_cast<unsigned char>(utf16[1]) << 8) != expected)
            return;
        ++shared;
        if (oracle::decode(data->decodeTable, bytes) !=
            std::vector<unsigned short>{static_cast<unsigned short>(expected)})
            wrong.add("decoding " + oracle::hexBytes(bytes));
    };
    for (unsigned lead = 0; lead < 256; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        // ICU decides which bytes are leads. A lead is tried with all 256 trails but not alone.
        if (!icu.isLead(static_cast<unsigned char>(lead))) {
            checkDecoding(one);
            continue;
        }
        for (unsigned trail = 0; trail < 256; ++trail) checkDecoding(one + static_cast<char>(trail));
    }
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        if (knownEncodings.count(u)) continue;
        const oracle::Encoding expected = icu.encode(static_cast<unsigned short>(u));
        std::string bytes;
        const std::string utf16{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        // Surrogates drop out here, as Icu::encode gives them no bytes.
        if (expected.bytes.empty()) continue;
        ++icuMappings;
        if (!encoder.convert(utf16, bytes) || bytes != expected.bytes) continue;
        ++shared;
        unsigned entry =
            qztable::encodeEntry(data->encodeIndex, data->encodeEntries, static_cast<unsigned short>(u));
        // Compares the bytes alone; whether the entry is marked as a fallback is not looked at.
        if (oracle::entryBytes(entry) != bytes) wrong.add("encoding " + oracle::hexUnit(int(u)));
    }
    EXPECT_EQ(wrong.count(), 0) << wrong.report();
    std::printf("[ iconv    ] %-16s %s agrees with ICU on %d of %d mappings\n", GetParam().name.c_str(), name,
                shared, icuMappings);
    // A wrong iconv name would make the comparison empty.
    EXPECT_GT(shared, icuMappings / 2);
}

INSTANTIATE_TEST_SUITE_P(AllCharsets, CharsetAgainstIconv, ::testing::ValuesIn(oracle::allCharsets()),
                         [](const ::testing::TestParamInfo<Charset>& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so hyphens must be replaced.
                             return oracle::testName(info.param.name);
                         });

}  // namespace
