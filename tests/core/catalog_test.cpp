// The catalogue over the real charset data libraries of the build.
#include "load_counter.h"

#include "i18n/catalog.h"
#include "support/codepages.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every test starts from a new catalogue; the libraries stay loaded.
class Catalog : public ::testing::Test {
  protected:
    // Dropping the old instance resets usage counts and directory changes, which would otherwise
    // carry over from the test before.
    void SetUp() override { QZCharsetCatalog::DeleteInstance(); }
    void TearDown() override { QZCharsetCatalog::DeleteInstance(); }
    // Asks for the instance on each call, so it still gives a live catalogue after a test has
    // deleted one halfway.
    QZCharsetCatalog* catalog() { return QZCharsetCatalog::GetInstance(); }

    // Walks the library's charset list up to its null entry. The order is kept, and callers
    // compare it: the code page's charset comes before the web charset.
    std::vector<std::string> charsetsOf(const cs_data* data) {
        std::vector<std::string> names;
        for (cs_data** c = data->dll->charsets; *c; ++c) names.push_back((*c)->name);
        return names;
    }
};

TEST_F(Catalog, EveryCodePageLoadsItsLibraryAndRegistersItsCharsets) {
    for (const testdata::CodePage& cp : testdata::kCodePages) {
        SCOPED_TRACE(cp.number);
        const char* name = nullptr;
        const char* webName = nullptr;
        ASSERT_TRUE(catalog()->GetCPGroupNames(cp.number, name, webName));
        EXPECT_STREQ(name, cp.name);
        EXPECT_STREQ(webName, cp.webName);
        cs_data* data = nullptr;
        ASSERT_TRUE(catalog()->GetCharsetData(name, data));
        EXPECT_EQ(std::string(data->dll->name), "QZCP_" + std::to_string(cp.number));
        EXPECT_NE(data->dll->handle, nullptr);
        cs_data* web = nullptr;
        ASSERT_TRUE(catalog()->GetCharsetData(webName, web));
        EXPECT_STREQ(web->name, cp.webName);
        // Both names must lead to the same library record, not to two records for one library.
        EXPECT_EQ(web->dll, data->dll);
        // One record when the web charset is the code page's own, two otherwise.
        std::vector<std::string> expected{cp.name};
        // Code page 1252 expects "windows-1252" and "ISO-8859-1", whereas 1250 has one name for
        // both uses and expects a single entry.
        if (std::string(cp.webName) != cp.name) expected.push_back(cp.webName);
        EXPECT_EQ(charsetsOf(data), expected);
        // Releases pair with the two gets above, once for each pointer, even where both point to
        // the same record.
        catalog()->ReleaseCharsetData(data);
        catalog()->ReleaseCharsetData(web);
    }
}

// The names applications know the charsets by: "windows-<n>" for both,
// apart from these.
TEST_F(Catalog, CharsetNamesAreTheKnownOnes) {
    // Maps a code page to its own name and its web name. 949 is listed although the two are equal,
    // because neither follows the "windows-<n>" pattern.
    const std::map<unsigned, std::pair<std::string, std::string>> exceptions = {
        {932, {"windows-932", "Shift-JIS"}},
        {949, {"KS_C_5601_1987", "KS_C_5601_1987"}},
        {1252, {"windows-1252", "ISO-8859-1"}},
        {1255, {"windows-1255", "ISO-8859-8-I"}},
    };
    std::set<unsigned> numbers;
    for (const testdata::CodePage& cp : testdata::kCodePages) {
        const std::string windows = "windows-" + std::to_string(cp.number);
        auto found = exceptions.find(cp.number);
        const auto expected = found != exceptions.end() ? found->second : std::make_pair(windows, windows);
        const char* name = nullptr;
        const char* webName = nullptr;
        ASSERT_TRUE(catalog()->GetCPGroupNames(cp.number, name, webName)) << cp.number;
        EXPECT_EQ(std::make_pair(std::string(name), std::string(webName)), expected);
        numbers.insert(cp.number);
    }
    // Comparing the whole set catches a code page missing from the table as well as one added to
    // it.
    EXPECT_EQ(numbers, (std::set<unsigned>{874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
                                           1257, 1258}));
}

