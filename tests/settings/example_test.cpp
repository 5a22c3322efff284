// The example installation: examples/setup.reg imported into a machine hive
// and examples/scripts/i18n.xml, as the demo uses them.
#include <iterator>

#include "syscore/regfile.h"

#include "settings_fixture.h"

namespace {

using A = CQZOriginInfoAccess;
using ExampleInstallation = SettingsEnvironment;

// Follows the start-up path: the registry file is parsed and applied first, because Init reads the
// installed and available languages from it, and then Init adds what the XML file under the given
// directory holds.
TEST_F(ExampleInstallation, StartsUpWithTheExampleSetupAndConfiguration) {
    std::ifstream in(I18N_SOURCE_DIR "/examples/setup.reg", std::ios::binary);
    if (!in) GTEST_SKIP() << "examples/setup.reg not present";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const qzreg::RegParseResult parsed = qzreg::ParseRegFile(bytes);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_GE(qzreg::Apply(parsed.changes), 0);

    // The sink has to exist before Init runs, or errors logged during start-up would not be
    // captured.
    CaptureSink sink;
    CQZOriginInfo info;
    A::Init(info, I18N_SOURCE_DIR "/examples");
    EXPECT_TRUE(sink.errors().empty()) << sink.errors()[0];

    // Installed languages first, then the available ones, then the file's.
    const std::vector<std::pair<std::string, int>> expected = {{"English", 0}, {"French", 0},
                                                               {"German", 0},  {"Japanese", 0},
                                                               {"Swedish", 1}, {"Chinese (Simplified)", 1},
                                                               {"Russian", 1}, {"Catalan", 2}};
    const std::vector<usl_item>& rows = A::Present(info);
    // Stops the test on a wrong count, so the loop cannot index past the expected list.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].longName.str(), expected[i].first) << i;
        EXPECT_EQ(rows[i].status, expected[i].second) << i;
        const _Long_Short_Name& rec = A::Index(info)[rows[i].longName];
        EXPECT_EQ(rec.locale.str(), rows[i].locale.str()) << i;
        EXPECT_EQ(rec.forsetlocale.str(), rec.locale.str() + ".UTF-8") << "every locale has its name";
    }
    // With each row already looked up by its long name, equal sizes mean that the index holds no
    // other names.
    EXPECT_EQ(A::Index(info).size(), rows.size());
    EXPECT_EQ(A::Index(info)[qz_utf8string("Japanese")].codepage, 932);
    // The LCID is kept as decimal text; 1049 is 0x419, Russian.
    EXPECT_EQ(A::Index(info)[qz_utf8string("Russian")].lcid.str(), "1049");
    EXPECT_EQ(A::Index(info)[qz_utf8string("Catalan")].forsetlocale.str(), "ca_ES.UTF-8");
    EXPECT_TRUE(A::UseCsLang(info));
    EXPECT_EQ(A::CsLangName(info).str(), "Japanese");
    EXPECT_FALSE(A::ForceDoc(info)) << "the forcing switch is off";
    EXPECT_FALSE(A::FontFinder(info).empty());
    EXPECT_FALSE(A::FontFinder2(info).empty());
    // These counts mirror the font sections of the example i18n.xml and must change along with it.
    EXPECT_EQ(A::T1(info).size(), 4u);
    EXPECT_EQ(A::TTF(info).size(), 3u);
}

}  // namespace
