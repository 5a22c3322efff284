// The committed mapping records are Microsoft's published tables without
// their comments: read from both, every code page gives the same mappings.
// The published tables are read when present beside the project.
#include "oracle.h"

#include "core/codepages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

namespace {

TEST(WindowsRecords, CommittedCopyHoldsEveryPublishedMapping) {
    const std::string published = I18N_REFERENCE_DATA_DIR "/windows-bestfit";
    struct stat st {};
    if (stat(published.c_str(), &st) != 0) GTEST_SKIP() << "no published tables at " << published;
    for (const qzcp::CodePageInfo& cp : qzcp::kCodePages) {
        const std::string file = "/bestfit" + std::to_string(cp.number) + ".txt";
        const qzcp::Records original = qzcp::readRecordsFile(published + file);
        const qzcp::Records copy = qzcp::readRecordsFile(I18N_SOURCE_DIR "/data/windows" + file);
        EXPECT_EQ(copy.codePage, cp.number);
        EXPECT_EQ(original.codePage, cp.number);
        EXPECT_EQ(copy.leads, original.leads) << file;
        EXPECT_EQ(copy.decode, original.decode) << file;
        EXPECT_EQ(copy.encode, original.encode) << file;
        EXPECT_FALSE(copy.encode.empty()) << file;
    }
}

// What the records reader makes of the format's corners.
TEST(WindowsRecords, ReaderTakesTheFormatAndRefusesBrokenFiles) {
    const char* const good =
        "CODEPAGE 932 ; comment\r\nCPINFO 2 0x3f 0x30fb\nMBTABLE 2\n0x41\t0x0041 ;A\n0xa1 0xff61\n"
        "DBCSRANGE 1\n0x81 0x82\nDBCSTABLE 1\n0x40 0x3000\nDBCSTABLE 1\n0x40 0x30fb\n"
        "WCTABLE 2\n0x3000 0x8140\n0xff01 0x21\nENDCODEPAGE\nanything";
    std::istringstream in(good);
    const qzcp::Records r = qzcp::readRecords(in);
    EXPECT_EQ(r.codePage, 932u);
    EXPECT_EQ(r.leads, (std::set<unsigned>{0x81, 0x82}));
    // 0x82 lists only the default character: a lead byte without characters.
    EXPECT_EQ(r.decode, (std::map<unsigned, unsigned short>{{0x41, 0x41}, {0xA1, 0xFF61}, {0x8140, 0x3000}}));
    EXPECT_EQ(r.encode, (std::map<unsigned short, unsigned>{{0x3000, 0x8140}, {0xFF01, 0x21}}));
    EXPECT_TRUE(r.roundTrips(0x3000));
    EXPECT_FALSE(r.roundTrips(0xFF01));

    for (const char* bad : {"CODEPAGE 1252\nMBTABLE 2\n0x41 0x0041\n",              // ends early
                            "CODEPAGE 1252\nMBTABLE 1\n0x41 0x10041\nENDCODEPAGE",  // unit out of range
                            "CODEPAGE 1252\nMBTABLE 1\n0x141 0x41\nENDCODEPAGE",    // byte out of range
                            "CODEPAGE 1252\nMBTABLE 1\n0x4g 0x41\nENDCODEPAGE",     // not a number
                            "CODEPAGE 1252\nMBTABLE 1\n0x41\nENDCODEPAGE",          // one field
                            "CODEPAGE 1252\nFOO 1\nENDCODEPAGE",                    // unknown tag
                            "CODEPAGE 932\nDBCSRANGE 1\n0x81 0x81\n0x40 0x3000\nENDCODEPAGE",
                            "CODEPAGE 1252\nMBTABLE 0\n"}) {  // no end
        std::istringstream broken(bad);
        EXPECT_THROW(qzcp::readRecords(broken), std::runtime_error) << bad;
    }
}

}  // namespace