TEST_F(Catalog, LoadsALibraryOnceForAllItsNames) {
    // The baseline is needed because another test in this process may already have asked for the
    // library.
    const int before = loadcount::callsFor("QZCP_1252.so");
    const char* name = nullptr;
    const char* webName = nullptr;
    ASSERT_TRUE(catalog()->GetCPGroupNames(1252, name, webName));
    const int afterFirst = loadcount::callsFor("QZCP_1252.so");
    // One load may take more than one counted call, so the test requires a rise here and then no
    // further change.
    EXPECT_GT(afterFirst, before);
    const char* again = nullptr;
    const char* webAgain = nullptr;
    ASSERT_TRUE(catalog()->GetCPGroupNames(1252, again, webAgain));
    cs_data* data = nullptr;
    ASSERT_TRUE(catalog()->GetCharsetData("ISO-8859-1", data));
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1252", data));
    EXPECT_EQ(loadcount::callsFor("QZCP_1252.so"), afterFirst);
    // Compares addresses, not text: a repeated request must hand back the same strings, not equal
    // copies.
    EXPECT_EQ(again, name);  // the same directory strings
    EXPECT_EQ(webAgain, webName);
}

TEST_F(Catalog, WebCharsetAskedFirstLoadsTheCodePagesLibrary) {
    cs_data* data = nullptr;
    ASSERT_TRUE(catalog()->GetCharsetData("ISO-8859-1", data));
    EXPECT_STREQ(data->name, "ISO-8859-1");
    EXPECT_STREQ(data->label, "Western European (ISO)");
    EXPECT_STREQ(data->dll->name, "QZCP_1252");
    // The list starts with the code page's charset although the web name was asked for first, so
    // the order of requests does not decide the order of registration.
    EXPECT_EQ(charsetsOf(data), (std::vector<std::string>{"windows-1252", "ISO-8859-1"}));
}

TEST_F(Catalog, UnknownCodePagesAndNamesLoadNothing) {
    const int before = loadcount::total();
    // Marker values show that a failed lookup leaves the caller's pointers as they were.
    const char* name = "untouched";
    const char* webName = "untouched";
    EXPECT_FALSE(catalog()->GetCPGroupNames(437, name, webName));
    EXPECT_FALSE(catalog()->GetCPGroupNames(0, name, webName));
    EXPECT_STREQ(name, "untouched");
    EXPECT_STREQ(webName, "untouched");
    cs_data* data = nullptr;
    // Names match exactly: a different case, a trailing space and an empty name must all fail,
    // like a charset that no library holds.
    for (const char* unknown : {"windows-437", "WINDOWS-1252", "windows-1252 ", "", "ISO-8859-15"})
        EXPECT_FALSE(catalog()->GetCharsetData(unknown, data)) << unknown;
    EXPECT_FALSE(catalog()->GetCharsetData(nullptr, data));
    EXPECT_EQ(data, nullptr);
    // The total covers all libraries, so a refused name must not cause a load attempt anywhere.
    EXPECT_EQ(loadcount::total(), before);
}

TEST_F(Catalog, UsageCountsFollowGetsAndReleases) {
    cs_data* first = nullptr;
    cs_data* second = nullptr;
    cs_data* web = nullptr;
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1255", first));
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1255", second));
    ASSERT_TRUE(catalog()->GetCharsetData("ISO-8859-8-I", web));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->usage, 2);
    EXPECT_EQ(web->usage, 1);
    // The library's count is the sum over its charsets: two gets of windows-1255 and one of
    // ISO-8859-8-I make 3.
    EXPECT_EQ(first->dll->usage, 3);
    EXPECT_TRUE(catalog()->ReleaseCharsetData(first));
    // first and second are one record, so releasing either lowers the same count, from 2 to 1.
    EXPECT_EQ(first->usage, 1);
    EXPECT_EQ(first->dll->usage, 2);
    EXPECT_TRUE(catalog()->ReleaseCharsetData(second));
    EXPECT_TRUE(catalog()->ReleaseCharsetData(web));
    // The records are read after the last release, so a count of zero must not free them or their
    // library.
    EXPECT_EQ(first->usage, 0);
    EXPECT_EQ(first->dll->usage, 0);
    EXPECT_FALSE(catalog()->ReleaseCharsetData(nullptr));
}

