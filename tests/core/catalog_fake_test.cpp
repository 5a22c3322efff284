// The catalogue over test-only data libraries. This program's i18n/
// directory holds them under the names of real ones: QZCP_1250 registers
// nothing, QZCP_1251 a code page and names no directory knows, QZCP_1253
// its own code page, QZCP_1254 a name the directory gives to QZCP_1253, and
// QZCP_1255 a web charset under another name than its web name.
#include "load_counter.h"

#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FakeLibraries : public ::testing::Test {
  protected:
    void SetUp() override { QZCharsetCatalog::DeleteInstance(); }
    void TearDown() override { QZCharsetCatalog::DeleteInstance(); }
    QZCharsetCatalog* catalog() { return QZCharsetCatalog::GetInstance(); }

    int charsetCount(const cs_data* data) {
        int n = 0;
        for (cs_data** c = data->dll->charsets; *c; ++c) ++n;
        return n;
    }
    const char* name = nullptr;
    const char* webName = nullptr;
    cs_data* data = nullptr;
};

TEST_F(FakeLibraries, LibraryThatRegistersNothingLeavesNoTraceAndIsTriedAgain) {
    const int before = loadcount::callsFor("QZCP_1250.so");
    EXPECT_FALSE(catalog()->GetCPGroupNames(1250, name, webName));
    EXPECT_FALSE(catalog()->GetCharsetData("windows-1250", data));
    EXPECT_FALSE(catalog()->GetCharsetData("windows-1250", data));
    EXPECT_EQ(loadcount::callsFor("QZCP_1250.so"), before + 3);
    // Nothing was recorded: the directories still lead 1250 to its library.
    EXPECT_FALSE(catalog()->GetCPGroupNames(1250, name, webName));
    EXPECT_EQ(loadcount::callsFor("QZCP_1250.so"), before + 4);
}

TEST_F(FakeLibraries, UnknownCodePageAndNamesAreAddedAtTheEnd) {
    // Asked for windows-1251, the library registers something else.
    EXPECT_FALSE(catalog()->GetCharsetData("windows-1251", data));
    ASSERT_TRUE(catalog()->GetCPGroupNames(7777, name, webName));
    EXPECT_STREQ(name, "x-test-7777");
    EXPECT_STREQ(webName, "x-test-7777-web");
    ASSERT_TRUE(catalog()->GetCharsetData("x-test-7777-web", data));
    EXPECT_STREQ(data->label, "Test 7777 (web)");
    EXPECT_STREQ(data->dll->name, "QZCP_1251");
    EXPECT_EQ(charsetCount(data), 2);
    // Earlier entries read as before: 1251 keeps its names (its library is
    // loaded now, so the group names are given), 1255 its own library.
    ASSERT_TRUE(catalog()->GetCPGroupNames(1251, name, webName));
    EXPECT_STREQ(name, "windows-1251");
    ASSERT_TRUE(catalog()->GetCPGroupNames(1255, name, webName));
    EXPECT_STREQ(webName, "ISO-8859-8-I");
    EXPECT_EQ(loadcount::callsFor("QZCP_1251.so"), 1);
}

TEST_F(FakeLibraries, NameRegisteredByAnotherLibraryMovesToIt) {
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1253", data));  // QZCP_1253 first
    EXPECT_STREQ(data->label, "Fake Greek");
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1254", data));
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1253", data));
    EXPECT_STREQ(data->label, "Greek from the Turkish library");
    EXPECT_STREQ(data->dll->name, "QZCP_1254");
    ASSERT_TRUE(catalog()->GetCPGroupNames(1254, name, webName));
    EXPECT_STREQ(webName, "windows-1253");
}

TEST_F(FakeLibraries, MovedNameIsServedWithoutLoadingItsOldLibrary) {
    const int before = loadcount::callsFor("QZCP_1253.so");
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1254", data));
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1253", data));
    EXPECT_STREQ(data->dll->name, "QZCP_1254");
    EXPECT_EQ(data->dll->usage, 2);
    EXPECT_EQ(loadcount::callsFor("QZCP_1253.so"), before);
}

TEST_F(FakeLibraries, WebTablesUnderAnotherNameAreNotRegistered) {
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1255", data));
    EXPECT_EQ(charsetCount(data), 1);
    EXPECT_FALSE(catalog()->GetCharsetData("ISO-8859-8-I", data));
    EXPECT_FALSE(catalog()->GetCharsetData("x-hebrew-other", data));
    ASSERT_TRUE(catalog()->GetCPGroupNames(1255, name, webName));
    EXPECT_STREQ(name, "windows-1255");
    EXPECT_STREQ(webName, "ISO-8859-8-I");
}

}  // namespace
