// .reg files: parsing both formats, writing them, and round trips through
// the hives.
#include "syscore/regfile.h"

#include "strcore/strcore.h"
#include "temp_xdg.h"

#include <string>
#include <vector>

namespace {

// Checks reading and writing of .reg text in both formats. ParseRegFile turns a file into a list
// of changes, Apply puts them into a hive, ReadTree lists the keys again, and FormatRegFile turns
// that list back into a file. The first tests work on text alone; those on the RegFileHive fixture
// go through the hives, exporting from one root and importing into the other. Parsing and
// formatting are all or nothing: on an error the result carries a message and no changes or file.
// This helper builds UTF-16 input with a byte-order mark.
std::string utf16le(const std::string& utf8) {
    std::u16string units = ucs2string(qz_utf8string(utf8.data(), utf8.size())).str();
    std::string bytes = "\xFF\xFE";
    for (char16_t u : units) {
        // Low byte first, to match the FF FE mark: U+65E5 is written as E5 65.
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

// Gives the first value set under that name, whatever its key, and passes over created keys and
// deletions. The pointer refers into r.changes, so it holds only while r lives unchanged.
const qzreg::Change* find(const qzreg::RegParseResult& r, const std::string& name) {
    for (const qzreg::Change& c : r.changes)
        if (c.name == name && c.kind == qzreg::Change::SetValue) return &c;
    return nullptr;
}

std::string textOf(const qzreg::RegParseResult& r, const std::string& name) {
    const qzreg::Change* c = find(r, name);
    // The marker keeps a value that was never set apart from one set to empty text.
    return c ? c->text : "<none>";
}

TEST(RegFile, ParsesRegedit4InCodePage1252) {
    const std::string file =
        "REGEDIT4\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Quazelle\\Shared\\General\\Setup\\Languages\\Available\\fr]\r\n"
        "\"name\"=\"Fran\xE7"
        "ais\"\r\n"
        "\"sign\"=\"\x80 and \\\"quoted\\\" C:\\\\dir\"\r\n"
        "\"LG_CodePage\"=dword:000004e4\r\n"
        "@=\"default\"\r\n"
        "\"expand\"=hex(2):25,51,5a,25,e9,\\\r\n"
        "  00\r\n"
        "\"binary\"=hex:01,02\r\n"
        "\"gone\"=-\r\n"
        "\r\n"
        "[HKEY_CLASSES_ROOT\\.txt]\r\n"
        "@=\"txtfile\"\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Old]\r\n";
    qzreg::RegParseResult r = qzreg::ParseRegFile(file);
    // ASSERT, because front() and back() below may not be called on an empty list.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(textOf(r, "name"),
              "Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(textOf(r, "sign"), "\xE2\x82\xAC and \"quoted\" C:\\dir");
    // A dword arrives as decimal text: hex 4e4 is 1252.
    EXPECT_EQ(textOf(r, "LG_CodePage"), "1252");
    EXPECT_EQ(textOf(r, ""), "default");
    // The backslash joins the next line to the hex list. The bytes 25 51 5a 25 e9 are code page
    // 1252 text in this format, so e9 becomes é, and the closing 00 is dropped.
    EXPECT_EQ(textOf(r, "expand"), "%QZ%\xC3\xA9");
    EXPECT_EQ(find(r, "binary"), nullptr);
    EXPECT_EQ(r.warnings.size(), 3u);  // binary value, other root, and its value

    // A key line yields a change of its own ahead of its values, so a key without values is still
    // created.
    ASSERT_EQ(r.changes.front().kind, qzreg::Change::CreateKey);
    EXPECT_EQ(r.changes.front().root, eRegRootMachine);
    EXPECT_EQ(r.changes.front().key, "Software\\Quazelle\\Shared\\General\\Setup\\Languages\\Available\\fr");
    // Deletions need a loop of their own because find() looks at set values only.
    bool deletedValue = false;
    for (const qzreg::Change& c : r.changes)
        deletedValue = deletedValue || (c.kind == qzreg::Change::DeleteValue && c.name == "gone");
    EXPECT_TRUE(deletedValue);
    EXPECT_EQ(r.changes.back().kind, qzreg::Change::DeleteKey);
    EXPECT_EQ(r.changes.back().root, eRegRootUser);
    EXPECT_EQ(r.changes.back().key, "Software\\Old");
}

TEST(RegFile, ParsesVersion5InUtf16le) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quazelle\\\xE6\x97\xA5\xE6\x9C\xAC]\r\n"
        "\"\xE5\x90\x8D\"=\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80\"\r\n"
        "\"path\"=hex(2):25,00,51,00,e9,00,00,00\r\n";
    qzreg::RegParseResult r = qzreg::ParseRegFile(utf16le(text));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.changes.front().key, "Software\\Quazelle\\\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(textOf(r, "\xE5\x90\x8D"), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80");
    // In version 5 the hex list holds 16-bit units, low byte first: 25,00 is %, 51,00 is Q, e9,00
    // is é and 00,00 ends the text.
    EXPECT_EQ(textOf(r, "path"), "%Q\xC3\xA9");

    // Without a byte-order mark, UTF-8 is taken too.
    qzreg::RegParseResult plain = qzreg::ParseRegFile(text);
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(textOf(plain, "\xE5\x90\x8D"), textOf(r, "\xE5\x90\x8D"));
}