// Outside a load a registration renames or adds code pages only.
TEST_F(Catalog, RegisterWithoutALoadChangesOnlyTheCodePageDirectory) {
    // The tables hold zeros and are there to be non-null, since Register refuses a record without
    // tables.
    const int zeros[256] = {};
    const unsigned index[1024] = {};
    const unsigned entries[64] = {};
    // A new code page number under a charset name that a real library already holds.
    const QZCharset_storage alias = {4242,           "windows-1252", "alias", "windows-1252", "alias",
                                     "windows-1252", index,          entries, zeros,          zeros,
                                     index,          entries,        zeros,   zeros};
    // Neither the number nor the names here belong to a library.
    const QZCharset_storage unlisted = {4243,  "x-unlisted",
                                        "x",   "x-unlisted-web",
                                        "x",   "x-unlisted-web",
                                        index, entries,
                                        zeros, zeros,
                                        index, entries,
                                        zeros, zeros};
    EXPECT_TRUE(catalog()->Register(&alias));
    EXPECT_TRUE(catalog()->Register(&unlisted));
    const char* name = nullptr;
    const char* webName = nullptr;
    // The lookup takes the number to its name and the name to a library, so 4242 succeeds by
    // loading QZCP_1252.
    ASSERT_TRUE(catalog()->GetCPGroupNames(4242, name, webName));  // its name leads to QZCP_1252
    EXPECT_STREQ(name, "windows-1252");
    EXPECT_STREQ(webName, "windows-1252");
    // Register accepted 4243, yet the lookup fails at the second step because its name leads to no
    // library.
    EXPECT_FALSE(catalog()->GetCPGroupNames(4243, name, webName));  // no library holds its name
    cs_data* data = nullptr;
    EXPECT_FALSE(catalog()->GetCharsetData("x-unlisted", data));
    ASSERT_TRUE(catalog()->GetCharsetData("windows-1252", data));
    // The charset's label must come from the library's own record and not from the alias
    // registered above.
    EXPECT_STRNE(data->label, "alias");
    // The directory entries before it read as they did.
    ASSERT_TRUE(catalog()->GetCPGroupNames(1252, name, webName));
    EXPECT_STREQ(webName, "ISO-8859-1");
}

