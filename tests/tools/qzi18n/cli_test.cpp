// qzi18n as a user runs it: real binary, real files, ICU and Windows' records
// as the oracles.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/codepages.h"
#include "records.h"
#include "run_tool.h"

namespace {

struct IcuConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using IcuConverter = std::unique_ptr<UConverter, IcuConverterCloser>;

IcuConverter openIcu(const char* name) {
    UErrorCode e = U_ZERO_ERROR;
    IcuConverter c(ucnv_open(name, &e));
    if (U_FAILURE(e)) ADD_FAILURE() << "ICU has no converter " << name;
    return c;
}

std::string utf8Of(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | cp >> 6);
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | cp >> 12);
        s += char(0x80 | (cp >> 6 & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | cp >> 18);
        s += char(0x80 | (cp >> 12 & 0x3F));
        s += char(0x80 | (cp >> 6 & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string ucs2leOf(char32_t cp) {
    std::string s;
    auto unit = [&s](unsigned u) {
        s += char(u & 0xFF);
        s += char(u >> 8);
    };
    if (cp < 0x10000) {
        unit(cp);
    } else {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return s;
}

// The bytes ICU gives for one code point, with or without fallbacks.
std::string icuEncode(UConverter* c, char32_t cp, bool fallback = false) {
    UChar u[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(u, n, cp);
    char bytes[8];
    UErrorCode e = U_ZERO_ERROR;
    ucnv_setFallback(c, fallback);
    int32_t len = ucnv_fromUChars(c, bytes, sizeof bytes, u, n, &e);
    return U_SUCCESS(e) ? std::string(bytes, len) : std::string();
}

// Windows' mappings of a charset: the committed records its tables are built from.
qzcp::Records windowsRecordsOf(const std::string& charset) {
    const std::string data = I18N_SOURCE_DIR "/data/";
    for (const qzcp::CodePageInfo& cp : qzcp::kCodePages) {
        if (charset == cp.webName && cp.webTables) return qzcp::readRecordsFile(data + "web/" + cp.webTables);
        if (charset == cp.name || charset == cp.webName)
            return qzcp::readRecordsFile(data + "windows/bestfit" + std::to_string(cp.number) + ".txt");
    }
    ADD_FAILURE() << "no records of " << charset;
    return {};
}

// A whole text of a charset: ASCII (NUL included), then every BMP character
// with a round-trip mapping in ICU and in Windows, in the charset and in
// UTF-8.
struct Repertoire {
    std::string bytes, utf8;
};

Repertoire repertoireOf(const char* icuName, const qzcp::Records& windows) {
    Repertoire r;
    for (int b = 0; b < 0x80; ++b) r.bytes += char(b);
    r.utf8 = r.bytes;
    IcuConverter c = openIcu(icuName);
    if (!c) return r;
    UErrorCode e = U_ZERO_ERROR;
    USet* set = uset_openEmpty();
    ucnv_getUnicodeSet(c.get(), set, UCNV_ROUNDTRIP_SET, &e);
    for (int32_t i = 0; i < uset_size(set); ++i) {
        UChar32 cp = uset_charAt(set, i);
        if (cp < 0x80 || cp > 0xFFFF || !windows.roundTrips(static_cast<unsigned short>(cp))) continue;
        std::string bytes = icuEncode(c.get(), cp);
        // Bytes below 0x80 are ASCII in every code page of the library.
        if (bytes.empty() || (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80)) continue;
        r.bytes += bytes;
        r.utf8 += utf8Of(cp);
    }
    uset_close(set);
    return r;
}

class Cli : public ::testing::Test {
  protected:
    TempDir dir;

    std::string file(const std::string& name, const std::string& bytes) {
        writeFile(dir.path(name), bytes);
        return dir.path(name);
    }
    // Converts `bytes` from `from` to `to` through files; extra options first.
    std::string convertFile(const std::string& from, const std::string& to, const std::string& bytes,
                            std::vector<std::string> options = {}) {
        std::string in = file("in", bytes), out = dir.path("out");
        std::vector<std::string> args = {"convert", "-f", from, "-t", to, in, "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        ToolResult r = runTool(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string result = readFile(out);
        unlink(out.c_str());
        return result;
    }
    std::string convertStdin(const std::vector<std::string>& args, const std::string& input) {
        std::vector<std::string> all = {"convert"};
        all.insert(all.end(), args.begin(), args.end());
        ToolResult r = runTool(all, input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

// ----- every charset's repertoire, there and back -----

struct CharsetCase {
    const char* name;     // as the catalogue spells it
    const char* typed;    // as a user may type it
    const char* icuName;  // ICU's converter for the same table
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class CharsetRoundTrip : public Cli, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(CharsetRoundTrip, FullRepertoireThroughFilesAtAnyChunking) {
    const CharsetCase& c = GetParam();
    Repertoire r = repertoireOf(c.icuName, windowsRecordsOf(c.name));
    ASSERT_GT(r.utf8.size(), 200u);
    for (const char* chunk : {"65536", "1", "7"}) {
        SCOPED_TRACE(std::string("chunk size ") + chunk);
        EXPECT_EQ(convertFile(c.name, "UTF-8", r.bytes, {"--chunk-size", chunk}), r.utf8);
        EXPECT_EQ(convertFile("utf-8", c.typed, r.utf8, {"--strict", "--chunk-size", chunk}), r.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(AllCharsets, CharsetRoundTrip,
                         ::testing::Values(CharsetCase{"windows-874", "WINDOWS-874", "windows-874-2000"},
                                           CharsetCase{"windows-932", "Windows-932", "ibm-943_P15A-2003"},
                                           CharsetCase{"Shift-JIS", "shift-jis", "ibm-943_P15A-2003"},
                                           CharsetCase{"windows-936", "936", "windows-936-2000"},
                                           CharsetCase{"KS_C_5601_1987", "ks_c_5601_1987",
                                                       "windows-949-2000"},
                                           CharsetCase{"windows-950", "950", "windows-950-2000"},
                                           CharsetCase{"windows-1250", "1250", "ibm-5346"},
                                           CharsetCase{"windows-1251", "WINDOWS-1251", "ibm-5347"},
                                           CharsetCase{"windows-1252", "1252", "ibm-5348"},
                                           CharsetCase{"windows-1253", "windows-1253", "ibm-5349"},
                                           CharsetCase{"windows-1254", "windows-1254", "ibm-5350"},
                                           CharsetCase{"windows-1255", "windows-1255", "ibm-9447"},
                                           CharsetCase{"windows-1256", "windows-1256", "ibm-9448"},
                                           CharsetCase{"windows-1257", "windows-1257", "ibm-9449"},
                                           CharsetCase{"windows-1258", "windows-1258", "ibm-5354"},
                                           CharsetCase{"ISO-8859-1", "iso-8859-1", "ISO-8859-1"},
                                           CharsetCase{"ISO-8859-8-I", "iso-8859-8-i", "ISO-8859-8"}),
                         [](const ::testing::TestParamInfo<CharsetCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(Cli, Ucs2LeRoundTripOfTheWholeBmpAndSurrogatePairs) {
    std::string ucs2, utf8;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        ucs2 += ucs2leOf(cp);
        utf8 += utf8Of(cp);
    }
    for (char32_t cp : {0x10000u, 0x1F600u, 0x10FFFFu}) {
        ucs2 += ucs2leOf(cp);
        utf8 += utf8Of(cp);
    }
    ASSERT_GT(ucs2.size(), 65536u);  // more than one default chunk
    for (const char* chunk : {"65536", "1", "3"}) {
        SCOPED_TRACE(std::string("chunk size ") + chunk);
        EXPECT_EQ(convertFile("UCS-2LE", "UTF-8", ucs2, {"--chunk-size", chunk}), utf8);
        EXPECT_EQ(convertFile("UTF-8", "ucs-2le", utf8, {"--chunk-size", chunk}), ucs2);
    }
}

TEST_F(Cli, Ucs2LeBrokenEndsAreReplaced) {
    // Half a code unit, and a high surrogate with nothing after it.
    EXPECT_EQ(convertStdin({"-f", "UCS-2LE", "-t", "UTF-8"}, std::string("A\0B", 3)), "A\xEF\xBF\xBD");
    EXPECT_EQ(convertStdin({"-f", "UCS-2LE", "-t", "UTF-8"}, std::string("A\0\x3D\xD8", 4)), "A\xEF\xBF\xBD");
    // A pair split over chunks of one byte is still one character.
    EXPECT_EQ(convertStdin({"-f", "UCS-2LE", "-t", "UTF-8", "--chunk-size", "1"}, ucs2leOf(0x1F600)),
              utf8Of(0x1F600));
}

// ----- large files: characters cut by the chunk boundaries -----

TEST_F(Cli, LargeFileWithCharactersAcrossEveryChunkBoundary) {
    // 65535 bytes of ASCII put every later boundary at multiple of 65536 in
    // the middle of a two-byte (Shift-JIS) or three-byte (UTF-8) character.
    IcuConverter sjis = openIcu("ibm-943_P15A-2003");
    ASSERT_TRUE(sjis);
    const char32_t kana[] = {0x3042, 0x65E5, 0x672C, 0x30AB, 0x8A9E};
    std::string sjisText(65535, 'a'), utf8Text(65535, 'a');
    for (int i = 0; i < 120000; ++i) {
        sjisText += icuEncode(sjis.get(), kana[i % 5]);
        utf8Text += utf8Of(kana[i % 5]);
    }
    ASSERT_GT(sjisText.size(), 3 * 65536u);
    EXPECT_EQ(convertFile("Shift-JIS", "UTF-8", sjisText), utf8Text);
    EXPECT_EQ(convertFile("UTF-8", "windows-932", utf8Text), sjisText);
    EXPECT_EQ(convertFile("UTF-8", "UTF-8", utf8Text, {"--html"}), utf8Text);
}

// ----- modes -----

TEST_F(Cli, ModesMapOntoTheTransformModes) {
    struct Case {
        std::vector<std::string> args;
        std::string input, expected;
    } cases[] = {
        {{"-f", "UTF-8", "-t", "UTF-8", "--html"},
         "a<b>&\"'\r\nz\xC3\xA9",
         "a&lt;b&gt;&amp;&quot;&#39;<BR>z\xC3\xA9"},
        {{"-f", "UTF-8", "-t", "windows-1252", "--html"}, "\xCE\xA9<\xC3\xA9", "&#937;&lt;\xE9"},
        {{"-f", "UTF-8", "-t", "windows-1252", "--ncr"}, "\xE2\x82\xAC\xCE\xA9<", "\x80&#937;<"},
        {{"-f", "UTF-8", "-t", "windows-1252"}, "\xE4\xB8\x80", "?"},
        {{"-f", "UTF-8", "-t", "windows-1252"}, "\xCE\xA9", "O"},  // Windows' best fit
        {{"-f", "UTF-8", "-t", "windows-1252", "--strict"}, "\xCE\xA9", "?"},
        {{"-f", "windows-1252", "-t", "UTF-8", "--from-html"},
         "&eacute;&#8364;&lt;\xE9",
         "\xC3\xA9\xE2\x82\xAC<\xC3\xA9"},
        {{"-f", "UCS-2LE", "-t", "UTF-8", "--from-html"}, std::string("&\0#\0\x33\0\x39\0;\0", 10), "'"},
        {{"-f", "UTF-8", "-t", "UCS-2LE", "--html"}, "<", std::string("&\0l\0t\0;\0", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " -> " + c.args[3] + " " + (c.args.size() > 4 ? c.args[4] : ""));
        EXPECT_EQ(convertStdin(c.args, c.input), c.expected);
    }
}

TEST_F(Cli, BestFitMappingsUnlessStrict) {
    IcuConverter c = openIcu("ibm-5348");
    ASSERT_TRUE(c);
    const char32_t fullwidthA = 0xFF21;
    ASSERT_EQ(icuEncode(c.get(), fullwidthA, true), "A");  // ICU's fallback, the library's data source
    EXPECT_EQ(convertStdin({"-f", "UTF-8", "-t", "windows-1252"}, utf8Of(fullwidthA)), "A");
    EXPECT_EQ(convertStdin({"-f", "UTF-8", "-t", "windows-1252", "--strict"}, utf8Of(fullwidthA)), "?");
    EXPECT_EQ(convertStdin({"-f", "UTF-8", "-t", "windows-1252", "--ncr"}, utf8Of(fullwidthA)), "&#65313;");
}

TEST_F(Cli, EachFileIsATextOfItsOwn) {
    // The euro sign cut between two files is two broken sequences, not one
    // character; the output is the files' results in order.
    std::string a = file("a", "x\xE2\x82"), b = file("b", "\xACy");
    ToolResult r = runTool({"convert", "-f", "UTF-8", "-t", "UTF-8", a, "-", b}, "\xC3\xA9");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "x\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBDy");
}

TEST_F(Cli, OutputReplacesAnExistingFileKeepingItsMode) {
    std::string out = file("out", "old contents");
    chmod(out.c_str(), 0640);
    ToolResult r =
        runTool({"convert", "-f", "windows-1252", "-t", "UTF-8", file("in", "caf\xE9"), "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(out), "caf\xC3\xA9");
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.entries().size(), 2u);  // in and out, no temporary left
}

// A FIFO or a device is written in place, never replaced by a regular file.
TEST_F(Cli, OutputIntoAFifoOrADeviceWritesItInPlace) {
    std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The read end is open before the run, so opening the write end does not
    // wait, and the few bytes fit in the pipe: nothing here can block.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string in = file("in", "caf\xE9");
    ToolResult r = runTool({"convert", "-f", "windows-1252", "-t", "UTF-8", in, "-o", fifo});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string received;
    char buffer[256];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, std::size_t(n));
    close(reader);
    EXPECT_EQ(received, "caf\xC3\xA9");
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.entries().size(), 2u);  // in and fifo, no temporary left

    r = runTool({"convert", "-f", "windows-1252", "-t", "UTF-8", in, "-o", "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Through a symbolic link (relative, absolute, a chain, or dangling) the file
// the link leads to is replaced, keeping its mode, and the link stays a link.
TEST_F(Cli, OutputThroughASymlinkReplacesTheFileItLeadsTo) {
    std::string real = file("real", "old");
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink("real", dir.path("link").c_str()), 0);
    ASSERT_EQ(symlink("link", dir.path("chain").c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), dir.path("absolute").c_str()), 0);
    ASSERT_EQ(symlink("new", dir.path("dangling").c_str()), 0);
    struct Case {
        const char* link;
        const char* file;
    } cases[] = {{"link", "real"}, {"chain", "real"}, {"absolute", "real"}, {"dangling", "new"}};
    for (const Case& c : cases) {
        std::string text = std::string("through ") + c.link;
        ToolResult r =
            runTool({"convert", "-f", "UTF-8", "-t", "UTF-8", file("in", text), "-o", dir.path(c.link)});
        EXPECT_EQ(r.exitCode, 0) << c.link << ": " << r.err;
        EXPECT_EQ(readFile(dir.path(c.file)), text) << c.link;
        struct stat st;
        ASSERT_EQ(lstat(dir.path(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link;
    }
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::vector<std::string> names = dir.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"absolute", "chain", "dangling", "in", "link", "new", "real"}));
}

// ----- failures: one line on stderr, a distinct exit code, no partial output -----

struct FailureCase {
    const char* what;
    std::vector<std::string> args;  // "@in" is a readable input file, "@out" the output
    int exitCode;
    const char* message;  // part of the one-line message
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class CliFailure : public Cli, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, ReportsOneLineAndLeavesNoOutputFile) {
    const FailureCase& c = GetParam();
    std::string in = file("in", "hello"), out = dir.path("out");
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "@in" ? in : a == "@out" ? out : a);
    ToolResult r = runTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (!c.args.empty()) {  // one line; no command at all shows the help
        EXPECT_EQ(r.err.rfind("qzi18n: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(out));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in"});  // no temporary left either
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CliFailure,
    ::testing::Values(
        FailureCase{"unknown source charset",
                    {"convert", "-f", "klingon", "-t", "UTF-8", "@in", "-o", "@out"},
                    3,
                    "unknown charset \"klingon\""},
        FailureCase{"unknown target charset",
                    {"convert", "-f", "UTF-8", "-t", "windows-1259", "@in", "-o", "@out"},
                    3,
                    "unknown charset"},
        FailureCase{"unknown code page",
                    {"convert", "-f", "437", "-t", "UTF-8", "@in", "-o", "@out"},
                    3,
                    "unknown charset"},
        FailureCase{"missing input",
                    {"convert", "-f", "UTF-8", "-t", "UTF-8", "@in", "/nonexistent/x", "-o", "@out"},
                    4,
                    "/nonexistent/x"},
        FailureCase{
            "directory as input", {"convert", "-f", "UTF-8", "-t", "UTF-8", "/tmp", "-o", "@out"}, 4, "/tmp"},
        // Reading /proc/self/mem at offset 0 fails after the first file has
        // already been converted into the temporary output.
        FailureCase{"read error mid-stream",
                    {"convert", "-f", "UTF-8", "-t", "UTF-8", "@in", "/proc/self/mem", "-o", "@out"},
                    4,
                    "cannot read /proc/self/mem"},
        FailureCase{"directory as output",
                    {"convert", "-f", "UTF-8", "-t", "UTF-8", "@in", "-o", "/tmp"},
                    4,
                    "cannot write /tmp: Is a directory"},
        FailureCase{"output directory missing",
                    {"convert", "-f", "UTF-8", "-t", "UTF-8", "@in", "-o", "/nonexistent/out"},
                    4,
                    "/nonexistent/out"},
        FailureCase{"no source charset", {"convert", "-t", "UTF-8", "@in", "-o", "@out"}, 2, "--from"},
        FailureCase{"html and ncr",
                    {"convert", "-f", "UTF-8", "-t", "UTF-8", "--html", "--ncr", "@in", "-o", "@out"},
                    2,
                    "exclude"},
        FailureCase{"chunk size zero",
                    {"convert", "-f", "UTF-8", "-t", "UTF-8", "--chunk-size", "0", "@in", "-o", "@out"},
                    2,
                    "chunk-size"},
        FailureCase{"no command", {}, 2, "Usage"},
        FailureCase{"unknown command", {"frobnicate"}, 2, "frobnicate"},
        FailureCase{"unknown option",
                    {"convert", "--frobnicate", "-f", "UTF-8", "-t", "UTF-8", "@in", "-o", "@out"},
                    2,
                    "--frobnicate"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(Cli, FailedConversionKeepsTheOldOutput) {
    std::string out = file("out", "old");
    ToolResult r =
        runTool({"convert", "-f", "UTF-8", "-t", "UTF-8", file("in", "new"), "/proc/self/mem", "-o", out});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(readFile(out), "old");
    EXPECT_EQ(dir.entries().size(), 2u);
}

TEST_F(Cli, WriteErrorOnStandardOutput) {
    ToolResult r = runToolTo({"convert", "-f", "UTF-8", "-t", "UTF-8", file("in", "text")}, "/dev/full");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
}

// A file-size limit makes the write fail: reported like any write error,
// and the temporary file beside the target is gone.
TEST_F(Cli, FileSizeLimitIsAWriteErrorAndLeavesNoPartialFile) {
    const std::string in = file("in", std::string(64 * 1024, 'a')), out = dir.path("out");
    ToolLimits limits;
    limits.fileSize = 4096;
    ToolResult r = runToolLimited(
        {"convert", "-f", "UTF-8", "-t", "UTF-8", in, "-o", out}, limits, [] { return ""; }, "/dev/null");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("cannot write " + out + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in"});
}

// ----- memory: what the tool holds does not grow with the input -----

// Address space for the tool: far below what it would take to hold the
// inputs below (sanitizer builds skip, see QZ_SKIP_UNDER_SANITIZER).
constexpr rlim_t kToolAddressSpace = rlim_t(192) << 20;

// `count` pieces of `piece` between `head` and `tail`.
ToolFeed repeated(std::string head, std::string piece, size_t count, std::string tail) {
    auto step = std::make_shared<size_t>(0);
    return [=]() -> std::string {
        const size_t i = (*step)++;
        return i == 0 ? head : i <= count ? piece : i == count + 1 ? tail : std::string();
    };
}

// 128 MiB of digits after "&#": a reference that never ends is text, read
// in constant memory.
TEST_F(Cli, EndlessNumericReferenceTakesConstantMemory) {
    QZ_SKIP_UNDER_SANITIZER();
    const std::string out = dir.path("out");
    const std::string digits(1 << 20, '7');
    for (const char* opening : {"&#", "&#x"}) {
        ToolLimits limits;
        limits.addressSpace = kToolAddressSpace;
        ToolResult r = runToolLimited({"convert", "-f", "windows-1252", "-t", "UTF-8", "--from-html"}, limits,
                                      repeated(opening, digits, 128, ";&#65;"), out);
        ASSERT_EQ(r.exitCode, 0) << opening << ": " << r.err;
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(size_t(st.st_size), strlen(opening) + 128 * digits.size() + 2);
        std::string tail(4, '\0');
        const int fd = open(out.c_str(), O_RDONLY);
        ASSERT_EQ(pread(fd, &tail[0], tail.size(), st.st_size - 4), 4);
        close(fd);
        EXPECT_EQ(tail, "77;A");
    }
}

// A large read size is a limit, not an allocation.
TEST_F(Cli, LargeChunkSizeTakesMemoryOnlyForTheInput) {
    QZ_SKIP_UNDER_SANITIZER();
    ToolLimits limits;
    limits.addressSpace = kToolAddressSpace;
    const std::string out = dir.path("out");
    ToolResult r =
        runToolLimited({"convert", "-f", "windows-1252", "-t", "UTF-8", "--chunk-size", "1073741824"}, limits,
                       repeated("caf\xE9", "", 0, ""), out);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(out), "caf\xC3\xA9");
    // Larger inputs read with it still convert whole, in growing reads.
    const std::string text(3 << 20, 'z');
    EXPECT_EQ(convertFile("UTF-8", "UTF-8", text + "\xC3\xA9", {"--chunk-size", "1073741824"}),
              text + "\xC3\xA9");
}

// ----- the other commands -----

TEST_F(Cli, CharsetsListsEveryCodePageWithItsNames) {
    ToolResult r = runTool({"charsets"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* line :
         {"932 ", "windows-932", "Shift-JIS", "KS_C_5601_1987", "ISO-8859-8-I", "1258 ", "UTF-16BE"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    size_t lines = 0;
    for (char ch : r.out) lines += ch == '\n';
    EXPECT_EQ(lines, 1 + 14 + 5u);  // heading, code pages, UTF-8, UTF-16 in three forms, US-ASCII
}

TEST_F(Cli, UriEncodeAndDecode) {
    EXPECT_EQ(runTool({"uri", "encode", "a b&c=d/\xC3\xA9", "*"}).out, "a+b%26c%3Dd%2F%C3%A9\n%2A\n");
    EXPECT_EQ(runTool({"uri", "decode", "a+b%26c", "%%41", "abc%4"}).out, "a b&c\n?1\nabc?\n");
    // Standard input in chunks: escapes cut by the chunk boundary decode whole.
    std::string encoded(65535, 'x'), decoded(65535, 'x');
    for (int i = 0; i < 30000; ++i) {
        encoded += "%41%c3%a9+";
        decoded += "A\xC3\xA9 ";
    }
    EXPECT_EQ(runTool({"uri", "decode"}, encoded).out, decoded);
    EXPECT_EQ(runTool({"uri", "decode"}, "x%4").out, "x?");
    ToolResult r = runTool({"uri", "encode"}, decoded);
    EXPECT_EQ(r.out.size(), 65535 + 30000 * 8u);  // A%C3%A9+
    EXPECT_EQ(runTool({"uri", "decode"}, r.out).out, decoded);
}

TEST_F(Cli, CurrencySigns) {
    struct Case {
        const char* locale;
        int exitCode;
        const char* out;
    } cases[] = {{"de_CH", 0, "SFr.\n"},
                 {"de_DE", 0, "\xE2\x82\xAC\n"},
                 {"ja_JP", 0, "\xEF\xBF\xA5\n"},
                 {"de-DE", 1, ""},
                 {"DE_de", 1, ""}};
    for (const Case& c : cases) {
        ToolResult r = runTool({"currency", c.locale});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.locale;
        EXPECT_EQ(r.out, c.out) << c.locale;
    }
}

TEST_F(Cli, HelpAndVersion) {
    ToolResult v = runTool({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out.rfind("qzi18n ", 0), 0u) << v.out;
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{"--help"},
                                                                               {"convert", "--help"},
                                                                               {"charsets", "--help"},
                                                                               {"uri", "--help"},
                                                                               {"uri", "encode", "--help"},
                                                                               {"currency", "--help"}}) {
        ToolResult r = runTool(args);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << args[0] << r.out;
    }
}

}  // namespace
