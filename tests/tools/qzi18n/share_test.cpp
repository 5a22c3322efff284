// The man page and the bash completion (tools/qzi18n/share) against the
// real binary: every command and option the help lists is in the manual, the
// page renders without warnings, and completion offers what a user would
// type next.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

const std::string kShare = QZI18N_SHARE_DIR;

// The manual's text with roff's escaped hyphens as plain ones.
std::string manualText() {
    std::string text = readFile(kShare + "/qzi18n.1"), plain;
    // On a backslash followed by a hyphen the index skips the backslash, so \-\-sync becomes
    // --sync. Other escapes stay as they are.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\-") == 0) ++i;
        plain += text[i];
    }
    return plain;
}

// Words of the help's lines under `section` ("Subcommands:"), or every long
// option of the help when `section` is empty.
std::vector<std::string> helpWords(const std::string& help, const std::string& section) {
    std::vector<std::string> words;
    std::istringstream lines(help);
    bool inSection = false;
    for (std::string line; std::getline(lines, line);) {
        if (section.empty()) {
            // An option ends at the first space or punctuation, so --name=VALUE gives --name. A
            // bare -- and --help are dropped, and an option mentioned twice is listed twice.
            for (std::size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
                std::size_t end = line.find_first_of(" ,=:.;)", at);
                std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (word != "--help" && word.size() > 2) words.push_back(word);
            }
        } else if (line == section) {
            // The heading must be the whole line, without indent or trailing spaces.
            inSection = true;
        } else if (inSection && line.rfind("  ", 0) == 0 && line[2] != ' ') {
            // Exactly two spaces of indent mark an entry; deeper lines are passed over. For "
            // convert  text" the next space is at 9, so 9 - 2 = 7 characters are taken. With no
            // space after the word, the length runs past the end and substr stops there.
            words.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (inSection && line.empty()) {
            inSection = false;
        }
    }
    return words;
}

// Returns standard output only, unless the command redirects the rest into it. A failed popen
// looks the same as a command that printed nothing.
std::string output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
}

TEST(Manual, NamesEveryCommandAndOption) {
    const std::string manual = manualText();
    std::vector<std::string> commands = helpWords(runTool({"--help"}).out, "Subcommands:");
    // Guards against a changed help layout: with no words found, the loops below would pass
    // without checking anything.
    ASSERT_GE(commands.size(), 4u);
    for (const std::string& command : commands) {
        bool named = false;
        // A command counts as named only right after a bold macro at the start of a line, while
        // subcommands and options may stand anywhere in the page.
        for (const char* macro : {"\n.B ", "\n.BR ", "\n.BI "})
            named = named || manual.find(macro + command) != std::string::npos;
        EXPECT_TRUE(named) << command;
        // Begins with the command's own help and gains one entry per subcommand, so options that
        // only a subcommand lists are checked too.
        std::vector<std::vector<std::string>> helps = {{command}};
        for (const std::string& sub : helpWords(runTool({command, "--help"}).out, "Subcommands:")) {
            EXPECT_NE(manual.find(sub), std::string::npos) << command << " " << sub;
            helps.push_back({command, sub});
        }
        for (std::vector<std::string> args : helps) {
            args.push_back("--help");
            for (const std::string& option : helpWords(runTool(args).out, ""))
                EXPECT_NE(manual.find(option), std::string::npos) << args[0] << " " << option;
        }
    }
}

TEST(Manual, RendersWithoutWarnings) {
    if (output("command -v groff").empty()) GTEST_SKIP() << "groff is not installed";
    // -z suppresses the formatted page and 2>&1 brings in the diagnostics, so whatever text
    // arrives is a complaint from groff.
    EXPECT_EQ(output("groff -man -Tutf8 -ww -z '" + kShare + "/qzi18n.1' 2>&1"), "");
}

TEST(Completion, OffersCommandsOptionsAndCharsets) {
    const struct {
        const char* words;  // the command line so far, the last word being completed
        const char* reply;
    } cases[] = {
        {"qzi18n con", "convert"},
        {"qzi18n reg", "registry"},
        {"qzi18n convert --re", "--remove-bom --report"},
        {"qzi18n -f utf8 -t sj", "sjis"},
        {"qzi18n convert -f CP125", "CP1250 CP1251 CP1252 CP1253 CP1254 CP1255 CP1256 CP1257 CP1258"},
        {"qzi18n registry im", "import"},
        {"qzi18n registry export --f", "--format"},
        {"qzi18n uri e", "encode"},
        {"qzi18n languages set-", "set-doc set-ui"},
    };
    std::string binDir = QZI18N_PATH;
    // Cuts the path at its last slash, leaving the directory that goes first in PATH, so a plain
    // qzi18n means the binary under test.
    binDir.erase(binDir.rfind('/'));
    for (const auto& c : cases) {
        TempDir dir;
        // The script fills in the variables bash would set at a Tab press. "qzi18n convert --re"
        // makes three words, so COMP_CWORD is 3 - 1 = 2, the last one. The words are pasted in
        // unquoted for the shell to split, and sorting makes the order of the candidates
        // irrelevant.
        writeFile(dir.path("complete.sh"), "PATH='" + binDir + "':$PATH; source '" + kShare +
                                               "/qzi18n.bash'; COMP_WORDS=(" + c.words +
                                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _qzi18n; " +
                                               "printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '\n");
        std::string reply = output("bash '" + dir.path("complete.sh") + "'");
        // tr turns the last newline into a space as well, hence the one added to the expected
        // reply.
        EXPECT_EQ(reply, std::string(c.reply) + " ") << c.words;
    }
}

}  // namespace