// A file marked as UTF-8 whose bytes are not UTF-8 still gives UTF-8 text
// (read as code page 1252), never the raw bytes.
TEST(RegFile, DamagedUtf8FileGivesUtf8Text) {
    qzreg::RegParseResult r =
        qzreg::ParseRegFile("\xEF\xBB\xBFREGEDIT4\r\n[HKEY_CURRENT_USER\\K\xE9y]\r\n\"n\"=\"\xFE\"\r\n");
    ASSERT_TRUE(r.ok) << r.error;
    // E9 followed by "y" is not valid UTF-8, so it is read as é and stored as C3 A9. In the value,
    // FE becomes þ, C3 BE.
    EXPECT_EQ(r.changes.front().key, "K\xC3\xA9y");
    EXPECT_EQ(textOf(r, "n"), "\xC3\xBE");
}

TEST(RegFile, MalformedFilesAreRefusedWhole) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "header"},
        {"[HKEY_CURRENT_USER\\x]\r\n", "header"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=\"1\"\r\n\"b\"=\"unterminated\r\n", "line 4"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=hex(1):zz\r\n", "line 3"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=dword:123456789\r\n", "line 3"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x\r\n", "line 2"},
        {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\" \"b\"\r\n", "line 3"},
    };
    for (const auto& c : cases) {
        qzreg::RegParseResult r = qzreg::ParseRegFile(c.first);
        EXPECT_FALSE(r.ok) << c.first;
        EXPECT_NE(r.error.find(c.second), std::string::npos) << r.error;
        EXPECT_TRUE(r.changes.empty());
    }
}

TEST(RegFile, WritesRegedit4Exactly) {
    // An entry is a key path and its name and text pairs. An empty name is the default value,
    // written as @.
    std::vector<qzreg::KeyEntry> keys = {
        {"Software\\Quazelle", {{"", "root"}, {"q\"uote", "C:\\dir \xE2\x82\xAC"}}},
        {"Software\\Quazelle\\Empty", {}},
        {"Software\\Quazelle\\Lines", {{"two", "a\nb"}}},
    };
    const qzreg::RegFormatResult written = qzreg::FormatRegFile(qzreg::RegEdit4, eRegRootMachine, keys);
    ASSERT_TRUE(written.ok) << written.error;
    // Quotes and backslashes are escaped in names and text, and the euro sign becomes byte 0x80. A
    // line break cannot stand inside a quoted string, so "a\nb" is written as hex(1) bytes with a
    // closing 00. A key without values still gets its line, and a blank line follows each key, the
    // last included.
    EXPECT_EQ(written.file,
              "REGEDIT4\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Quazelle]\r\n"
              "@=\"root\"\r\n"
              "\"q\\\"uote\"=\"C:\\\\dir \x80\"\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Quazelle\\Empty]\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Quazelle\\Lines]\r\n"
              "\"two\"=hex(1):61,0a,62,00\r\n"
              "\r\n");
}

