// syscore: the two hives, placeholders, enumeration order and the failures
// a hive can have, on real SQLite files in a temporary XDG tree.
#include "syscore/registry.h"
#include "syscore/syscore.h"

#include "temp_xdg.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

// Drives the registry calls and checks both the result codes and what is left on disk. The helpers
// write, read and subKeys build a new value or enumeration object on every call, so steps of a
// test share only the hive file and what the library keeps for the process. The XDG variables
// decide which file a root stands for, so a test that changes them moves its later calls to
// another hive. The tests for damaged, foreign, locked and read-only hives first prepare the file,
// partly with raw SQLite or file writes, then check that calls fail with the right code and that
// earlier data survives.
const char kAvailable[] = "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available";

// Returns the raw result, so callers can compare it with 0 or with one exact QZREG code. The name
// goes to both the constructor and the call, so this helper cannot show which of the two counts.
long write(enumRegRoot root, const std::string& key, const char* name, const char* text) {
    CQZRegValue value(root, key.c_str(), name);
    return value.Write(name, text);
}

// The value's text, or "<missing>" with the result when it cannot be read.
std::string read(enumRegRoot root, const std::string& key, const char* name, long* result = nullptr) {
    // With no name given here, the one passed to Read is the only name in play.
    CQZRegValue value(root, key.c_str(), nullptr);
    e_data_struct data;
    long r = value.Read(name, data);
    if (result) *result = r;
    // Stored empty text comes back as "", which keeps it apart from a failed read.
    return r >= 0 ? data.str() : "<missing>";
}

// Lists the direct sub keys in the order GetNext gives them. The loop stops at the first negative
// result, so an empty list can mean no sub keys, no such key or a hive that cannot be read.
std::vector<std::string> subKeys(enumRegRoot root, const std::string& key) {
    CQZRegEnumKey e(root, key.c_str());
    std::vector<std::string> names;
    std::string name;
    while (e.GetNext(name) >= 0) names.push_back(name);
    return names;
}

using Registry = TempXdg;

TEST_F(Registry, PlaceholdersExpandAtTheStartOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"%QZRoot%\\Shared", "Software\\Quazelle\\Shared"},
        {"%QZGENERALCFG%\\Language Settings",
         "Software\\Quazelle\\Quazelle\\Quazo Configuration\\General\\Language Settings"},
        {"%QZRoot%", "Software\\Quazelle"},
        {"\\a\\\\b\\", "a\\b"},
        {"x\\%QZRoot%", "x\\%QZRoot%"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qzreg::ExpandKey(c.first), c.second) << c.first;
    // A null key counts as the empty key.
    EXPECT_EQ(qzreg::ExpandKey(nullptr), "");
}

TEST_F(Registry, HivesFollowTheXdgDirectories) {
    EXPECT_EQ(qzreg::HivePath(eRegRootUser), userHive());
    EXPECT_EQ(qzreg::HivePath(eRegRootMachine), machineHive());
    // The value 3 names no root, so there is no path to give.
    EXPECT_EQ(qzreg::HivePath(static_cast<enumRegRoot>(3)), "");

    // The list holds a relative entry, an empty one and an absolute one. The first two are passed
    // over, which leaves the second directory.
    setenv("XDG_CONFIG_DIRS", ("relative/dir::" + m_dir + "/second").c_str(), 1);
    EXPECT_EQ(qzreg::HivePath(eRegRootMachine), m_dir + "/second/quazelle/registry.db");
    unsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(qzreg::HivePath(eRegRootMachine), "/etc/xdg/quazelle/registry.db");

    // HOME is copied before setenv, which may invalidate the pointer getenv returned. TearDown
    // restores only the XDG variables, so this test has to put HOME back itself.
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", m_dir.c_str(), 1);
    // A relative XDG_CONFIG_HOME is treated as if it were not set, and the path falls back to
    // .config under HOME.
    setenv("XDG_CONFIG_HOME", "not/absolute", 1);
    EXPECT_EQ(qzreg::HivePath(eRegRootUser), m_dir + "/.config/quazelle/registry.db");
    setenv("HOME", home.c_str(), 1);
}

