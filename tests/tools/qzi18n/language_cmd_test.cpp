// qzi18n languages, languages set-ui|set-doc|pick, sort and fonts: the real
// binary on the example installation (examples/setup.reg in a temporary
// machine hive, examples/scripts/i18n.xml as configuration).
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <locale.h>
#include <wchar.h>
#include <filesystem>
#include <sstream>

#include "run_tool.h"

namespace {

const std::string kExamples = I18N_SOURCE_DIR "/examples";
// set-ui stores its choice under this key and set-doc under the Doc key below it, so tests can
// check either one without the other.
const std::string kLanguageKey = "%QZGENERALCFG%\\Language Settings";
const std::string kDocKey = "%QZGENERALCFG%\\Language Settings\\Doc";

// Gives each test its own user and machine directories under one temporary directory. The tool
// finds them through the XDG variables, which the programs started by the test inherit, so no test
// touches the real registry or sees what another one stored.
class LanguagesCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place and so needs a writable string. m_dir is set only once
        // that worked; if it stays empty, TearDown has nothing to remove.
        std::string pattern = (std::filesystem::temp_directory_path() / "qzi18n-languages-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        m_dir = pattern;
        // Both variables must be set before the import below, which would otherwise write to the
        // machine hive of the computer running the test.
        setenv("XDG_CONFIG_HOME", (m_dir / "user").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (m_dir / "machine").c_str(), 1);
        const ToolResult imported = runTool({"registry", "import", "--machine", kExamples + "/setup.reg"});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Reads one value back through the tool itself. The result keeps the newline the tool prints,
    // so callers compare with "fr\n"; a failed read gives "<missing>", which has no newline and
    // cannot be mistaken for a printed value.
    static std::string userValue(const std::string& key, const std::string& name) {
        const ToolResult r = runTool({"registry", "get", "--user", key, name});
        return r.exitCode == 0 ? r.out : "<missing>";
    }
    // For runs that have to succeed. EXPECT is used because ASSERT cannot appear in a function
    // returning a value, so after a failure the test goes on with whatever the run produced.
    static ToolResult ok(const std::vector<std::string>& args, const std::string& input = "") {
        ToolResult r = runTool(args, input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r;
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

  private:
    std::filesystem::path m_dir;
};

// Splits at newlines and drops them. Empty lines in between are kept and a final newline adds no
// entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The columns of a table row (separated by two blanks or more).
std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        // Only two blanks in a row end a cell, so "Chinese (Simplified)" stays whole. An empty
        // cell merges into the gap around it and vanishes, which is why Catalan, without an LCID,
        // is expected with eight entries under nine headings.
        std::size_t end = line.find("  ", pos);
        if (end == std::string::npos) end = line.size();
        out.push_back(line.substr(pos, end - pos));
        pos = line.find_first_not_of(' ', end);
        // Only blanks were left, so trailing padding adds no empty cell.
        if (pos == std::string::npos) break;
    }
    return out;
}

TEST_F(LanguagesCli, ListsThePresentLanguagesAndTheCurrentOnes) {
    const ToolResult r = ok({"languages", "--root", kExamples});
    const std::vector<std::string> out = lines(r.out);
    const std::vector<std::vector<std::string>> expected = {
        {"NAME", "SHORT", "LANG", "COUNTRY", "SUFFIX", "LOCALE", "CODEPAGE", "LCID", "STATUS"},
        {"English", "en", "en", "US", "enu", "en_US", "1252", "1033", "installed"},
        {"French", "fr", "fr", "FR", "fra", "fr_FR", "1252", "1036", "installed"},
        {"German", "de", "de", "DE", "deu", "de_DE", "1252", "1031", "installed"},
        {"Japanese", "ja", "ja", "JP", "jpn", "ja_JP", "932", "1041", "installed"},
        {"Swedish", "sv", "sv", "SE", "sve", "sv_SE", "1252", "1053", "available"},
        {"Chinese (Simplified)", "zh_CN", "zh", "CN", "chs", "zh_CN", "936", "2052", "available"},
        {"Russian", "ru", "ru", "RU", "rus", "ru_RU", "1251", "1049", "available"},
        {"Catalan", "ca", "ca", "ES", "cat", "ca_ES", "1252", "i18n.xml"}};  // no LCID
    // After the table come an empty line and three lines naming the current languages. This is an
    // ASSERT because the indexing below would run past the end of a shorter output.
    ASSERT_GE(out.size(), expected.size() + 4) << r.out;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(columns(out[i]), expected[i]) << out[i];
    EXPECT_EQ(out[expected.size()], "");
    EXPECT_EQ(columns(out[expected.size() + 1]),
              (std::vector<std::string>{"Document language:", "English (en_US, code page 1252)"}));
    EXPECT_EQ(columns(out[expected.size() + 2]),
              (std::vector<std::string>{"Charset language:", "Japanese (ja_JP, code page 932)"}))
        << "the example's i18n.xml names the charset language";
    EXPECT_EQ(columns(out[expected.size() + 3]),
              (std::vector<std::string>{"Interface language:", "English (en_US, code page 1252)"}));

    // Without the configuration file: no Catalan, the charset language is the interface's.
    const ToolResult bare = ok({"languages"});
    EXPECT_EQ(bare.out.find("Catalan"), std::string::npos);
    EXPECT_NE(bare.out.find("Charset language:    English"), std::string::npos) << bare.out;
}

TEST_F(LanguagesCli, EmptyInstallationListsNothing) {
    // Points the machine hive at a directory that does not exist, which hides what SetUp imported.
    // TearDown unsets the variable again.
    setenv("XDG_CONFIG_DIRS", path("nothing").c_str(), 1);
    const ToolResult r = ok({"languages"});
    EXPECT_NE(r.out.find("No languages are installed or configured."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Document language:   (none)"), std::string::npos) << r.out;
}

// A damaged machine hive is said in one line and an error record; what can
// be read (the user's hive) is still used, and the run fails.
TEST_F(LanguagesCli, ADamagedMachineHiveIsReported) {
    // Puts a choice in the user's hive before the machine hive is damaged, so the last check of
    // this part can show that the user's hive is still read.
    ok({"languages", "set-ui", "fr"});
    const std::string hive = path("machine/quazelle/registry.db");
    std::filesystem::resize_file(hive, 8192);
    const ToolResult r = runTool({"languages"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("the machine hive " + hive + " cannot be read"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Interface language:"), std::string::npos) << r.out;
    EXPECT_EQ(userValue(kLanguageKey, "ShortName"), "fr\n");

    // The trace level goes to the tool through the environment. It is unset right after the run so
    // that later runs do not print records as well.
    setenv("QZ_TRACE", "error", 1);
    const ToolResult traced = runTool({"languages"});
    unsetenv("QZ_TRACE");
    EXPECT_NE(traced.err.find("Error ki18noriginInfo"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find("cannot be read from the machine hive"), std::string::npos) << traced.err;
}

TEST_F(LanguagesCli, SetUiAndSetDocStoreTheUsersChoice) {
    // The three calls name a language in three ways: by short name, by locale and by full name.
    // The full name here is Catalan, which only i18n.xml defines, so that call needs --root.
    EXPECT_EQ(ok({"languages", "set-ui", "fr", "--root", kExamples}).out, "Interface language: French\n");
    EXPECT_EQ(userValue(kLanguageKey, "ShortName"), "fr\n");
    EXPECT_EQ(userValue(kLanguageKey, "LongName"), "French\n");
    EXPECT_EQ(ok({"languages", "set-doc", "sv_SE"}).out, "Document language: Swedish\n") << "by locale";
    EXPECT_EQ(userValue(kDocKey, "LongName"), "Swedish\n");
    EXPECT_EQ(userValue(kDocKey, "ShortName"), "sv\n");
    EXPECT_EQ(ok({"languages", "--root", kExamples, "set-doc", "Catalan"}).out,
              "Document language: Catalan\n")
        << "a language of i18n.xml, the root given before the command";

    const ToolResult shown = ok({"languages", "--root", kExamples});
    EXPECT_NE(shown.out.find("Document language:   Catalan (ca_ES, code page 1252)"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("Interface language:  French (fr_FR, code page 1252)"), std::string::npos);

    // A language that is not known exits with 1, while a missing argument or a root that does not
    // exist, checked further down, exits with 2.
    for (const char* command : {"set-ui", "set-doc"}) {
        const ToolResult unknown = runTool({"languages", command, "Klingon"});
        EXPECT_EQ(unknown.exitCode, 1);
        EXPECT_NE(unknown.err.find("unknown language Klingon"), std::string::npos) << unknown.err;
    }
    EXPECT_EQ(userValue(kLanguageKey, "LongName"), "French\n") << "nothing written";
    EXPECT_EQ(runTool({"languages", "set-ui"}).exitCode, 2);
    EXPECT_EQ(runTool({"languages", "set-ui", "fr", "--root", path("no-such-dir")}).exitCode, 2);
}

TEST_F(LanguagesCli, SortsLinesByTheDocumentOrInterfaceCollation) {
    ok({"languages", "set-doc", "Swedish"});
    ok({"languages", "set-ui", "German"});
    const std::string input = "\xC3\xB6l\nzebra\nApfel\n\xC3\xA4rm\nost\n";
    EXPECT_EQ(ok({"sort"}, input).out, "Apfel\nost\nzebra\n\xC3\xA4rm\n\xC3\xB6l\n");
    EXPECT_EQ(ok({"sort", "--ui"}, input).out, "Apfel\n\xC3\xA4rm\n\xC3\xB6l\nost\nzebra\n");

    // Files in order, a last line without its newline, equal lines kept.
    writeFile(path("a.txt"), "zebra\nost\n");
    // The last line has no newline, yet the output must end it with one. "ost" is in both files
    // and has to appear twice.
    writeFile(path("b.txt"), "ost\n\xC3\xB6l");
    EXPECT_EQ(ok({"sort", path("a.txt"), path("b.txt")}).out, "ost\nost\nzebra\n\xC3\xB6l\n");
    const ToolResult missing = runTool({"sort", path("none.txt")});
    EXPECT_EQ(missing.exitCode, 4) << missing.err;
}

// A 96 MiB line read 4 KiB at a time: searching the whole pending line after
// every read would take well over half a minute of processor time.
TEST_F(LanguagesCli, SortReadsALongLineInLinearTime) {
    ok({"languages", "set-doc", "English"});
    ToolLimits limits;
    // The limit is on processor time, not elapsed time, so a busy machine does not fail the test.
    // The 4096-byte pipe keeps each read small, which is what would make repeated searching
    // expensive.
    limits.cpuSeconds = 10;
    limits.pipeSize = 4096;
    const std::string piece(1 << 20, 'b');
    int sent = 0;
    const std::string out = path("sorted");
    const ToolResult r = runToolLimited(
        {"sort"}, limits,
        [&]() -> std::string {
            // Calls 1 to 96 hand out 1 MiB each without a newline, call 97 ends that line and adds
            // the line "a", and later calls return nothing. The text is made piece by piece and
            // never held whole on the sending side.
            ++sent;
            return sent <= 96 ? piece : sent == 97 ? "\na\n" : "";
        },
        out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string sorted = readFile(out);
    // Sorting only reorders the bytes: 96 MiB of b plus the three bytes "\na\n" make 100663299.
    // The short line now comes first, so the file starts with "a\nb".
    EXPECT_EQ(sorted.size(), 96 * piece.size() + 3);
    EXPECT_EQ(sorted.compare(0, 3, "a\nb"), 0);
}

// A language registered without a country collates by its language alone.
TEST_F(LanguagesCli, ALanguageWithoutACountryCollatesByItsLanguage) {
    // Deletes only the Country value of the Swedish entry, so its locale becomes "sv" instead of
    // "sv_SE".
    ok({"registry", "delete", "--machine", "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available\\sv",
        "Country"});
    EXPECT_EQ(ok({"languages", "set-doc", "Swedish"}).out, "Document language: Swedish\n");
    const ToolResult shown = ok({"languages"});
    EXPECT_NE(shown.out.find("Document language:   Swedish (sv, code page 1252)"), std::string::npos)
        << shown.out;
    EXPECT_EQ(ok({"sort"}, "\xC3\xB6l\nzebra\nost\n").out, "ost\nzebra\n\xC3\xB6l\n") << "Swedish order";
}

// An installation root whose i18n.xml turns locale changes on towards target.
std::string rootChangingTo(const std::string& dir, const std::string& target) {
    // The configuration is placed at scripts/i18n.xml below the root, as in the examples
    // directory. Only the third State is switched on. The target goes into the attribute
    // unescaped, so it must not contain quotes, & or <. The directory is returned so that callers
    // can pass it straight to --root.
    std::filesystem::create_directories(dir + "/scripts");
    writeFile(dir + "/scripts/i18n.xml",
              "<?xml version=\"1.0\"?>\n<i18n><State value=\"0\"/><State value=\"0\"/>"
              "<State value=\"1\" orig_lang=\"English\" cible_lang=\"" +
                  target + "\"/></i18n>");
    return dir;
}

// One entity of 1 MiB referenced 900 times in an attribute: the file is
// refused with one error record, in little memory and time.
TEST_F(LanguagesCli, AnEntityBombIsRefusedInLittleMemory) {
    // Sanitizers such as AddressSanitizer reserve far more address space than the limit set below,
    // so the tool could not even start under them.
    QZ_SKIP_UNDER_SANITIZER();
    const std::string root = path("bomb");
    std::filesystem::create_directories(root + "/scripts");
    std::string refs;
    // Expanded in full, the attribute would take 900 MiB, well over the 256 MiB of address space
    // allowed below, so a run that expanded it could not succeed.
    for (int i = 0; i < 900; ++i) refs += "&big;";
    writeFile(root + "/scripts/i18n.xml",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE i18n [<!ENTITY big \"" + std::string(1 << 20, 'x') +
                  "\">]>\n<i18n><locales><locale name=\"" + refs +
                  "\"><os type=\"win32\" value=\"x\"/></locale></locales></i18n>");
    ToolLimits limits;
    limits.addressSpace = rlim_t(256) << 20;
    limits.cpuSeconds = 20;
    setenv("QZ_TRACE", "error", 1);
    const ToolResult r = runToolLimited(
        {"languages", "--root", root}, limits, [] { return std::string(); }, path("out"));
    unsetenv("QZ_TRACE");
    // Refusing the configuration is not fatal: the run goes on with the languages of the registry
    // and exits with 0.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("entity expansions"), std::string::npos) << r.err;
    EXPECT_NE(readFile(path("out")).find("English"), std::string::npos)
        << "the registry's languages are listed";
}

// A target naming no known language leaves the registry's document language.
TEST_F(LanguagesCli, AnUnknownTargetKeepsTheRegistrysDocumentLanguage) {
    ok({"languages", "set-doc", "Swedish"});
    const std::string root = rootChangingTo(path("klingon"), "Klingon");
    const ToolResult shown = ok({"languages", "--root", root});
    EXPECT_NE(shown.out.find("Document language:   Swedish (sv_SE, code page 1252)"), std::string::npos)
        << shown.out;
    EXPECT_EQ(ok({"sort", "--root", root}, "\xC3\xB6l\nzebra\n").out, "zebra\n\xC3\xB6l\n");
}

// While i18n.xml fixes the document language, set-doc of another one is
// refused and stores nothing; the fixed one itself may be set.
TEST_F(LanguagesCli, SetDocRefusesALanguageTheConfigurationOverrides) {
    // Stores a value first, so that the check after the refusal can tell an untouched registry
    // from an overwritten one.
    ok({"languages", "set-doc", "Swedish"});
    const std::string root = rootChangingTo(path("german"), "German");
    const ToolResult refused = runTool({"languages", "set-doc", "French", "--root", root});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("fixes the document language to German"), std::string::npos) << refused.err;
    EXPECT_EQ(userValue(kDocKey, "LongName"), "Swedish\n") << "nothing stored";
    // "de" is resolved to German before it is compared with the fixed language, so a short name is
    // accepted as well.
    EXPECT_EQ(ok({"languages", "set-doc", "de", "--root", root}).out, "Document language: German\n");
    const ToolResult shown = ok({"languages", "--root", root});
    EXPECT_NE(shown.out.find("Document language:   German"), std::string::npos) << shown.out;
}

TEST_F(LanguagesCli, SortWithoutALanguageFails) {
    // With no machine hive to read there is no document language to sort by. The run must fail
    // without passing the input through unsorted.
    setenv("XDG_CONFIG_DIRS", path("nothing").c_str(), 1);
    const ToolResult r = runTool({"sort"}, "b\na\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("document language has no collation"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(LanguagesCli, FontsPrintsTheReplacementOfTheCodePagesTable) {
    struct Case {
        const char* codePage;
        const char* name;
        int exitCode;
        const char* out;
    };
    // The code page and the font name must both match: MS Mincho is found under 932 but not under
    // 1252. Names are case-sensitive, so "arial" finds nothing. No replacement exits with 1, and a
    // code page that is not a number with 2.
    const Case cases[] = {{"932", "MS Mincho", 0, "IPAMincho\n"},
                          {"936", "SimSun", 0, "AR PL UMing CN\n"},
                          {"1252", "Arial", 0, "Liberation Sans\n"},
                          {"1252", "MS Mincho", 1, ""},
                          {"949", "Arial", 1, ""},
                          {"1252", "arial", 1, ""},
                          {"x", "Arial", 2, ""}};
    for (const Case& c : cases) {
        const ToolResult r = runTool({"fonts", c.codePage, c.name, "--root", kExamples});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.codePage << " " << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.codePage << " " << c.name;
    }
    EXPECT_EQ(runTool({"fonts", "932", "MS Mincho"}).exitCode, 1) << "no i18n.xml without --root";
}

TEST_F(LanguagesCli, PickAwayFromATerminalChoosesNothing) {
    // At a terminal 5 would choose Swedish. Here standard input is not a terminal, so the answer
    // must not be taken and nothing may be stored.
    const ToolResult r = runTool({"languages", "pick", "--root", kExamples}, "5\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(userValue(kDocKey, "LongName"), "English\n") << "only start-up's own store";
}

// qzi18n in a pseudo-terminal: what it wrote so far, and answers typed in.
class PtySession {
  public:
    explicit PtySession(const std::vector<std::string>& args) {
        // The child gets the new terminal as its standard input, output and error, and the parent
        // gets the other end in m_fd. On failure m_pid is -1 and started() is false.
        m_pid = forkpty(&m_fd, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            // execv wants writable char pointers and a closing null. The pointers lead into copy
            // and program, which have to stay alive and unchanged until the call.
            std::vector<std::string> copy = args;
            std::vector<char*> argv;
            std::string program = QZI18N_PATH;
            argv.push_back(&program[0]);
            for (std::string& a : copy) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit ends the child without running the exit
            // handlers or flushing the buffers it inherited from the test program.
            _exit(127);
        }
    }
    ~PtySession() {
        // A failed ASSERT leaves a test before it calls finish(), and the child is then collected
        // here. After a finish() m_pid is -1, so it is not waited for twice.
        if (m_pid > 0) finish();
        if (m_fd >= 0) close(m_fd);
    }
    bool started() const { return m_pid > 0; }

    // Reads until marker has appeared after what was already consumed; false
    // at the end of the output or when nothing comes for a long while (a
    // hang, not a measured time).
    bool waitFor(const std::string& marker) {
        // The search starts behind the last match, so a prompt that is printed twice has to be
        // waited for twice, and an old one cannot satisfy a new wait.
        while (m_seen.find(marker, m_consumed) == std::string::npos) {
            if (!readSome()) return false;
        }
        m_consumed = m_seen.find(marker, m_consumed) + marker.size();
        return true;
    }
    void type(const std::string& text) {
        ASSERT_EQ(write(m_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // Reads the rest and returns the exit status.
    int finish() {
        // The output is drained before waiting, because a program blocked on writing to a full
        // terminal would never exit.
        while (readSome()) {
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // A program ended by a signal gives -1, which differs from every exit code the tests
        // expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& seen() const { return m_seen; }

  private:
    bool readSome() {
        pollfd p = {m_fd, POLLIN, 0};
        // Waits up to 30 seconds for each piece of output, not for the whole session. A timeout,
        // an error and the end of the output all give false.
        if (poll(&p, 1, 30000) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO once the program has closed the terminal
        m_seen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // -1 means there is no child to collect, either because none was started or because finish()
    // has already done so.
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_seen;
    // Offset into m_seen just behind the last marker found. Text before it stays in m_seen for
    // seen() but is not searched again.
    std::size_t m_consumed = 0;
};

TEST_F(LanguagesCli, PickAtATerminalListsPreselectsAndStoresTheChoice) {
    PtySession session({"languages", "pick", "--root", kExamples});
    if (!session.started()) GTEST_SKIP() << "no pseudo-terminal available";
    ASSERT_TRUE(session.waitFor("Number (Enter: 1, 0: none): ")) << session.seen();
    const std::string listing = session.seen();
    EXPECT_NE(listing.find("Choose the document language"), std::string::npos);
    EXPECT_NE(listing.find(" *  1  English               en_US"), std::string::npos) << listing;
    EXPECT_NE(listing.find("    5  Swedish               sv_SE"), std::string::npos) << listing;
    EXPECT_NE(listing.find("    8  Catalan               ca_ES"), std::string::npos) << listing;

    // Eight languages are listed, so 9 is the first number out of range. The picker has to
    // complain and ask again, not give up.
    session.type("9\n");
    ASSERT_TRUE(session.waitFor("Please answer with a number from 0 to 8.")) << session.seen();
    ASSERT_TRUE(session.waitFor("Number (")) << session.seen();
    session.type("5\n");
    // Waits for the confirmation before finish(), then the stored value is read back by a separate
    // run of the tool.
    ASSERT_TRUE(session.waitFor("Document language: Swedish")) << session.seen();
    EXPECT_EQ(session.finish(), 0) << session.seen();
    EXPECT_EQ(userValue(kDocKey, "LongName"), "Swedish\n");
}

// The terminal columns the first `bytes` bytes of a UTF-8 line take, by the
// C library's wcswidth() under C.UTF-8; -1 without that locale.
int displayColumns(const std::string& line, std::size_t bytes) {
    // Asks for the locale by name, so the result does not depend on the language settings the
    // tests run under.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!utf8) return -1;
    const locale_t previous = uselocale(utf8);
    // UTF-8 never yields more characters than it has bytes, so bytes + 1 leaves room for the
    // closing null.
    std::wstring wide(bytes + 1, L'\0');
    const std::size_t n = mbstowcs(&wide[0], line.substr(0, bytes).c_str(), wide.size());
    // Bytes, characters and columns can all differ: the Japanese name used below is 9 bytes and 3
    // characters but takes 6 columns. Invalid UTF-8 gives -1.
    const int columns = n == std::size_t(-1) ? -1 : wcswidth(wide.c_str(), n);
    // The thread's previous locale is put back first, since a locale must not be freed while it is
    // in use.
    uselocale(previous);
    freelocale(utf8);
    return columns;
}

// Names with accented letters and wide characters: every row's later
// columns start at the same terminal column, in the table and the picker.
TEST_F(LanguagesCli, ColumnsLineUpByDisplayWidth) {
    const std::string available = "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available\\";
    ok({"registry", "set", "--machine", available + "fr", "name",
        "Fran\xC3\xA7"
        "ais"});
    ok({"registry", "set", "--machine", available + "ja", "name", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"});
    if (displayColumns("a", 1) < 0) GTEST_SKIP() << "no C.UTF-8 locale for the oracle";

    const std::vector<std::string> rows = lines(ok({"languages"}).out);
    std::vector<int> starts;
    for (const std::string& row : rows) {
        if (row.empty()) break;
        // Finds the first gap of two blanks and then the next non-blank, which is the byte where
        // the second column starts, and turns that into a terminal column.
        starts.push_back(displayColumns(row, row.find_first_not_of(' ', row.find("  "))));
    }
    // The heading and the seven languages of the registry; Catalan is missing without --root. The
    // loop above stopped at the empty line that ends the table.
    ASSERT_GE(starts.size(), 8u);
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], starts[0]) << rows[i];
    EXPECT_NE(ok({"languages"}).out.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E  "), std::string::npos);

    PtySession session({"languages", "pick"});
    if (!session.started()) GTEST_SKIP() << "no pseudo-terminal available";
    ASSERT_TRUE(session.waitFor("Number (")) << session.seen();
    std::vector<int> locales;
    for (std::string row : lines(session.seen())) {
        // The terminal turns each newline into a carriage return and a newline, and lines()
        // removes only the latter.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        const std::size_t at = row.find("_");
        // Picker rows start with a blank, which leaves out the other text. The locale begins two
        // bytes before its underscore, as in "en_US", so at - 2 is where that column starts.
        if (at != std::string::npos && at >= 2 && row.compare(0, 1, " ") == 0)
            locales.push_back(displayColumns(row, at - 2));
    }
    session.type("0\n");
    session.finish();
    ASSERT_GE(locales.size(), 7u) << session.seen();
    for (int column : locales) EXPECT_EQ(column, locales[0]) << session.seen();
}

TEST_F(LanguagesCli, PickAtATerminalCanChooseNothing) {
    ok({"languages", "set-ui", "French"});               // preselects French
    // The byte \x04 typed on an empty line makes the terminal report end of input. All three
    // answers must exit with 1 and store nothing.
    for (const char* answer : {"q\n", "0\n", "\x04"}) {  // the last one: end of input
        PtySession session({"languages", "pick"});
        if (!session.started()) GTEST_SKIP() << "no pseudo-terminal available";
        // The number offered is 2, French, although the document language stored is English: the
        // preselection follows the interface language.
        ASSERT_TRUE(session.waitFor("Number (Enter: 2, 0: none): ")) << session.seen();
        session.type(answer);
        EXPECT_EQ(session.finish(), 1) << session.seen();
        EXPECT_NE(session.seen().find("qzi18n: no language chosen"), std::string::npos) << session.seen();
    }
    // Has to be checked before the next session, which stores French.
    EXPECT_EQ(userValue(kDocKey, "LongName"), "English\n");

    PtySession enter({"languages", "pick"});
    ASSERT_TRUE(enter.waitFor("Number (Enter: 2, 0: none): ")) << enter.seen();
    // An empty answer takes the preselected number, here 2.
    enter.type("\n");
    ASSERT_TRUE(enter.waitFor("Document language: French")) << enter.seen();
    EXPECT_EQ(enter.finish(), 0);
}

}  // namespace
