// qzi18n detect and convert -f auto through the real binary, on held-out
// translations in their code pages; ICU's conversion is the oracle.
#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"
#include "support/icu.h"

namespace {

// Held-out translations, each file named by its language and code page, so ja-932.txt is expected
// to be told as windows-932.
const std::string kHeldout = I18N_SOURCE_DIR "/tests/detect/heldout/";

TEST(DetectCommand, OneLinePerFileUnknownForBinary) {
    TempDir dir;
    writeFile(dir.path("ascii.txt"), "plain\n");
    // The length of 20 is given because the bytes contain NULs, at which a plain C string would
    // end. The literal is split after \x7F because the E that follows is itself a hex digit and
    // would be read into the escape.
    writeFile(dir.path("binary"), std::string("\x7F"
                                              "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                                              20));
    const ToolResult r = runTool({"detect", kHeldout + "ja-932.txt", kHeldout + "pl-1250.txt",
                                  dir.path("ascii.txt"), dir.path("binary")});
    // One undetected file is enough for exit code 1, yet every file still gets its line in
    // argument order.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kHeldout + "ja-932.txt: windows-932\n" + kHeldout + "pl-1250.txt: windows-1250\n" +
                         dir.path("ascii.txt") + ": US-ASCII\n" + dir.path("binary") + ": unknown\n");
    EXPECT_EQ(r.err, "qzi18n: the charset of some input could not be told\n");

    // With no file named, the text comes from standard input, which the output calls "-".
    const ToolResult all = runTool({"detect", "--all"},
                                   "Pr\xE9"
                                   "cision");
    EXPECT_EQ(all.exitCode, 0);
    // rfind with position 0 matches at the start only, so this is a prefix test. It stops after
    // "0." and leaves the digits of the score open.
    EXPECT_EQ(all.out.rfind("-: windows-1252 (windows-1252 0.", 0), 0u) << all.out;
}

// Each file converted with its own charset; the detected prefix and the
// rest join whatever the chunk size, past the 64 KiB the detector reads.
TEST(DetectCommand, ConvertFromAuto) {
    TempDir dir;
    const std::string ru = readFile(kHeldout + "ru-1251.txt");
    std::string big;
    while (big.size() < 150000) big += ru;
    writeFile(dir.path("big.txt"), big);
    const std::string ko = readFile(kHeldout + "ko-949.txt");
    // One size below the detector's 64 KiB, one equal to it (65536) and one above it.
    for (const char* chunk : {"1000", "65536", "100000"}) {
        const ToolResult r = runTool({"convert", "-v", "-f", "auto", "-t", "UTF-8", "--chunk-size", chunk,
                                      dir.path("big.txt"), kHeldout + "ko-949.txt"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Comparing inside EXPECT_TRUE makes a mismatch print the chunk size instead of two texts
        // of over 150000 bytes.
        EXPECT_TRUE(r.out == qztest::IcuConvert(big, "windows-1251", "UTF-8") +
                                 qztest::IcuConvert(ko, "windows-949", "UTF-8"))
            << chunk;
        EXPECT_EQ(r.err, "qzi18n: " + dir.path("big.txt") + ": windows-1251\nqzi18n: " + kHeldout +
                             "ko-949.txt: KS_C_5601_1987\n");
    }
    // Without -v the detected charset is not announced, so the error output stays empty.
    const ToolResult quiet = runTool({"convert", "-f", "auto", "-t", "UTF-8"}, "caf\xC3\xA9");
    EXPECT_EQ(quiet.out, "caf\xC3\xA9");
    EXPECT_EQ(quiet.err, "");
}

// The mark that told the charset is not converted as a character.
TEST(DetectCommand, ConvertFromAutoDropsTheMark) {
    // UTF-16 text contains NUL bytes, hence the explicit lengths. In the third case the first FF
    // FE is dropped as the mark, and the second is U+FEFF, which windows-1252 cannot hold and
    // which comes out as "?".
    const struct {
        std::string input, output;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         "caf\xE9"},
        {std::string("\xFF\xFE"
                     "c\0a\0f\0\xE9\0",
                     10),
         "caf\xE9"},
        {std::string("\xFF\xFE\xFF\xFE"
                     "c\0",
                     6),
         "?c"},  // a second one is a character
        {std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10), "caf\xE9"},
    };
    for (const auto& c : cases) {
        const ToolResult r = runTool({"convert", "-f", "auto", "-t", "windows-1252", "--strict"}, c.input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.output);
    }
}

TEST(DetectCommand, ConvertFromAutoRefusesWhatItCannotRead) {
    TempDir dir;
    const struct {
        std::string input, error;
    } cases[] = {
        {std::string(100, '\0') + "abc", ": cannot tell its charset"},
    };
    for (const auto& c : cases) {
        writeFile(dir.path("in"), c.input);
        const ToolResult r =
            runTool({"convert", "-f", "auto", "-t", "UTF-8", dir.path("in"), "-o", dir.path("out")});
        // Converting undetectable input exits with 3, where detect exits with 1, and leaves no
        // output file behind.
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.err.rfind("qzi18n: " + dir.path("in") + c.error, 0), 0u) << r.err;
        EXPECT_FALSE(fileExists(dir.path("out")));
    }
}

}  // namespace