// The machine hive is the first entry of XDG_CONFIG_DIRS holding one;
// writes go to the first entry.
TEST_F(Registry, MachineHiveIsSearchedThroughEveryXdgEntry) {
    const std::string first = m_dir + "/first", second = m_dir + "/second", third = m_dir + "/third";
    setenv("XDG_CONFIG_DIRS", (first + ":relative:" + second + ":" + third).c_str(), 1);
    EXPECT_EQ(qzreg::HivePath(eRegRootMachine), first + "/quazelle/registry.db") << "no hive anywhere";
    // With a single entry in the variable, the write has to create its hive there. Doing this for
    // third and then second leaves two hives that hold the same value with different text, while
    // first has none.
    setenv("XDG_CONFIG_DIRS", (third).c_str(), 1);
    ASSERT_EQ(write(eRegRootMachine, "K", "v", "third"), 0);
    setenv("XDG_CONFIG_DIRS", (second).c_str(), 1);
    ASSERT_EQ(write(eRegRootMachine, "K", "v", "second"), 0);

    setenv("XDG_CONFIG_DIRS", (first + ":relative:" + second + ":" + third).c_str(), 1);
    EXPECT_EQ(qzreg::HivePath(eRegRootMachine), second + "/quazelle/registry.db");
    // Passing true asks for the place a write would go, which is the first absolute entry even
    // though the hive being read is in second.
    EXPECT_EQ(qzreg::HivePath(eRegRootMachine, true), first + "/quazelle/registry.db");
    EXPECT_EQ(read(eRegRootMachine, "K", "v"), "second");
    EXPECT_EQ(subKeys(eRegRootMachine, ""), std::vector<std::string>{"K"});

    // This write creates a hive in first although second already holds key K. From here on the
    // search stops at first.
    ASSERT_EQ(write(eRegRootMachine, "K", "w", "written"), 0);
    EXPECT_TRUE(std::filesystem::exists(first + "/quazelle/registry.db"));
    EXPECT_EQ(read(eRegRootMachine, "K", "w"), "written") << "the new hive is now the first";
    // Hives are not merged: v still exists in second, but the new hive in first hides it.
    EXPECT_EQ(read(eRegRootMachine, "K", "v"), "<missing>");
}