// What a file could not give back is refused, naming the key; the rest of
// the keys do not matter.
TEST(RegFile, RefusesWhatWouldNotImportBack) {
    // The error is matched as a part of the message, so some rows give the full path and others
    // just the telling words.
    struct Case {
        qzreg::RegFormat format;
        qzreg::KeyEntry key;
        const char* error;
    };
    const Case cases[] = {
        {qzreg::RegEdit5,
         {"Software\\two\nlines", {}},
         "HKEY_CURRENT_USER\\Software\\two\\nlines: the key name holds a line break"},
        {qzreg::RegEdit5,
         {"K", {{"a\nb", "x"}}},
         "HKEY_CURRENT_USER\\K: value \"a\\nb\": the name holds a line break"},
        {qzreg::RegEdit5, {"K", {{std::string("a\0b", 3), "x"}}}, "value \"a\\x00b\": the name holds"},
        {qzreg::RegEdit4,
         {"K", {{"v", std::string("a\0b", 3)}}},
         "value \"v\": the text holds a zero character"},
        {qzreg::RegEdit5,
         {"%QZRoot%\\x", {}},
         "HKEY_CURRENT_USER\\%QZRoot%\\x: the key path would be read as a placeholder"},
        {qzreg::RegEdit4,
         {"K", {{"ja", "\xE6\x97\xA5"}}},
         "value \"ja\": characters code page 1252 cannot hold"},
        {qzreg::RegEdit4, {"K", {{"\xF0\x9F\x98\x80", "x"}}}, "code page 1252 cannot hold"},
        {qzreg::RegEdit4, {"\xE6\x97\xA5", {}}, "the key name has characters code page 1252 cannot hold"},
    };
    for (const Case& c : cases) {
        // A good key comes before the bad one, which shows that a single bad entry refuses the
        // whole export.
        const std::vector<qzreg::KeyEntry> keys = {{"Software", {{"fine", "text"}}}, c.key};
        const qzreg::RegFormatResult r = qzreg::FormatRegFile(c.format, eRegRootUser, keys);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        // Line breaks from a name must appear in the message as the two characters \n, so that it
        // stays on one line.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line";
        EXPECT_TRUE(r.file.empty());
    }
    // Names that differ as stored but read alike would import as one.
    const std::vector<std::vector<qzreg::KeyEntry>> alike = {
        {{"K\xC3\xA9", {}}, {"k\xE9", {}}},
        {{"K", {{"\xC3\xA9", "utf-8"}, {"\xC9", "code page 1252"}}}},
    };
    // Bytes that are not UTF-8 are read as code page 1252, and names match without regard to case.
    // C3 A9 and E9 are therefore both é, and C9 is É, so each pair would merge on import.
    for (const auto& keys : alike) {
        const qzreg::RegFormatResult r = qzreg::FormatRegFile(qzreg::RegEdit5, eRegRootUser, keys);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("reads like another"), std::string::npos) << r.error;
    }
    // Each key name of a path is read on its own: a code page 1252 child
    // keeps its UTF-8 parent as it is.
    const qzreg::RegFormatResult mixed =
        qzreg::FormatRegFile(qzreg::RegEdit4, eRegRootUser, {{"\xC3\xA9", {}}, {"\xC3\xA9\\\xE8", {}}});
    ASSERT_TRUE(mixed.ok) << mixed.error;
    // The parent C3 A9 is valid UTF-8 and is written as E9; the child E8 is not, and is taken as
    // è. Judging the path as a whole would let the child turn the parent into two characters.
    EXPECT_NE(mixed.file.find("[HKEY_CURRENT_USER\\\xE9\\\xE8]"), std::string::npos) << mixed.file;

    // The same characters where each format can hold them.
    EXPECT_TRUE(qzreg::FormatRegFile(qzreg::RegEdit5, eRegRootUser,
                                     {{"\xE6\x97\xA5", {{"\xF0\x9F\x98\x80", "\xE6\x97\xA5"}}}})
                    .ok);
    // The placeholder is refused at the start of a path but accepted further down, as here.
    EXPECT_TRUE(
        qzreg::FormatRegFile(qzreg::RegEdit4, eRegRootUser, {{"x\\%QZRoot%", {{"v", "a\nb\x81"}}}}).ok);
}

using RegFileHive = TempXdg;

void fillSample(enumRegRoot root, bool cp1252Only) {
    // The values aim at the writer's hard cases: quotes, a trailing backslash, a CR LF pair, a
    // default value, a key without values and a text of 300 characters. The order of the entries
    // also matters, since the tree test expects keys in the order they were created.
    std::vector<qzreg::Change> changes = {
        {qzreg::Change::SetValue, root, "Software\\Quazelle\\Shared\\fr", "name",
         "Fran\xC3\xA7"
         "ais"},
        {qzreg::Change::SetValue, root, "Software\\Quazelle\\Shared\\fr", "", "default \"quoted\""},
        {qzreg::Change::SetValue, root, "Software\\Quazelle\\Shared\\fr", "sign",
         "\xE2\x82\xAC \xE2\x84\xA2 C:\\x\\"},
        {qzreg::Change::SetValue, root, "Software\\Quazelle\\Shared\\de", "lines", "one\r\ntwo"},
        {qzreg::Change::CreateKey, root, "Software\\Quazelle\\Shared\\empty", "", ""},
        {qzreg::Change::SetValue, root, "Software\\Quazelle\\Shared\\de\\deeper", "n", std::string(300, 'w')},
    };
    // Japanese, Cyrillic and emoji are left out for REGEDIT4, which would refuse the export
    // because code page 1252 cannot hold them.
    if (!cp1252Only) {
        changes.push_back({qzreg::Change::SetValue, root, "Software\\Quazelle\\Shared\\ja", "\xE5\x90\x8D",
                           "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"});
        changes.push_back({qzreg::Change::SetValue, root, "Software\\Quazelle\\Shared\\\xD1\x80\xD1\x83",
                           "emoji", "\xF0\x9F\x98\x80"});
    }
    ASSERT_EQ(qzreg::Apply(changes), 0);
}

