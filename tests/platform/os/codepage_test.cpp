/*
 * Checks decoding from code pages to UTF-16 and encoding back, with input cut in awkward places
 * and characters the code page lacks. Two thin stage classes give the decoder and encoder the
 * Reset, Convert and Flush shape the streaming helpers drive, so one converter can run on whole
 * input and on chunks. Tables of literal bytes and units hold the expected results. The last part
 * starts this same program as a child with QZ_ACP set, because the ANSI code page is read once per
 * process, and compares the RESULT line it prints.
 */
#include "os/codepage.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "jotter/jotter.h"
#include "os/acp.h"
#include "support/hex.h"
#include "support/streaming.h"

namespace {

using qztest::Bytes;
using qztest::Units;

// The code page objects as pipeline stages, so the streaming helper applies.
class DecoderStage : public QZInputCtx {
  public:
    explicit DecoderStage(unsigned cp) : decoder(cp) {}
    void Reset() override { decoder.reset(); }
    void Convert(UnitBuffer& out, const char* b, const char* e) override { decoder.decode(out, b, e); }
    void Flush(UnitBuffer& out) override { decoder.flush(out); }
    // Public so that the child test can ask which code page was really chosen and whether it was a
    // fallback.
    qzos::CodePageDecoder decoder;
};

// Unencodable characters are written as "[hex]" so tests see what was reported.
void writeHex(ByteBuffer& out, uint32_t cp, void*) {
    // Room enough for any 32-bit value: two brackets, up to eight hex digits and the terminator
    // make 11 bytes, so n is never more than what was written.
    char text[16];
    int n = snprintf(text, sizeof text, "[%X]", unsigned(cp));
    out.append(text, uint32_t(n));
}

class EncoderStage : public QZOutputCtx {
  public:
    EncoderStage(unsigned cp, qzos::CodePageEncoder::UnencodableWriter w) : encoder(cp), writer(w) {}
    void Reset() override { encoder.reset(); }
    void Convert(ByteBuffer& out, const unsigned short* b, const unsigned short* e) override {
        encoder.encode(out, b, e, writer);
    }
    // Flush needs the writer too: a high surrogate still waiting for its partner is found to be
    // alone only at the end of the input.
    void Flush(ByteBuffer& out) override { encoder.flush(out, writer); }
    qzos::CodePageEncoder encoder;
    qzos::CodePageEncoder::UnencodableWriter writer;
};

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(CodePage, EveryProjectCodePageIsAvailable) {
    for (unsigned cp :
         {874u,  932u,  936u, 949u, 950u, 1250u, 1251u,  1252u,  1253u,  1254u,  1255u,  1256u,
          1257u, 1258u, 437u, 850u, 852u, 866u,  20127u, 28591u, 28599u, 28603u, 28605u, 65001u})
        EXPECT_TRUE(qzos::CodePageAvailable(cp)) << cp;
    EXPECT_FALSE(qzos::CodePageAvailable(12345));
}

TEST(CodePage, ZeroMeansTheAnsiCodePageAndUnknownPagesFallBackTo1252) {
    qzos::SetACPForTesting(932);
    qzos::CodePageDecoder acp;
    EXPECT_EQ(acp.codePage(), 932u);
    EXPECT_TRUE(acp.valid());
    // Drops the forced 932, which would otherwise stay in force for later tests in this process.
    qzos::SetACPForTesting(0);
    qzos::CodePageEncoder unknown(12345);
    // An unknown page still leaves a working 1252 converter; valid() is the only sign here that
    // the request was not met.
    EXPECT_EQ(unknown.codePage(), 1252u);
    EXPECT_FALSE(unknown.valid());
}

// Some inputs are split into adjacent literals because a hex escape takes in every hex digit that
// follows: 0x82 and the letter A written together would be read as one escape.
struct DecodeCase {
    unsigned cp;
    std::string in;
    Units out;
};

TEST(CodePageDecoder, ReplacesEachUndecodableByte) {
    // One U+FFFD stands for one byte, not for a run: 0x81 0x8D in 1252 gives two of them.
    const DecodeCase cases[] = {
        {1252, "A\x80Z", {'A', 0x20AC, 'Z'}},
        {1252, "A\x81\x8DZ", {'A', 0xFFFD, 0xFFFD, 'Z'}},  // unassigned in 1252
        {932, "\x82\xA0\x83\x41", {0x3042, 0x30A2}},
        {932,
         "\x82"
         "A",
         {0xFFFD, 'A'}},                          // bad trail: read again
        {932, "\x82\xA0\x82", {0x3042, 0xFFFD}},  // lead cut by the end
        {936, "\xC4\xE3\xBA\xC3", {0x4F60, 0x597D}},
        {949, "\xB0\xA1", {0xAC00}},
        {950, "\xA4\xA4", {0x4E2D}},
        {437, "\x82\xDB", {0x00E9, 0x2588}},
        // Code pages glibc names otherwise: each with its own converter.
        {850, "\x9B\xD5", {0x00F8, 0x0131}},
        {852, "\xA5", {0x0105}},
        {866, "\x80\xFC", {0x0410, 0x2116}},
        {20127, "a\xE9", {'a', 0xFFFD}},
        {28591, "\x80\xE9", {0x0080, 0x00E9}},
        {28592, "\xB1", {0x0105}},
        {28597, "\xE1", {0x03B1}},
        {28603, "\xE0", {0x0105}},
        {28605, "\xA4\xBD", {0x20AC, 0x0153}},
        {65001, "\xC3\xA9\xE2\x82\xAC", {0x00E9, 0x20AC}},
    };
    for (const auto& c : cases) {
        DecoderStage stage(c.cp);
        EXPECT_EQ(qztest::ConvertWhole(stage, B(c.in)), c.out) << c.cp << " " << c.in;
    }
}

TEST(CodePageDecoder, JoinsACharacterSplitBetweenChunks) {
    // The cut falls between 0x82 and 0xA0, so the lead byte must be carried into the next decode
    // call to give U+3042. In the second case the carried 0x82 meets no valid trail, becomes
    // U+FFFD, and the A survives.
    DecoderStage stage(932);
    EXPECT_EQ(qztest::ConvertChunks(stage, B("x\x82\xA0y"), {2}), (Units{'x', 0x3042, 'y'}));
    EXPECT_EQ(qztest::ConvertChunks(stage,
                                    B("\x82"
                                      "A"),
                                    {1}),
              (Units{0xFFFD, 'A'}));
}

TEST(CodePageDecoder, StreamsInEveryCodePage) {
    // Lead bytes, trails, ASCII and bytes invalid somewhere, in all mixes.
    const std::string alphabet("A\x20\x40\x7F\x80\x81\x82\x8E\xA0\xA1\xA4\xB0\xC4\xD2\xE3\xEC\xF2\xFE\xFF",
                               19);
    // Double-byte pages carry a lead byte over a cut and 1255 and 1258 may hold a letter back; 874
    // and 1252 are the plain single-byte cases.
    for (unsigned cp : {932u, 936u, 949u, 950u, 874u, 1252u, 1255u, 1258u}) {
        SCOPED_TRACE(cp);
        DecoderStage stage(cp);
        qztest::ExpectStreaming(stage, qztest::RandomBytes(alphabet, 24), 150, cp);
    }
}

// glibc's 1255 and 1258 converters would join these pairs into U+00E1,
// U+1EA0, U+1EAE, U+00E3, U+00E8, U+FB2F and U+FB2B.
TEST(CodePageDecoder, ALetterAndACombiningMarkStayTwoCharacters) {
    // The long 1258 case puts two marks in a row after 0xC3: U+0102 is followed by U+0301 and
    // U+0309, each as a unit of its own.
    const DecodeCase cases[] = {
        {1258, "a", {'a'}},
        {1258, "a\xEC", {'a', 0x0301}},
        {1258,
         "A\xF2"
         "b",
         {'A', 0x0323, 'b'}},
        {1258,
         "\xC3\xEC\xD2"
         "a\xDE"
         "e\xCC",
         {0x0102, 0x0301, 0x0309, 'a', 0x0303, 'e', 0x0300}},
        {1255, "\xE0\xC8", {0x05D0, 0x05B8}},
        {1255, "\xF9\xD2", {0x05E9, 0x05C2}},
    };
    for (const auto& c : cases) {
        DecoderStage stage(c.cp);
        EXPECT_EQ(qztest::ConvertWhole(stage, B(c.in)), c.out) << c.cp << " " << c.in;
        // The first cut comes right after the first byte, so in the two-byte cases the letter and
        // its mark arrive in different calls.
        EXPECT_EQ(qztest::ConvertChunks(stage, B(c.in), {1}), c.out) << c.cp << " " << c.in;
    }
}

TEST(CodePageDecoder, ACharacterHeldBackKeepsItsPlaceBeforeAReplacement) {
    // 0x81 is unassigned in 1255 and 1258, whose decoders hold the letter
    // before it back for a combining mark.
    const struct {
        unsigned cp;
        const char* in;
        Units out;
    } cases[] = {
        {1258,
         "a\x81"
         "b",
         {'a', 0xFFFD, 'b'}},
        {1255,
         "\xE0\x81"
         "b",
         {0x05D0, 0xFFFD, 'b'}},
    };
    // Writing the replacement before releasing the held letter would give U+FFFD, a, b instead of
    // a, U+FFFD, b.
    for (const auto& c : cases) {
        DecoderStage stage(c.cp);
        EXPECT_EQ(qztest::ConvertWhole(stage, B(c.in)), c.out) << c.cp;
        EXPECT_EQ(qztest::ConvertChunks(stage, B(c.in), {1, 2}), c.out) << c.cp;
    }
}

struct EncodeCase {
    unsigned cp;
    Units in;
    std::string out;
};

TEST(CodePageEncoder, ReportsWhatTheCodePageCannotHold) {
    // The bracketed value is the joined character: 0xD83D 0xDE00 is 0x10000 + 0x3D * 0x400 + 0x200
    // = 0x1F600. A lone surrogate is reported as FFFD, not by its own value.
    const EncodeCase cases[] = {
        {1252,
         {'a', 0x20AC, 'b'},
         "a\x80"
         "b"},
        {437, {'a', 0x20AC, 'b'}, "a[20AC]b"},
        {1252, {0x0100}, "[100]"},                  // no best-fit "A"
        {1252, {0xD83D, 0xDE00, 'x'}, "[1F600]x"},  // a pair is one character
        {1252, {0xD83D, 'x'}, "[FFFD]x"},           // lone high
        {1252, {'x', 0xDE00}, "x[FFFD]"},           // lone low
        {1252, {0xDE00, 0xD83D}, "[FFFD][FFFD]"},   // reversed pair; high cut at flush
        {932, {0x3042, 0x00E9, '\\'}, "\x82\xA0[E9]\\"},
        {936, {0x4F60}, "\xC4\xE3"},
        {28591, {0x20AC, 0xE9}, "[20AC]\xE9"},  // not as 1252
        {20127, {'a', 0xE9}, "a[E9]"},
        {65001, {0xE9, 0xD83D, 0xDE00}, "\xC3\xA9\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EncoderStage stage(c.cp, writeHex);
        EXPECT_EQ(S(qztest::ConvertWhole(stage, c.in)), c.out) << c.cp << " " << c.out;
    }
}

TEST(CodePageEncoder, WritesAQuestionMarkWithoutAWriter) {
    EncoderStage stage(1252, nullptr);
    // Three question marks for four units: one for U+4E00, one for the whole pair, and one for the
    // 0xD800 left at the end.
    EXPECT_EQ(S(qztest::ConvertWhole(stage, {'a', 0x4E00, 0xD83D, 0xDE00, 0xD800})), "a???");
}

TEST(CodePageEncoder, JoinsASurrogatePairSplitBetweenChunks) {
    EncoderStage stage(1252, writeHex);
    // The cut separates the surrogates, so the encoder must keep 0xD83D between calls rather than
    // report it at once.
    EXPECT_EQ(S(qztest::ConvertChunks(stage, {'a', 0xD83D, 0xDE00}, {2})), "a[1F600]");
    qztest::ExpectStreaming(stage, qztest::RandomUnits({'a', 0xE9, 0x20AC, 0x4E00, 0xD83D, 0xDE00}, 20));
    // In 932 the units differ in width: U+3042 takes two bytes, U+FF76 one, and U+00E9 goes
    // through the writer.
    EncoderStage dbcs(932, writeHex);
    qztest::ExpectStreaming(dbcs, qztest::RandomUnits({'a', 0x3042, 0xFF76, 0xE9, 0xD83D, 0xDE00}, 20));
}

TEST(CodePageEncoder, CanEncodeAnswersForScalarValues) {
    qzos::CodePageEncoder latin(1252), japanese(932);
    EXPECT_TRUE(latin.canEncode('A'));
    EXPECT_TRUE(latin.canEncode(0x20AC));
    EXPECT_FALSE(latin.canEncode(0x0100));
    EXPECT_FALSE(latin.canEncode(0x1F600));
    // Surrogates and values past 0x10FFFF are not scalar values, so the answer is false whatever
    // the code page.
    EXPECT_FALSE(latin.canEncode(0xD800));
    EXPECT_FALSE(latin.canEncode(0x110000));
    EXPECT_TRUE(japanese.canEncode(0x3042));
    EXPECT_FALSE(japanese.canEncode(0x0E01));
}

// ----- the ANSI code page from QZ_ACP, in a process of its own -----

class ErrorCounter : public Jotter::Sink {
  public:
    // The comparison adds 1 for a record of exactly the error level and 0 for others.
    void write(const Jotter::Record& r) override { errors += r.event->level == Jotter::LevelError; }
    int errors = 0;
};

// The child: decodes the bytes of I18N_ACP_CHILD_INPUT (hex) with the ANSI
// code page, encodes the result again and prints what it saw.
TEST(AnsiCodePageChild, Converts) {
    const char* input = std::getenv("I18N_ACP_CHILD_INPUT");
    if (!input) GTEST_SKIP() << "run by AnsiCodePage.FromQzAcpInAChildProcess";
    std::string bytes;
    // Takes two digits at a time, so 61EC becomes the bytes 0x61 and 0xEC; an odd last digit is
    // dropped.
    for (const char* p = input; p[0] && p[1]; p += 2)
        bytes += char(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
    ErrorCounter counter;
    // Installed before the stages are built, so that an error logged while the code page is chosen
    // is counted. It is removed again before the counter goes out of scope.
    Jotter::SetSink(&counter, Jotter::MaskAll);
    DecoderStage decoder(0);
    EncoderStage encoder(0, nullptr);
    const Units units = qztest::ConvertWhole(decoder, B(bytes));
    const std::string back = S(qztest::ConvertWhole(encoder, units));
    Jotter::SetSink(nullptr);
    std::string line = "RESULT " + std::to_string(decoder.decoder.codePage()) + " " +
                       (decoder.decoder.valid() ? "valid" : "fallback") +
                       " errors=" + std::to_string(counter.errors);
    char unit[8];
    for (unsigned short u : units) {
        std::snprintf(unit, sizeof unit, " %04X", u);
        line += unit;
    }
    std::printf("%s -> %s\n", line.c_str(), qztest::Hex(back, "").c_str());
}

// Runs this program's child test with QZ_ACP set; returns its RESULT line.
std::string runChild(const std::string& acp, const std::string& input) {
    std::vector<std::string> env = {"QZ_ACP=" + acp, "I18N_ACP_CHILD_INPUT=" + input};
    // The parent's own QZ_ACP is left out, so the child finds just the value given here.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).compare(0, 7, "QZ_ACP=") != 0) env.push_back(*e);
    // Filled only once env is complete, since these pointers lead into its strings and a later
    // push_back could move them.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    // Writable arrays, because argv takes char* and not const char*.
    char program[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=AnsiCodePageChild.Converts";
    char* argv[] = {program, filter, nullptr};
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed before reading, or read would never report
    // the end of the output.
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // Reads to the end before waiting: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    // The spawn result is tested first, since pid means nothing if no child was started.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + out;
    // GoogleTest prints to the same stdout, so the line is picked out by its marker; 7 is the
    // length of "RESULT " with its space.
    const size_t at = out.find("RESULT ");
    return at == std::string::npos ? "no result: " + out : out.substr(at + 7, out.find('\n', at) - at - 7);
}

// A result lists the code page, valid or fallback, the error count, the decoded units and the
// bytes encoded again. For 20127, 0xE9 decodes to FFFD, which has no ASCII form and comes back as
// 3F, the question mark.
TEST(AnsiCodePage, FromQzAcpInAChildProcess) {
    const struct {
        const char* acp;
        const char* input;  // hex
        const char* result;
    } cases[] = {
        // As Windows: a letter and a combining mark stay two characters.
        {"1258", "61EC", "1258 valid errors=0 0061 0301 -> 61EC"},
        {"1255", "E0C8", "1255 valid errors=0 05D0 05B8 -> E0C8"},
        // Code pages glibc names otherwise convert as themselves.
        {"28591", "80E9", "28591 valid errors=0 0080 00E9 -> 80E9"},
        {"28605", "A4", "28605 valid errors=0 20AC -> A4"},
        {"20127", "41E9", "20127 valid errors=0 0041 FFFD -> 413F"},
        {"65001", "C3A9", "65001 valid errors=0 00E9 -> C3A9"},
        {"850", "9B", "850 valid errors=0 00F8 -> 9B"},
        {"866", "80", "866 valid errors=0 0410 -> 80"},
        // Nothing converts it: 1252, after one error record.
        {"12345", "80", "1252 fallback errors=1 20AC -> 80"},
    };
    for (const auto& c : cases) EXPECT_EQ(runChild(c.acp, c.input), c.result) << "QZ_ACP=" << c.acp;
}

}  // namespace