TEST_F(Registry, ReadsAndWritesThroughBothRoots) {
    const std::string doc = "%QZGENERALCFG%\\Language Settings\\Doc";
    // The literal is split because a hex escape takes in every hex digit after it, so the a of
    // "ais" would otherwise become part of \xA7.
    ASSERT_EQ(write(eRegRootUser, doc, "LongName",
                    "Fran\xC3\xA7"
                    "ais"),
              0);
    // The same key and name under the other root must not replace the user's text, as the two
    // reads below confirm.
    ASSERT_EQ(write(eRegRootMachine, doc, "LongName", "English"), 0);

    EXPECT_EQ(read(eRegRootUser, doc, "LongName"),
              "Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(read(eRegRootMachine, doc, "LongName"), "English");
    // The placeholder and the path it stands for name the same key.
    EXPECT_EQ(read(eRegRootUser,
                   "Software\\Quazelle\\Quazelle\\Quazo Configuration\\General\\Language Settings\\Doc",
                   "LongName"),
              "Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%\\Quazelle\\Quazo Configuration\\General\\Language Settings\\Doc",
                   "LongName"),
              "Fran\xC3\xA7"
              "ais");
    EXPECT_TRUE(std::filesystem::exists(userHive()));
    EXPECT_TRUE(std::filesystem::exists(machineHive()));

    ASSERT_EQ(write(eRegRootUser, doc, "LongName", ""), 0);  // overwrite with empty text
    // Starting at -1 makes sure that the 0 checked below was set by the read.
    long r = -1;
    EXPECT_EQ(read(eRegRootUser, doc, "LongName", &r), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(integrity(userHive()), "ok");
}

TEST_F(Registry, ValueNameOfReadAndWriteWinsOverTheConstructors) {
    // One object covers both cases: a null name falls back to "Default", while "Other" is used in
    // its place for that call only.
    CQZRegValue value(eRegRootUser, "%QZRoot%\\K", "Default");
    ASSERT_EQ(value.Write(nullptr, "from constructor"), 0);
    ASSERT_EQ(value.Write("Other", "from call"), 0);
    e_data_struct data;
    ASSERT_EQ(value.Read(nullptr, data), 0);
    EXPECT_EQ(data.str(), "from constructor");
    ASSERT_EQ(value.Read("Other", data), 0);
    EXPECT_EQ(data.str(), "from call");
}

TEST_F(Registry, MissingReadsAsMissingAndCreatesNothing) {
    long r = 0;
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%\\Nowhere", "name", &r), "<missing>");
    EXPECT_EQ(r, QZREG_NOT_FOUND);
    // Reading must not create the hive file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(userHive()));
    EXPECT_TRUE(subKeys(eRegRootMachine, kAvailable).empty());

    ASSERT_EQ(write(eRegRootUser, "%QZRoot%\\Here", "a", "1"), 0);
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%\\Here", "b", &r), "<missing>");  // missing value
    EXPECT_EQ(r, QZREG_NOT_FOUND);
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%\\Here\\Deeper", "a", &r), "<missing>");  // missing key
    EXPECT_EQ(r, QZREG_NOT_FOUND);

    CQZRegValue value(eRegRootUser, "%QZRoot%\\Here");
    e_data_struct data;
    // A failed read has to empty the buffer, so that a caller who ignores the result does not go
    // on with the text of an earlier read.
    data.assign("stale");
    EXPECT_LT(value.Read("b", data), 0);
    EXPECT_EQ(data.str(), "");

    CQZRegEnumKey none(eRegRootUser, "%QZRoot%\\Nowhere");
    // GetNext behaves differently from Read here: on failure it leaves the caller's string as it
    // was.
    std::string name = "unchanged";
    EXPECT_LT(none.GetNext(name), 0);
    EXPECT_EQ(name, "unchanged");
}

TEST_F(Registry, KeysAndValueNamesCompareWithoutLetterCase) {
    ASSERT_EQ(write(eRegRootMachine,
                    "%QZRoot%\\Shared\\Fran\xC3\xA7"
                    "ais",
                    "Name", "first"),
              0);
    // Folding goes beyond ASCII: the bytes C3 A7 are a small c with cedilla in UTF-8 and C3 87 is
    // the capital, and both must lead to the same key.
    EXPECT_EQ(read(eRegRootMachine,
                   "SOFTWARE\\quazelle\\SHARED\\FRAN\xC3\x87"
                   "AIS",
                   "nAME"),
              "first");
    // A third spelling of key and name overwrites the value made above instead of adding another.
    ASSERT_EQ(write(eRegRootMachine,
                    "software\\QUAZELLE\\shared\\fran\xC3\xA7"
                    "ais",
                    "NAME", "second"),
              0);
    EXPECT_EQ(read(eRegRootMachine,
                   "%QZRoot%\\Shared\\Fran\xC3\xA7"
                   "ais",
                   "Name"),
              "second");

    // One key, listed with the letter case it was created with.
    EXPECT_EQ(subKeys(eRegRootMachine, "%QZRoot%\\Shared"), std::vector<std::string>{"Fran\xC3\xA7"
                                                                                     "ais"});
    // The last write spelled the name "NAME", yet one value is listed, as "Name", because the
    // spelling of the first write is kept.
    std::vector<qzreg::Value> values;
    ASSERT_EQ(qzreg::ListValues(eRegRootMachine,
                                "%QZRoot%\\Shared\\FRAN\xC3\x87"
                                "AIS",
                                values),
              0);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Name");
}

TEST_F(Registry, EnumerationKeepsCreationOrder) {
    // The order matches no sorting: by name, "Ab" would come first and "zh_CN" last.
    const char* languages[] = {"zh_CN", "en", "fr", "de", "ja", "Ab"};
    for (const char* lang : languages)
        ASSERT_EQ(write(eRegRootMachine, std::string(kAvailable) + "\\" + lang, "name", lang), 0);
    std::vector<std::string> expected(std::begin(languages), std::end(languages));
    EXPECT_EQ(subKeys(eRegRootMachine, kAvailable), expected);

    // Writing into an existing key (any letter case) does not move it.
    ASSERT_EQ(write(eRegRootMachine, std::string(kAvailable) + "\\EN", "lcid", "1033"), 0);
    EXPECT_EQ(subKeys(eRegRootMachine, kAvailable), expected);

    // A key deleted and made again comes last.
    ASSERT_EQ(qzreg::DeleteKey(eRegRootMachine, (std::string(kAvailable) + "\\fr").c_str()), 0);
    ASSERT_EQ(write(eRegRootMachine, std::string(kAvailable) + "\\fr", "name", "French"), 0);
    EXPECT_EQ(subKeys(eRegRootMachine, kAvailable),
              (std::vector<std::string>{"zh_CN", "en", "de", "ja", "Ab", "fr"}));
    EXPECT_EQ(read(eRegRootMachine, std::string(kAvailable) + "\\fr", "name"), "French");

    CQZRegEnumKey e(eRegRootMachine, kAvailable);
    std::string name;
    // The key fr was deleted and made again, so there are still six names and expected.size()
    // still fits. After the last one, each further call gives the same end code.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(e.GetNext(name), 0);
    EXPECT_EQ(e.GetNext(name), QZREG_NO_MORE_ITEMS);
    EXPECT_EQ(e.GetNext(name), QZREG_NO_MORE_ITEMS);
}

TEST_F(Registry, DeletingAKeyTakesItsSubTreeOnly) {
    // The names are chosen to catch loose matching. Available2 and Available_x begin with the
    // deleted name but are siblings, and Avail is only a part of it; just Available and what lies
    // below its backslash may go.
    for (const char* key :
         {"A\\Available", "A\\Available\\x\\y", "A\\Available2", "A\\Available_x", "A\\Avail"})
        ASSERT_EQ(write(eRegRootUser, key, "v", key), 0);
    ASSERT_EQ(qzreg::DeleteKey(eRegRootUser, "a\\AVAILABLE"), 0);
    EXPECT_EQ(subKeys(eRegRootUser, "A"), (std::vector<std::string>{"Available2", "Available_x", "Avail"}));
    EXPECT_EQ(read(eRegRootUser, "A\\Available\\x\\y", "v"), "<missing>");
    EXPECT_EQ(read(eRegRootUser, "A\\Available2", "v"), "A\\Available2");
    EXPECT_EQ(qzreg::DeleteKey(eRegRootUser, "A\\Available"), 0);            // already gone
    EXPECT_EQ(qzreg::DeleteKey(eRegRootUser, ""), QZREG_INVALID_PARAMETER);  // never the whole hive

    // The name matches in any letter case. This was the only value written to the key, and the key
    // must outlast it.
    ASSERT_EQ(qzreg::DeleteValue(eRegRootUser, "A\\Avail", "V"), 0);
    EXPECT_EQ(read(eRegRootUser, "A\\Avail", "v"), "<missing>");
    EXPECT_EQ(subKeys(eRegRootUser, "A").size(), 3u);  // the key stays
    EXPECT_EQ(integrity(userHive()), "ok");
}

TEST_F(Registry, TextIsStoredByteForByte) {
    // The first text is a lone E9 byte, which is not valid UTF-8, so the store may neither check
    // nor convert what it gets. The next three use characters of two, three and four bytes, and
    // the last two hold quotes that would break an SQL statement put together from strings.
    const std::string texts[] = {"caf\xE9",
                                 "caf\xC3\xA9",
                                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                 "\xF0\x9F\x98\x80",
                                 "quote \" and back\\slash",
                                 "'; DROP TABLE keys; --"};
    for (const std::string& text : texts) {
        ASSERT_EQ(write(eRegRootUser, "%QZRoot%\\Bytes", "v", text.c_str()), 0);
        EXPECT_EQ(read(eRegRootUser, "%QZRoot%\\Bytes", "v"), text);
    }
    // Key names need the same care as texts, since they reach the database too.
    ASSERT_EQ(write(eRegRootUser, "%QZRoot%\\Bytes\\'; DROP TABLE vals; --", "x", "y"), 0);
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%\\Bytes\\'; DROP TABLE vals; --", "x"), "y");
}

TEST_F(Registry, BadArgumentsAreRefused) {
    // Null text is refused, unlike empty text, which is a value that can be stored.
    EXPECT_EQ(write(eRegRootUser, "%QZRoot%\\K", "v", nullptr), QZREG_INVALID_PARAMETER);
    EXPECT_EQ(write(static_cast<enumRegRoot>(2), "%QZRoot%\\K", "v", "x"), QZREG_INVALID_PARAMETER);
    // Two backslashes tidy up to the empty key, so this is the same case as the next line.
    EXPECT_EQ(write(eRegRootUser, "\\\\", "v", "x"), QZREG_INVALID_PARAMETER);
    EXPECT_EQ(write(eRegRootUser, "", "v", "x"), QZREG_INVALID_PARAMETER);
    long r = 0;
    read(static_cast<enumRegRoot>(2), "%QZRoot%\\K", "v", &r);
    EXPECT_EQ(r, QZREG_INVALID_PARAMETER);
    // The arguments are checked before the hive is made, so the refused writes leave no file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(userHive()));
}

TEST_F(Registry, BatchesApplyInOneTransactionPerRoot) {
    // Changes for the two roots are mixed in one list, and Apply has to sort each into its own
    // hive.
    std::vector<qzreg::Change> changes = {
        {qzreg::Change::SetValue, eRegRootMachine, "Setup\\fr", "name", "French"},
        {qzreg::Change::CreateKey, eRegRootMachine, "Setup\\empty", "", ""},
        {qzreg::Change::SetValue, eRegRootUser, "Setup\\fr", "name",
         "Fran\xC3\xA7"
         "ais"},
        {qzreg::Change::DeleteValue, eRegRootMachine, "Setup\\nothing", "x", ""},
    };
    ASSERT_EQ(qzreg::Apply(changes), 0);
    // Setup\nothing is not listed: deleting a value that does not exist succeeds without creating
    // its key. CreateKey, in contrast, leaves a key that is listed without having any value.
    EXPECT_EQ(subKeys(eRegRootMachine, "Setup"), (std::vector<std::string>{"fr", "empty"}));
    EXPECT_EQ(read(eRegRootUser, "Setup\\fr", "name"),
              "Fran\xC3\xA7"
              "ais");

    changes.push_back({qzreg::Change::SetValue, static_cast<enumRegRoot>(9), "Setup\\x", "a", "b"});
    EXPECT_EQ(qzreg::Apply(changes), QZREG_INVALID_PARAMETER);  // refused before anything is written
}

TEST_F(Registry, AnEmptyDatabaseFileReadsAsMissing) {
    // SQLite takes a file of zero bytes as a database without tables, so this is a hive with
    // nothing in it yet and not a damaged one. The write below fills the same file.
    writeFile(userHive(), "");
    long r = 0;
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%", "x", &r), "<missing>");
    EXPECT_EQ(r, QZREG_NOT_FOUND);
    EXPECT_EQ(write(eRegRootUser, "%QZRoot%", "x", "y"), 0);
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%", "x"), "y");
}

TEST_F(Registry, CorruptOrForeignHivesGiveNegativeResultsAndStayUntouched) {
    std::string garbage(8192, '\0');
    // The formula gives the same bytes on every run. The first is 7 and the second 138, so the
    // file does not begin with SQLite's header text.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 131 + 7);
    writeFile(userHive(), garbage);
    long r = 0;
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%", "x", &r), "<missing>");
    EXPECT_EQ(r, QZREG_BAD_DB);
    EXPECT_EQ(write(eRegRootUser, "%QZRoot%", "x", "y"), QZREG_BAD_DB);
    EXPECT_TRUE(subKeys(eRegRootUser, "%QZRoot%").empty());
    // Comparing inside EXPECT_TRUE keeps thousands of raw bytes out of a failure message.
    EXPECT_TRUE(readFile(userHive()) == garbage);

    // A sound SQLite database of another application.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(machineHive().c_str(), &db), SQLITE_CANTOPEN);  // directory not there yet
    // sqlite3_open normally hands back a handle even when it fails, and that handle has to be
    // closed too.
    sqlite3_close(db);
    std::filesystem::create_directories(std::filesystem::path(machineHive()).parent_path());
    ASSERT_EQ(sqlite3_open(machineHive().c_str(), &db), SQLITE_OK);
    // A table called keys is not enough to pass for a hive: both calls below must give
    // QZREG_BAD_DB.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE keys(x); INSERT INTO keys VALUES(1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Taken after the close, this copy shows at the end that the refused write added nothing to
    // the other application's file.
    std::string before = readFile(machineHive());
    EXPECT_EQ(write(eRegRootMachine, "%QZRoot%", "x", "y"), QZREG_BAD_DB);
    EXPECT_EQ(read(eRegRootMachine, "%QZRoot%", "x", &r), "<missing>");
    EXPECT_EQ(r, QZREG_BAD_DB);
    EXPECT_TRUE(readFile(machineHive()) == before);
}

// Each hive remembers its first failed read; what is merely missing, and
// writes, are not failed reads.
TEST_F(Registry, AFailedReadIsRememberedForItsHive) {
    // The record belongs to the process, not to the temporary tree, so it outlives the test that
    // caused it. When the corrupt hive test ran earlier in the same process, this one cannot start
    // from QZREG_OK.
    if (qzreg::ReadFailure(eRegRootUser) != QZREG_OK || qzreg::ReadFailure(eRegRootMachine) != QZREG_OK)
        GTEST_SKIP() << "an earlier test of this process failed a read already";
    ASSERT_EQ(write(eRegRootMachine, "%QZRoot%", "x", "y"), 0);
    long r = 0;
    read(eRegRootUser, "%QZRoot%", "x", &r);
    EXPECT_EQ(r, QZREG_NOT_FOUND) << "no user's hive";
    read(eRegRootMachine, "%QZRoot%\\Nothing", "x", &r);
    EXPECT_EQ(r, QZREG_NOT_FOUND);
    writeFile(userHive(), std::string(8192, '\x5A'));
    EXPECT_EQ(write(eRegRootUser, "%QZRoot%", "x", "y"), QZREG_BAD_DB);
    EXPECT_EQ(qzreg::ReadFailure(eRegRootUser), QZREG_OK);
    EXPECT_EQ(qzreg::ReadFailure(eRegRootMachine), QZREG_OK);

    // Enumerating counts as a read. subKeys shows only an empty list, so ReadFailure is what tells
    // a damaged hive from an empty one.
    EXPECT_TRUE(subKeys(eRegRootUser, "%QZRoot%").empty());
    EXPECT_EQ(qzreg::ReadFailure(eRegRootUser), QZREG_BAD_DB);
    EXPECT_EQ(qzreg::ReadFailure(eRegRootMachine), QZREG_OK);
    EXPECT_EQ(read(eRegRootMachine, "%QZRoot%", "x"), "y");
    EXPECT_EQ(qzreg::ReadFailure(eRegRootMachine), QZREG_OK);
}

TEST_F(Registry, DamagedPagesAreReportedNotFollowed) {
    std::vector<qzreg::Change> changes;
    // 200 texts of 300 characters make at least 60000 bytes, enough to spread the hive over many
    // pages and pass the size check below.
    for (int i = 0; i < 200; ++i)
        changes.push_back({qzreg::Change::SetValue, eRegRootUser, "%QZRoot%\\K" + std::to_string(i), "v",
                           std::string(300, 'x')});
    ASSERT_EQ(qzreg::Apply(changes), 0);
    std::string bytes = readFile(userHive());
    ASSERT_GT(bytes.size(), 16384u);
    // The first 4096 bytes stay whole, so the file still opens as a database. After that every
    // seventh byte is overwritten.
    for (size_t i = 4096; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(0xA5);  // keep the header
    writeFile(userHive(), bytes);
    long r = 0;
    // Steps of 37 sample K0, K37, K74, K111, K148 and K185.
    for (int i = 0; i < 200; i += 37) {
        std::string text = read(eRegRootUser, "%QZRoot%\\K" + std::to_string(i), "v", &r);
        // A read may fail or give the full original text, depending on which pages it needs.
        // Success with any other text is what this forbids.
        EXPECT_TRUE(r < 0 || text == std::string(300, 'x'));
    }
    EXPECT_LT(write(eRegRootUser, "%QZRoot%\\New", "v", "x"), 0);
}

TEST_F(Registry, ALockedHiveGivesBusyAfterTheTimeout) {
    ASSERT_EQ(write(eRegRootUser, "%QZRoot%", "x", "before"), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(userHive().c_str(), &db), SQLITE_OK);
    // In WAL mode this takes the write lock and holds it until COMMIT, while readers still see the
    // last committed state.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The short timeout keeps the test quick; TearDown sets 5000 again for later tests.
    qzreg::SetBusyTimeout(100);
    EXPECT_EQ(write(eRegRootUser, "%QZRoot%", "x", "during"), QZREG_BUSY);
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%", "x"), "before");  // readers go on under WAL
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(write(eRegRootUser, "%QZRoot%", "x", "after"), 0);
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%", "x"), "after");
}

// Runs check in a child process without root's privileges (or as we are
// when not root); returns its exit status.
int runUnprivileged(int (*check)()) {
    pid_t pid = fork();
    if (pid == 0) {
        // The group has to change first, because a process that has given up root may no longer
        // change it. Exit code 100 means the privileges could not be dropped, and 200 below means
        // the child did not exit normally; the checks use small numbers of their own.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        _exit(check());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(Registry, AReadOnlyHiveReadsButRefusesWrites) {
    ASSERT_EQ(write(eRegRootMachine, kAvailable + std::string("\\fr"), "name", "French"), 0);
    // As an installed machine hive: the file and its directories belong to
    // someone else and are not writable.
    for (const std::string& dir : {m_dir, m_dir + "/machine", m_dir + "/machine/quazelle"})
        chmod(dir.c_str(), 0555);
    // File modes do not hold root back, so the check has to run through runUnprivileged to mean
    // anything.
    chmod(machineHive().c_str(), 0444);
    // Each step that fails returns its own number, which is how the parent learns from the exit
    // status where the child stopped.
    int status = runUnprivileged([]() -> int {
        CQZRegValue value(eRegRootMachine, "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available\\fr");
        e_data_struct data;
        if (value.Read("name", data) != 0 || data.str() != "French") return 1;
        if (value.Write("name", "changed") != QZREG_ACCESS_DENIED) return 2;
        CQZRegEnumKey e(eRegRootMachine, "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available");
        std::string name;
        if (e.GetNext(name) != 0 || name != "fr") return 3;
        // A hive that cannot be created at all.
        CQZRegValue other(eRegRootMachine, "%QZRoot%\\x");
        // Directories cannot be made under /proc, so there is no place for a hive. The variable
        // changes in the child only.
        setenv("XDG_CONFIG_DIRS", "/proc/qz-no-such-dir", 1);
        if (other.Write("v", "x") >= 0) return 4;
        return 0;
    });
    // TearDown can delete the tree only when its directories are writable again. The hive itself
    // may stay read-only, since removing a file depends on its directory.
    for (const std::string& dir : {m_dir, m_dir + "/machine", m_dir + "/machine/quazelle"})
        chmod(dir.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read(eRegRootMachine, kAvailable + std::string("\\fr"), "name"), "French");
}

TEST_F(Registry, AFullDiskFailsTheWriteAndKeepsTheHive) {
    ASSERT_EQ(write(eRegRootUser, "%QZRoot%", "kept", "yes"), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // By default this signal would end the child before Write could return a result.
        signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG as on a full disk
        // The limit is 65536 bytes for any file the child writes, while the text is 1 MiB, 16
        // times as much. Set after the fork, it does not touch the parent.
        struct rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string big(1024 * 1024, 'z');
        long r = CQZRegValue(eRegRootUser, "%QZRoot%").Write("big", big.c_str());
        _exit(r < 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent opens the file after the child's failed write: the hive must be sound, with the
    // old value kept and no part of the new one.
    EXPECT_EQ(integrity(userHive()), "ok");
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%", "kept"), "yes");
    EXPECT_EQ(read(eRegRootUser, "%QZRoot%", "big"), "<missing>");
}

TEST(QZExceptionTest, CarriesItsCode) {
    try {
        throw QZException(0x8004112B);
    } catch (const QZException& e) {
        EXPECT_EQ(e.GetCode(), 0x8004112B);
        // The text holds the code in hex with upper case digits, so it can be matched with the
        // constant in the source.
        EXPECT_STREQ(e.what(), "QZException 0x8004112B");
    }
}

}  // namespace