TEST_F(Catalog, RegisterRefusesRecordsItCannotFile) {
    const QZCharset_storage zeroPage = {0,       "x-zero", "x",     "x-zero", "x",     "x-zero", nullptr,
                                        nullptr, nullptr,  nullptr, nullptr,  nullptr, nullptr,  nullptr};
    const QZCharset_storage noName = {4244,    nullptr, "x",     "x",     "x",     "x",     nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const QZCharset_storage noTables = {4245,    "x-bare", "x",     "x-bare", "x",     "x-bare", nullptr,
                                        nullptr, nullptr,  nullptr, nullptr,  nullptr, nullptr,  nullptr};
    EXPECT_FALSE(catalog()->Register(nullptr));
    EXPECT_FALSE(catalog()->Register(&zeroPage));
    EXPECT_FALSE(catalog()->Register(&noName));
    EXPECT_FALSE(catalog()->Register(&noTables));  // a charset made on it would read through null
    const char* name = nullptr;
    const char* webName = nullptr;
    // A refused record must leave no directory entry behind, or its number would be found here.
    EXPECT_FALSE(catalog()->GetCPGroupNames(4244, name, webName));
    EXPECT_FALSE(catalog()->GetCPGroupNames(4245, name, webName));
    ASSERT_TRUE(catalog()->GetCPGroupNames(874, name, webName));  // the directory still ends where it did
}

TEST_F(Catalog, SingletonLivesUntilDeleted) {
    QZCharsetCatalog* first = QZCharsetCatalog::GetInstance();
    EXPECT_EQ(QZCharsetCatalog::GetInstance(), first);
    // Deletes twice in a row, because the fixture also calls this when there may be no instance.
    QZCharsetCatalog::DeleteInstance();
    QZCharsetCatalog::DeleteInstance();  // nothing left to delete
    // Checks for non-null rather than for a pointer different from first, as the new object may be
    // placed at the old address.
    EXPECT_NE(QZCharsetCatalog::GetInstance(), nullptr);
}

// The libraries stay loaded when a catalogue goes; a new catalogue still
// gets their charsets although their initialisers do not run again.
TEST_F(Catalog, NewCatalogueFindsLibrariesLoadedByAnEarlierOne) {
    cs_data* data = nullptr;
    ASSERT_TRUE(catalog()->GetCharsetData("windows-936", data));
    // Keeps the table's address, since the record in data belongs to the catalogue that is about
    // to be deleted.
    const int* table = data->decodeTable;
    QZCharsetCatalog::DeleteInstance();
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, so the check itself
    // cannot bring it in.
    ASSERT_NE(dlopen("QZCP_936.so", RTLD_NOW | RTLD_NOLOAD), nullptr);  // still resident
    ASSERT_TRUE(catalog()->GetCharsetData("windows-936", data));
    // The same address shows that the new catalogue uses the tables of the resident library.
    EXPECT_EQ(data->decodeTable, table);
    // Counts start afresh with the new catalogue; the get made through the earlier one is not
    // carried over.
    EXPECT_EQ(data->usage, 1);
    EXPECT_NE(data->dll->handle, nullptr);
}

TEST_F(Catalog, ThreadsLoadingTogetherShareOneRecordPerCharset) {
    const std::vector<std::string> names = {
        "windows-874",  "windows-932",  "Shift-JIS",    "windows-936",  "KS_C_5601_1987", "windows-950",
        "windows-1250", "windows-1251", "windows-1252", "ISO-8859-1",   "windows-1253",   "windows-1254",
        "windows-1255", "ISO-8859-8-I", "windows-1256", "windows-1257", "windows-1258"};
    const int threads = 8;
    // Sized before the threads start, and each thread appends to its own list, so the lists need
    // no lock.
    std::vector<std::vector<cs_data*>> seen(threads);
    std::vector<std::thread> workers;
    // Creates the catalogue before the threads start, so they compete over loading libraries and
    // not over making the instance.
    QZCharsetCatalog* shared = catalog();
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (size_t i = 0; i < names.size(); ++i) {
                // Each thread walks the 17 names from a different start: thread 0 begins at index
                // 0, thread 1 at 5 and thread 4 at 20 % 17 = 3. Different libraries are thus
                // requested at the same moment.
                const std::string& name = names[(i + size_t(t) * 5) % names.size()];
                cs_data* data = nullptr;
                if (shared->GetCharsetData(name.c_str(), data)) seen[size_t(t)].push_back(data);
            }
        });
    for (std::thread& w : workers) w.join();
    std::set<cs_data*> records;
    for (const auto& list : seen) {
        // A failed lookup adds nothing to the list, so a short list reveals it here in the main
        // thread.
        EXPECT_EQ(list.size(), names.size());
        records.insert(list.begin(), list.end());
    }
    // The set merges equal pointers: 8 threads with 17 names return 136 pointers, which must come
    // down to 17 records.
    EXPECT_EQ(records.size(), names.size());
    // No thread releases what it got, so a lost update to a count would leave it below 8.
    for (cs_data* data : records) EXPECT_EQ(data->usage, threads) << data->name;
}

TEST(DataDllLoadFail, HoldsItsMessage) {
    const char* text = "QZCP_1252 not found";
    DATA_DLL_LOAD_FAIL failure(text);
    EXPECT_EQ(failure.GetErrMsg(), text);
    DATA_DLL_LOAD_FAIL other("other");
    // Assignment must replace the message the object was built with, so "other" may not remain.
    other = failure;
    EXPECT_EQ(other.GetErrMsg(), text);
}

}  // namespace