// Export from one root, import into the other, and compare the trees.
void roundTrip(qzreg::RegFormat format, bool cp1252Only) {
    fillSample(eRegRootUser, cp1252Only);
    std::vector<qzreg::KeyEntry> original;
    ASSERT_EQ(qzreg::ReadTree(eRegRootUser, "Software\\Quazelle", original), 0);
    const qzreg::RegFormatResult written = qzreg::FormatRegFile(format, eRegRootUser, original);
    ASSERT_TRUE(written.ok) << written.error;
    const std::string& file = written.file;
    if (format == qzreg::RegEdit5) {
        EXPECT_EQ(file.compare(0, 2, "\xFF\xFE"), 0);
    }

    qzreg::RegParseResult parsed = qzreg::ParseRegFile(file);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // A warning would mean that the parser had skipped something the writer produced.
    EXPECT_TRUE(parsed.warnings.empty());
    for (qzreg::Change& c : parsed.changes) {
        ASSERT_EQ(c.root, eRegRootUser);
        // Sends the import to the other root. Applied to the root it came from, it would find the
        // data already there and a lost value would go unnoticed.
        c.root = eRegRootMachine;
    }
    ASSERT_EQ(qzreg::Apply(parsed.changes), 0);

    std::vector<qzreg::KeyEntry> copy;
    ASSERT_EQ(qzreg::ReadTree(eRegRootMachine, "Software\\Quazelle", copy), 0);
    // The sizes must agree before the loop indexes both lists; the same holds for the values of
    // each key.
    ASSERT_EQ(copy.size(), original.size());
    for (size_t i = 0; i < copy.size(); ++i) {
        EXPECT_EQ(copy[i].path, original[i].path);
        ASSERT_EQ(copy[i].values.size(), original[i].values.size()) << copy[i].path;
        for (size_t j = 0; j < copy[i].values.size(); ++j) {
            EXPECT_EQ(copy[i].values[j].name, original[i].values[j].name);
            EXPECT_EQ(copy[i].values[j].text, original[i].values[j].text);
        }
    }
    // Exporting the copy gives the same file.
    EXPECT_EQ(qzreg::FormatRegFile(format, eRegRootUser, copy).file, file);
}

TEST_F(RegFileHive, Version5RoundTripKeepsEveryCharacter) { roundTrip(qzreg::RegEdit5, false); }

TEST_F(RegFileHive, Regedit4RoundTripKeepsCodePage1252Text) { roundTrip(qzreg::RegEdit4, true); }

TEST_F(RegFileHive, TreeListsParentsFirstInCreationOrder) {
    fillSample(eRegRootUser, false);
    std::vector<qzreg::KeyEntry> tree;
    // An empty path lists the whole root. The expected list has nothing beyond the sample and its
    // parents, so the hive must be empty when the test starts.
    ASSERT_EQ(qzreg::ReadTree(eRegRootUser, "", tree), 0);
    std::vector<std::string> paths;
    for (const qzreg::KeyEntry& k : tree) paths.push_back(k.path);
    // Parents such as "Software" appear although the sample never names them alone. A key's
    // children follow it directly, so de\deeper comes before empty although it was created after
    // it. Siblings keep creation order, not alphabetical order: fr stands before de.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "Software", "Software\\Quazelle", "Software\\Quazelle\\Shared",
                         "Software\\Quazelle\\Shared\\fr", "Software\\Quazelle\\Shared\\de",
                         "Software\\Quazelle\\Shared\\de\\deeper", "Software\\Quazelle\\Shared\\empty",
                         "Software\\Quazelle\\Shared\\ja", "Software\\Quazelle\\Shared\\\xD1\x80\xD1\x83"}));
    // A key that does not exist gives its own status instead of an empty tree with success.
    EXPECT_EQ(qzreg::ReadTree(eRegRootUser, "Software\\Nothing", tree), QZREG_NOT_FOUND);
}

}  // namespace
