// qzi18n's iconv-like options through the real binary: charset labels,
// UTF-16, byte-order marks, replacements (-c, --check, --report), many files
// (-d, --in-place, -j) and the command line around them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "support/icu.h"

namespace {

// Every byte from 0x80 to 0xFF, then ASCII: decodes differently in each
// code page, so a label that named the wrong one shows.
std::string highBytes() {
    std::string s;
    // An int counter, since an unsigned char could not reach 0x100 and the loop would never end.
    for (int b = 0x80; b < 0x100; ++b) s += char(b);
    // The ASCII tail is eight bytes, which makes 136 in all. The even length leaves no half code
    // unit when the text is read as UTF-16LE.
    return s + " <plain>";
}

// Works on its own copy of the label. The cast is needed because toupper is undefined for negative
// values, which a signed char above 0x7F would give.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// gtest builds a new fixture for each test, so the files a test makes through file() lie in a
// TempDir of its own.
class Options : public ::testing::Test {
  protected:
    TempDir dir;

    // Returns the full path, so a call can stand directly in an argument list.
    std::string file(const std::string& name, const std::string& bytes) {
        writeFile(dir.path(name), bytes);
        return dir.path(name);
    }
    // stdin to stdout; the exit code must be `code`.
    std::string run(std::vector<std::string> args, const std::string& input, int code = 0) {
        ToolResult r = runTool(args, input);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // need a void function. A wrong exit code is recorded and the output is still returned.
        // Tests that compare stderr call runTool themselves.
        EXPECT_EQ(r.exitCode, code) << r.err;
        return r.out;
    }
};

// The tool is compared with itself: a label passes when it gives the same bytes as the catalogue
// name, as source and as target. This shows which charset a label stands for, not that the
// charset's table is right.
TEST_F(Options, LabelsYieldTheirCatalogueCharset) {
    const struct {
        const char* label;
        const char* charset;  // as the catalogue names it
    } cases[] = {
        {"cp1252", "windows-1252"},
        {"x-cp1252", "windows-1252"},
        {"latin1", "ISO-8859-1"},
        {"l1", "ISO-8859-1"},
        {"iso_8859-1:1987", "ISO-8859-1"},
        {"sjis", "windows-932"},
        {"shift_jis", "windows-932"},
        {"cp932", "windows-932"},
        {"ms_kanji", "windows-932"},
        {"windows-31j", "windows-932"},
        {"gbk", "windows-936"},
        {"gb2312", "windows-936"},
        {"cp936", "windows-936"},
        {"big5", "windows-950"},
        {"cp950", "windows-950"},
        {"ks_c_5601-1987", "KS_C_5601_1987"},
        {"euc-kr", "KS_C_5601_1987"},
        {"cp949", "KS_C_5601_1987"},
        {"tis-620", "windows-874"},
        {"iso-8859-11", "windows-874"},
        {"cp874", "windows-874"},
        {"cp1250", "windows-1250"},
        {"cp1251", "windows-1251"},
        {"cp1253", "windows-1253"},
        {"latin5", "windows-1254"},
        {"iso-8859-9", "windows-1254"},
        {"cp1255", "windows-1255"},
        {"logical", "ISO-8859-8-I"},
        {"cp1256", "windows-1256"},
        {"cp1257", "windows-1257"},
        {"cp1258", "windows-1258"},
        {"utf8", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"ucs-2le", "UCS-2LE"},
        {"utf-16le", "UCS-2LE"},
        {"unicode", "UCS-2LE"},
    };
    const std::string text = highBytes();
    for (const auto& c : cases) {
        // Where the bytes are invalid in a charset this holds U+FFFD, so it cannot always be
        // encoded back to the input. That is why the target check below encodes it under both
        // names and compares the two results.
        std::string expected = run({"convert", "-f", c.charset, "-t", "UTF-8"}, text);
        // Labels must match in any case: "cp1252" is tried as it stands and as "CP1252".
        for (const std::string& typed : {std::string(c.label), upper(c.label)}) {
            EXPECT_EQ(run({"convert", "-f", typed, "-t", "UTF-8"}, text), expected) << typed;
            // And as the target: the same bytes come back.
            EXPECT_EQ(run({"convert", "-f", "UTF-8", "-t", typed, "--strict"}, expected),
                      run({"convert", "-f", "UTF-8", "-t", c.charset, "--strict"}, expected))
                << typed;
        }
    }
}

// Every word `-l` lists is a charset the converter takes, in both roles.
TEST_F(Options, ListedNamesAreAccepted) {
    ToolResult list = runTool({"-l"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Splits at any white space, so a heading or a remark added to the listing would be tried as a
    // charset name and fail here.
    std::istringstream words(list.out);
    std::size_t count = 0;
    for (std::string word; words >> word; ++count) {
        // The input is empty: nothing is converted, and what the exit code shows is whether the
        // name was accepted for both options.
        ToolResult r = runTool({"-f", word, "-t", word}, "");
        EXPECT_EQ(r.exitCode, 0) << word << ": " << r.err;
    }
    // Without a lower bound, an empty listing would skip the loop and pass.
    EXPECT_GT(count, 100u);
    EXPECT_NE(list.out.find("windows-1252 1252 cp1252"), std::string::npos) << list.out;
}

// With no command word in front, the options alone must run a conversion. The short options, the
// long iconv spellings with "=", and -c placed before the charsets are each tried once.
TEST_F(Options, IconvFormIsConvert) {
    std::string in = file("in", "caf\xE9");
    EXPECT_EQ(run({"-f", "CP1252", "-t", "UTF-8", in}, ""), "caf\xC3\xA9");
    EXPECT_EQ(run({"--from-code=WINDOWS-1252", "--to-code=utf8", in}, ""), "caf\xC3\xA9");
    EXPECT_EQ(run({"-c", "-f", "UTF-8", "-t", "ASCII"}, "caf\xC3\xA9!"), "caf!");
}

// ICU's UTF-16 converters are the oracle, over the BMP (no surrogates) and
// supplementary characters, at chunk sizes that cut pairs and units.
TEST_F(Options, Utf16AgainstIcuWithPairsAcrossChunks) {
    // Steps of 7 from 0x20 give a sample of about 18 KB, less than one chunk of 65536. The steps
    // land on U+FEFF too (0x20 + 7 * 9321), so a mark character in the middle of a text has to
    // pass through as text.
    std::u16string units;
    for (char32_t cp = 0x20; cp < 0x10000; cp += 7)
        if (cp < 0xD800 || cp > 0xDFFF) units += char16_t(cp);
    for (char32_t cp : {0x10000u, 0x1F600u, 0x2A6D6u, 0x10FFFFu}) {
        // The surrogate pair of a supplementary character. For U+1F600 the offset is 0xF600: its
        // upper bits, 0x3D, give 0xD83D, and its low ten bits, 0x200, give 0xDE00.
        units += char16_t(0xD800 + ((cp - 0x10000) >> 10));
        units += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    // Takes the units' memory as UTF-16LE bytes, which holds on a little-endian host. The explicit
    // length is needed because the text is full of NUL bytes.
    const std::string unitsLe(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    // ICU's UTF-16LE and UTF-16BE converters write no byte-order mark, so the cases below put one
    // in front where they need it.
    auto icu = [&](const char* name) { return qztest::IcuConvert(unitsLe, "UTF-16LE", name); };
    const std::string utf8 = icu("UTF-8"), le = icu("UTF-16LE"), be = icu("UTF-16BE");
    const std::string markLe = "\xFF\xFE", markBe = "\xFE\xFF";
    // Plain UTF-16 differs by role. As a target it writes the little-endian mark and then
    // little-endian units; as a source the mark chooses the byte order and does not appear in the
    // output.
    const struct {
        const char *from, *to;
        std::string in, out;
    } cases[] = {
        {"UTF-8", "UTF-16LE", utf8, le},        {"UTF-8", "UTF-16BE", utf8, be},
        {"UTF-8", "UTF-16", utf8, markLe + le}, {"UTF-16LE", "UTF-8", le, utf8},
        {"UTF-16BE", "UTF-8", be, utf8},        {"UTF-16", "UTF-8", markBe + be, utf8},
        {"UTF-16", "UTF-8", markLe + le, utf8}, {"UTF-16", "UTF-8", le, utf8},  // no mark: little-endian
        {"UTF-16BE", "UTF-16LE", be, le},
    };
    // One byte at a time cuts every code unit in half. Chunks of 3 end at odd and even offsets in
    // turn, so cuts fall inside units as well as between them.
    for (const auto& c : cases)
        for (const char* chunk : {"65536", "1", "3"}) {
            std::string out = run({"convert", "-f", c.from, "-t", c.to, "--chunk-size", chunk}, c.in);
            // A plain comparison, so that a failure prints the case and not two texts of many
            // kilobytes.
            EXPECT_TRUE(out == c.out) << c.from << " -> " << c.to << " in chunks of " << chunk;
        }
}

// Covers both options and the default at two chunk sizes. With chunks of one byte the three bytes
// of a UTF-8 mark arrive separately, so the tool has to hold back the start of a text until it
// knows whether it is a mark.
TEST_F(Options, ByteOrderMarks) {
    const std::string utf8Mark = "\xEF\xBB\xBF";
    // Inputs with NUL bytes carry an explicit length, as they would otherwise end at the first
    // NUL. Some literals are split after \xFE because a following "a" would be read as another hex
    // digit of the escape.
    const struct {
        std::vector<std::string> args;
        std::string in, out;
    } cases[] = {
        {{"-f", "UTF-16LE", "-t", "UTF-8"},
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         utf8Mark + "a"},  // a mark is text by default
        {{"-f", "UTF-16LE", "-t", "UTF-8", "--remove-bom"},
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         "a"},
        {{"-f", "UTF-16BE", "-t", "UTF-8", "--remove-bom"}, std::string("\xFE\xFF\0a", 4), "a"},
        {{"-f", "UTF-8", "-t", "windows-1252", "--remove-bom"}, utf8Mark + "caf\xC3\xA9", "caf\xE9"},
        {{"-f", "UTF-8", "-t", "windows-1252", "--remove-bom"}, "\xEF\xBB", "?"},  // not a whole mark
        {{"-f", "UTF-8", "-t", "UTF-8", "--remove-bom"},
         "a" + utf8Mark,
         "a" + utf8Mark},  // only at the start
        {{"-f", "windows-1252", "-t", "UTF-8", "--add-bom"}, "caf\xE9", utf8Mark + "caf\xC3\xA9"},
        {{"-f", "UTF-8", "-t", "UTF-8", "--add-bom"}, utf8Mark + "x", utf8Mark + "x"},  // never two
        {{"-f", "UTF-8", "-t", "UTF-16BE", "--add-bom"}, "x", std::string("\xFE\xFF\0x", 4)},
        {{"-f", "UTF-8", "-t", "UTF-16LE", "--add-bom"}, "", "\xFF\xFE"},
    };
    for (const auto& c : cases)
        for (const char* chunk : {"65536", "1"}) {
            std::vector<std::string> args = {"convert", "--chunk-size", chunk};
            args.insert(args.end(), c.args.begin(), c.args.end());
            // The failure text takes the charsets from args[1] and args[3], so each case has to
            // begin with -f and -t in that order.
            EXPECT_EQ(run(args, c.in), c.out) << c.args[1] << " -> " << c.args[3] << " " << c.args.back();
        }
    // Offsets count the mark that was left out.
    for (const char* to : {"cp1252", "US-ASCII"}) {
        // The mark fills bytes 0 to 2 and "a" is byte 3, so the invalid 0xFF is at byte 4 of the
        // input, though it comes second in the text that is converted.
        ToolResult r =
            runTool({"convert", "-f", "UTF-8", "-t", to, "--remove-bom", "--report"}, utf8Mark + "a\xFF");
        EXPECT_EQ(r.err, "standard input: 1 replacement, the first at byte 4\n") << to;
    }
    // The mark belongs to each file, which is a text of its own.
    EXPECT_EQ(run({"convert", "-f", "UTF-8", "-t", "UTF-8", "--remove-bom", file("a", utf8Mark + "a"),
                   file("b", utf8Mark + "b")},
                  ""),
              "ab");
}

// One table drives four runs of each input: plain, with -c, with --report and with --check. They
// have to agree on which characters cannot be converted and where the first one starts.
TEST_F(Options, ReplacementsDroppedCheckedAndReported) {
    const struct {
        const char *from, *to;
        std::string in;
        std::string replaced, dropped;
        const char* report;  // after "standard input: "
    } cases[] = {
        {"UTF-8", "cp1252",
         "a\xFF\xC3"
         "b",
         "a??b", "ab", "2 replacements, the first at byte 1"},
        {"UTF-8", "cp1252", "caf\xC3\xA9", "caf\xE9", "caf\xE9", "no replacements"},
        {"UTF-8", "ASCII", "x\xE2\x82\xAC y\xC3\xA9", "x? y?", "x y", "2 replacements, the first at byte 1"},
        {"ASCII", "UTF-8", "ab\x80", "ab\xEF\xBF\xBD", "ab", "1 replacement, the first at byte 2"},
        {"sjis", "UTF-8",
         "\x93\xFA"
         "A\x81<",
         "\xE6\x97\xA5"
         "A\xEF\xBF\xBD<",
         "\xE6\x97\xA5"
         "A<",
         "1 replacement, the first at byte 3"},
        {"UTF-16LE", "UTF-8", std::string("a\0\x3D\xD8z\0", 6), "a\xEF\xBF\xBDz", "az",
         "1 replacement, the first at byte 2"},
        {"UTF-16LE", "cp1252", std::string("a\0\xE5\x65", 4), "a?", "a",
         "1 replacement, the first at byte 2"},
        {"UTF-16BE", "UTF-8", std::string("\0a\0", 3), "a\xEF\xBF\xBD", "a",
         "1 replacement, the first at byte 2"},
        {"UTF-16", "UTF-8", std::string("\xFE\xFF\xD8\x3D\xDE\x00\0a\xDC\x00", 10),
         "\xF0\x9F\x98\x80"
         "a\xEF\xBF\xBD",
         "\xF0\x9F\x98\x80"
         "a",
         "1 replacement, the first at byte 8"},
        {"UTF-16LE", "cp1252", std::string("a\0b\0\xE5\x65", 6), "ab?", "ab",
         "1 replacement, the first at byte 4"},
        // Replaced once, not again by the encoder that cannot write U+FFFD.
        {"UTF-16LE", "cp1252",
         std::string("\x3D\xD8"
                     "b\0",
                     4),
         "?b", "b", "1 replacement, the first at byte 0"},
        {"UTF-8", "US-ASCII", "\xFFx\xEF\xBF\xBD", "?x?", "x", "2 replacements, the first at byte 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(run({"convert", "-f", c.from, "-t", c.to}, c.in), c.replaced);
        EXPECT_EQ(run({"convert", "-f", c.from, "-t", c.to, "-c"}, c.in), c.dropped);
        for (const char* chunk : {"65536", "1", "3"}) {
            // Reporting must leave the converted output unchanged, and the count and offset must
            // not depend on how the input was cut into chunks.
            ToolResult r =
                runTool({"convert", "-f", c.from, "-t", c.to, "--report", "--chunk-size", chunk}, c.in);
            EXPECT_EQ(r.out, c.replaced) << chunk;
            EXPECT_EQ(r.err, std::string("standard input: ") + c.report + "\n") << chunk;
        }
        ToolResult checked = runTool({"convert", "-f", c.from, "-t", c.to, "--check"}, c.in);
        // A replacement shows in one text and is missing from the other, so the two are equal just
        // when the input converts without any.
        const bool clean = c.replaced == c.dropped;
        EXPECT_EQ(checked.exitCode, clean ? 0 : 1) << checked.err;
        if (!clean) {
            // Cuts "byte 1" out of "2 replacements, the first at byte 1". This has to stay inside
            // the branch: "no replacements" contains no "byte", and substr would throw on npos.
            std::string at = std::string(c.report).substr(std::string(c.report).find("byte"));
            EXPECT_NE(checked.err.find("cannot convert the character at " + at), std::string::npos)
                << checked.err;
            EXPECT_EQ(checked.err.find('\n'), checked.err.size() - 1);
            // On standard output, what came before the character.
            EXPECT_EQ(c.replaced.compare(0, checked.out.size(), checked.out), 0) << checked.out;
        }
    }
}

// Far into a long UTF-16 text, in pieces of any size: the offset is the
// input's, past characters of one, two and four UTF-8 bytes.
TEST_F(Options, FirstReplacementFarIntoUtf16) {
    std::string text;
    // Ten bytes a round: "x", U+00E9, the pair for U+1F600 and U+65E5. The 40000 rounds put the
    // bad unit at byte 400000, several default chunks in. As 65536 leaves 6 when divided by 10, a
    // boundary there falls between the halves of a pair.
    for (int i = 0; i < 40000; ++i) text += std::string("x\0\xE9\0\x3D\xD8\x00\xDE\xE5\x65", 10);
    const std::size_t at = text.size();
    // A low surrogate with no high one before it, followed by an ordinary character.
    text += std::string("\x00\xDCz\0", 4);
    for (const char* chunk : {"65536", "1000", "7"}) {
        ToolResult r = runTool({"-f", "UTF-16LE", "-t", "UTF-8", "--report", "--chunk-size", chunk}, text);
        EXPECT_EQ(r.err, "standard input: 1 replacement, the first at byte " + std::to_string(at) + "\n")
            << chunk;
    }
}

// The bad character is the Hebrew letter U+05E9, which cp1253 lacks and cp1255 has as 0xF9. The
// same file can therefore serve for the failing runs and for the one that succeeds.
TEST_F(Options, CheckFailureLeavesNoOutputFile) {
    std::string good = file("good", "fine"), bad = file("bad", "ok\n\xD7\xA9"), out = dir.path("out");
    for (const char* chunk : {"1", "65536"}) {
        // The good file comes first, so there is converted text before the failure. The offset in
        // the message is 3, counted within the bad file without the four bytes of the good one.
        ToolResult r = runTool({"convert", "-f", "UTF-8", "-t", "cp1253", "--check", "--chunk-size", chunk,
                                good, bad, "-o", out});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(
            r.err,
            "qzi18n: " + bad +
                ": cannot convert the character at byte 3 (invalid input, or not in the target charset)\n");
        EXPECT_FALSE(fileExists(out));
    }
    // With a file already at the output path, a failed check must leave its contents alone, and a
    // later run that succeeds must replace them.
    writeFile(out, "old");
    EXPECT_EQ(runTool({"-f", "UTF-8", "-t", "cp1253", "--check", bad, "-o", out}).exitCode, 1);
    EXPECT_EQ(readFile(out), "old");
    EXPECT_EQ(runTool({"-f", "UTF-8", "-t", "cp1255", "--check", bad, "-o", out}).exitCode, 0);
    EXPECT_EQ(readFile(out), "ok\n\xF9");
}

// Lowers the limit of open files of this process (and so of the tool it
// starts) for its lifetime.
class OpenFileLimit {
  public:
    explicit OpenFileLimit(rlim_t most) {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        // Lowers just the soft limit. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        lowered.rlim_cur = most;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }

  private:
    // The limits as they were found, put back by the destructor even when a failed ASSERT leaves
    // the test early.
    rlimit saved;
};

TEST_F(Options, ManyFilesUnderALowOpenFileLimit) {
    TempDir outDir;
    std::vector<std::string> inputs;
    std::string all;
    // 100 inputs against a limit of 64 descriptors: a tool that opened all its inputs at once
    // would fail.
    for (int i = 0; i < 100; ++i) {
        std::string text = "file " + std::to_string(i) + " caf\xE9\n";
        inputs.push_back(file("in" + std::to_string(i) + ".txt", text));
        all += "file " + std::to_string(i) + " caf\xC3\xA9\n";
    }
    OpenFileLimit limit(64);
    // Into one output: one input open at a time.
    std::vector<std::string> args = {"-f", "cp1252", "-t", "UTF-8"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ToolResult one = runTool(args);
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, all);
    // Into a directory, on several cores; then in place.
    for (const char* jobs : {"1", "8"}) {
        // The second round writes to the same names as the first, so the directory still holds 100
        // files after it.
        std::vector<std::string> each = {"convert", "-f", "cp1252",        "-t", "UTF-8", "-j",
                                         jobs,      "-d", outDir.path(".")};
        each.insert(each.end(), inputs.begin(), inputs.end());
        ToolResult r = runTool(each);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(outDir.entries().size(), 100u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(readFile(outDir.path("in" + std::to_string(i) + ".txt")),
                      "file " + std::to_string(i) + " caf\xC3\xA9\n");
    }
    std::vector<std::string> inPlace = {"convert", "-f", "cp1252", "-t", "UTF-16LE", "--in-place"};
    // Three files are enough here. They are rewritten under their own names, so the directory's
    // count must stay at 100.
    inPlace.insert(inPlace.end(), inputs.begin(), inputs.begin() + 3);
    ToolResult r = runTool(inPlace);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Twelve characters at two bytes each make 24, with no mark in front. The literal is split
    // before "2" because "\02" would be read as a single octal escape.
    EXPECT_EQ(readFile(inputs[2]), std::string("f\0i\0l\0e\0 \0"
                                               "2\0 \0c\0a\0f\0\xE9\0\n\0",
                                               24));
    EXPECT_EQ(dir.entries().size(), 100u);  // no temporary file left
}

TEST_F(Options, ManyFilesWithAFailure) {
    TempDir outDir;
    std::string a = file("a", "fine"), b = file("b", "\xD7\xA9"), c = file("c", "also fine");
    // One job makes the order certain: a is finished, b fails, and c is still waiting. With more
    // jobs c could already be running when b fails.
    ToolResult r = runTool({"-f", "UTF-8", "-t", "cp1253", "--check", "-j", "1", "-v", "--report", "-d",
                            outDir.path("."), a, b, c});
    EXPECT_EQ(r.exitCode, 1);
    // The finished file has its -v line and its report; the failed one has just the error. The
    // "./" comes from the directory being passed as outDir.path(".").
    EXPECT_EQ(r.err,
              a + " -> " + outDir.path("./a") + "\n" + a + ": no replacements\nqzi18n: " + b +
                  ": cannot convert the character at byte 0 (invalid input, or not in the target charset)\n");
    EXPECT_EQ(outDir.entries(), std::vector<std::string>{"a"});  // c is not started after the failure
}

// A terminal on stderr gets a progress line, erased at the end; a pipe none.
TEST_F(Options, ProgressOnATerminalOnly) {
    std::string in = file("in", std::string(300000, 'x')), out = dir.path("out");
    // Here stderr is not a terminal, so even an explicit --progress must print nothing.
    EXPECT_EQ(runTool({"-f", "UTF-8", "-t", "UTF-16LE", "--progress", in, "-o", out}).err, "");
    int master = -1;
    // The child gets a new pseudo-terminal as its stdin, stdout and stderr; the parent reads what
    // appears on it through master.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        // Only stdin is taken off the terminal, so stderr still is one when the tool starts.
        dup2(null, 0);
        // Chunks of 1000 bytes split the 300000-byte input into many steps, which gives progress
        // something to show.
        execl(QZI18N_PATH, "qzi18n", "-f", "UTF-8", "-t", "UTF-16LE", "--progress", "--chunk-size", "1000",
              in.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied buffers.
        _exit(127);
    }
    std::string screen;
    char buffer[4096];
    // Drain the terminal before waitpid, or a child blocked on a full terminal buffer would never
    // exit. On Linux the read fails with EIO once the child's side is closed, so the loop ends on
    // an error as well as on 0.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, std::size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(screen.find("%"), std::string::npos) << screen;
    EXPECT_NE(screen.find("/300000 bytes"), std::string::npos) << screen;
    // The last four characters are a carriage return and the terminal sequence that erases to the
    // end of the line.
    EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K");
    EXPECT_EQ(readFile(out).size(), 600000u);
}

// Wrong command lines must end with exit code 2 and a one-line message, and leave the input
// untouched.
TEST_F(Options, UsageErrors) {
    std::string in = file("in", "x");
    // The two-inputs case names one file by two spellings, "in" and "./in", which lead to the same
    // output name. A near miss such as "conver" gets a suggestion, while "xyzzy" resembles no
    // command and its message goes straight on to "(see".
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-f", "UTF-8", "-t", "cp1252", "--add-bom", in}, "cp1252 has no byte-order mark"},
        {{"-f", "UTF-8", "-t", "UTF-8", "--add-bom", "--remove-bom", in}, "excludes"},
        {{"-f", "UTF-8", "-t", "UTF-8", "-c", "--check", in}, "excludes"},
        {{"-f", "UTF-8", "-t", "UTF-8", "-d", dir.path("."), "-"}, "standard input cannot be converted"},
        {{"-f", "UTF-8", "-t", "UTF-8", "-d", dir.path("."), in, dir.path("./in")},
         "two inputs would be written"},
        {{"-f", "UTF-8", "-t", "UTF-8", "-d", dir.path("missing"), in}, "missing"},
        {{"-f", "UTF-8", "-t", "UTF-8", "--in-place", "-o", dir.path("o"), in}, "excludes"},
        {{"-f", "UTF-8", "-t", "UTF-8", "--in-place", "-j", "0", in}, "jobs"},
        {{"conver", "-f", "UTF-8"}, "unknown command \"conver\"; did you mean \"convert\"?"},
        {{"charset"}, "did you mean \"charsets\"?"},
        {{"xyzzy"}, "unknown command \"xyzzy\" (see"},
    };
    for (const auto& c : cases) {
        ToolResult r = runTool(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // On an empty stderr both sides would be npos and compare equal, so it is the message
        // check above that rules this out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    // Checked after all the cases, two of which asked for --in-place on this very file.
    EXPECT_EQ(readFile(in), "x");
    ToolResult v = runTool({"-V"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out.rfind("qzi18n ", 0), 0u);
}

}  // namespace
