// What qzi18n maps into memory for each kind of command, as the dynamic
// loader reports it (LD_DEBUG=files): conversions load the conversion
// library and the data library they need, never the settings' XML parser,
// SQLite, ICU's collation or the settings module.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

const char* const kSettingsObjects[] = {"libi18n.so", "settings.so", "xerces", "sqlite", "icui18n"};

// The loader's trace of one run; the command's own output is not checked.
std::string loadedBy(const std::vector<std::string>& args, const std::string& input, int exitCode = 0) {
    setenv("LD_DEBUG", "files", 1);
    const ToolResult result = runTool(args, input);
    unsetenv("LD_DEBUG");
    EXPECT_EQ(result.exitCode, exitCode) << result.err;
    return result.err;
}

TEST(Loading, ConversionsLoadNoSettingsLibrary) {
    const std::vector<std::vector<std::string>> commands = {
        {"convert", "-f", "windows-1252", "-t", "UTF-8"},
        {"convert", "-f", "Shift-JIS", "-t", "UTF-8", "--html"},
        {"charsets"},
        {"uri", "encode", "a b"},
        {"currency", "de_CH"},
        {"detect"},
        {"convert", "-f", "auto", "-t", "UTF-8"},
    };
    for (const auto& command : commands) {
        const std::string trace = loadedBy(command, "caf\xe9\n");
        EXPECT_NE(trace.find("libi18n-convert.so"), std::string::npos) << command[0];
        for (const char* object : kSettingsObjects)
            EXPECT_EQ(trace.find(object), std::string::npos) << command[0] << " loads " << object;
    }
}

// The usage (no command at all) lists every command.
TEST(Loading, SettingsCommandsAndTheFullHelpLoadTheModule) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--help"}, {"sort", "--help"}, {"registry", "list", "--help"}, {}}) {
        const std::string trace = loadedBy(command, "", command.empty() ? 2 : 0);
        const std::string what = command.empty() ? "the usage" : command[0];  // the usage has no first word
        for (const char* object : kSettingsObjects)
            EXPECT_NE(trace.find(object), std::string::npos) << what << " does not load " << object;
    }
}

// A copy of the tool without its module beside it (an install that left the
// module out): conversions and the help work, a settings command fails with
// one line.
TEST(Loading, WithoutTheModuleOnlySettingsCommandsFail) {
    TempDir dir;
    const std::string tool = dir.path("qzi18n");
    ASSERT_EQ(std::system(("cp " + std::string(QZI18N_PATH) + " " + tool).c_str()), 0);
    struct Case {
        std::string arguments;
        int exitCode;
    };
    for (const Case& c : {Case{"--help", 0}, Case{"convert -f 1252 -t UTF-8 </dev/null", 0},
                          Case{"languages", 5}, Case{"registry list --user Software", 5}}) {
        const int status =
            std::system((tool + " " + c.arguments + " >/dev/null 2>" + dir.path("err")).c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.arguments;
        if (c.exitCode) {
            EXPECT_NE(readFile(dir.path("err")).find("cannot load the settings commands"), std::string::npos);
        }
    }
}

}  // namespace
