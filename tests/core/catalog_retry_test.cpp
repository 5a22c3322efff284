// A data library that is missing is tried again on every request and is used
// as soon as it can be loaded. The test owns the i18n/ directory beside this
// program: missing first, then a link to the build's data libraries.
#include "load_counter.h"

#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

TEST(MissingLibrary, IsTriedAgainUntilItLoads) {
    const std::string beside = I18N_RETRY_DIR "/i18n";
    std::remove(beside.c_str());
    QZCharsetCatalog* catalog = QZCharsetCatalog::GetInstance();
    cs_data* data = nullptr;
    const char* name = nullptr;
    const char* webName = nullptr;
    if (catalog->GetCharsetData("windows-1252", data))
        GTEST_SKIP() << "the data libraries are on this process's library search path";
    const int afterFirst = loadcount::callsFor("QZCP_1252.so");
    EXPECT_GT(afterFirst, 0);
    EXPECT_FALSE(catalog->GetCPGroupNames(1252, name, webName));
    EXPECT_FALSE(catalog->GetCharsetData("ISO-8859-1", data));
    EXPECT_EQ(loadcount::callsFor("QZCP_1252.so"), 3 * afterFirst);
    EXPECT_EQ(data, nullptr);

    ASSERT_EQ(symlink(I18N_DATA_OUTPUT_DIR, beside.c_str()), 0);
    EXPECT_TRUE(catalog->GetCharsetData("windows-1252", data));
    EXPECT_TRUE(catalog->GetCPGroupNames(1252, name, webName));
    std::remove(beside.c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "windows-1252");
    EXPECT_STREQ(webName, "ISO-8859-1");
    EXPECT_EQ(data->usage, 1);
    QZCharsetCatalog::DeleteInstance();
}

}  // namespace
