/*
 * Checks how a locale name maps to a Windows ANSI code page number, and how GetACP chooses that
 * number from the environment. A table drives the plain mapping, while a fixture clears the
 * variables, lets each test set its own and puts the old values back. GetACP keeps its first
 * answer, so a changed variable shows only after SetACPForTesting(0).
 */
#include "os/acp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct LocaleCase {
    const char* locale;
    unsigned codePage;
};

// More than the language can count: zh divides by territory, and sr by modifier, so
// sr_RS.UTF-8@latin gives 1250 but sr_RS.UTF-8 gives 1251. The codeset does not: ru_RU.KOI8-R
// still gives 1251.
const LocaleCase kLocaleCases[] = {
    {"ja_JP.UTF-8", 932},
    {"ja", 932},
    {"zh_CN.GB18030", 936},
    {"zh_SG", 936},
    {"zh", 936},
    {"zh_TW.Big5", 950},
    {"zh_HK.UTF-8", 950},
    {"zh_MO", 950},
    {"ko_KR.EUC-KR", 949},
    {"th_TH.TIS-620", 874},
    {"cs_CZ.UTF-8", 1250},
    {"pl_PL", 1250},
    {"hu_HU", 1250},
    {"sq_AL", 1250},
    {"sr_RS@latin", 1250},
    {"sr_RS.UTF-8@latin", 1250},
    {"sr_RS.UTF-8", 1251},
    {"ru_RU.KOI8-R", 1251},
    {"uk_UA", 1251},
    {"bg_BG", 1251},
    {"mn_MN", 1251},
    {"el_GR.UTF-8", 1253},
    {"tr_TR", 1254},
    {"az_AZ", 1254},
    {"he_IL", 1255},
    {"iw_IL", 1255},
    {"ar_EG.UTF-8", 1256},
    {"fa_IR", 1256},
    {"ur_PK", 1256},
    {"lt_LT", 1257},
    {"lv_LV", 1257},
    {"et_EE", 1257},
    {"vi_VN", 1258},
    {"en_US.UTF-8", 1252},
    {"de_DE@euro", 1252},
    {"C", 1252},
    {"POSIX", 1252},
    {"", 1252},
    // A language code must end at a separator: Konkani is not Korean,
    // Swedish not Slovak, a made-up "jav" not Japanese.
    {"kok_IN", 1252},
    {"sv_SE", 1252},
    {"jav", 1252},
    {"trv", 1252},
};

TEST(AcpFromLocaleName, FollowsTheWindowsDefaultForEachLanguage) {
    for (const auto& c : kLocaleCases)
        EXPECT_EQ(qzos::AcpFromLocaleName(c.locale), c.codePage) << '"' << c.locale << '"';
    EXPECT_EQ(qzos::AcpFromLocaleName(nullptr), 1252u);
}

// Sets the variables GetACP reads and restores them afterwards.
class GetAcpTest : public ::testing::Test {
  protected:
    const char* const names[4] = {"QZ_ACP", "LC_ALL", "LC_CTYPE", "LANG"};
    std::string saved[4];
    // Tells a variable that was unset from one set to an empty string; saved is empty for both.
    bool had[4] = {};

    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            const char* v = std::getenv(names[i]);
            had[i] = v != nullptr;
            if (v) saved[i] = v;
            unsetenv(names[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i) {
            if (had[i])
                setenv(names[i], saved[i].c_str(), 1);
            else
                unsetenv(names[i]);
        }
        qzos::SetACPForTesting(0);
    }
    unsigned freshAcp() {
        // Zero drops the kept answer, so the next GetACP reads the environment again.
        qzos::SetACPForTesting(0);
        return qzos::GetACP();
    }
};

TEST_F(GetAcpTest, NumericOverrideWins) {
    setenv("LANG", "ja_JP.UTF-8", 1);
    setenv("QZ_ACP", "1251", 1);
    EXPECT_EQ(freshAcp(), 1251u);
}

TEST_F(GetAcpTest, MalformedOverrideFallsBackToTheLocale) {
    setenv("LANG", "ko_KR.UTF-8", 1);
    for (const char* bad : {"", "abc", "932x", "0", "70000", "-5"}) {
        setenv("QZ_ACP", bad, 1);
        EXPECT_EQ(freshAcp(), 949u) << '"' << bad << '"';
    }
}

// Variables are added from the weakest to the strongest, so each new value must override those
// already set.
TEST_F(GetAcpTest, LocaleVariablesInPosixPrecedence) {
    EXPECT_EQ(freshAcp(), 1252u);  // nothing set
    setenv("LANG", "el_GR.UTF-8", 1);
    EXPECT_EQ(freshAcp(), 1253u);
    setenv("LC_CTYPE", "he_IL.UTF-8", 1);
    EXPECT_EQ(freshAcp(), 1255u);
    setenv("LC_ALL", "", 1);  // empty: not set
    EXPECT_EQ(freshAcp(), 1255u);
    setenv("LC_ALL", "th_TH.UTF-8", 1);
    EXPECT_EQ(freshAcp(), 874u);
}

TEST_F(GetAcpTest, ReadOncePerProcess) {
    setenv("QZ_ACP", "932", 1);
    EXPECT_EQ(freshAcp(), 932u);
    // GetACP is called directly from here on, not through freshAcp, so the kept 932 must outlive
    // the change to 936.
    setenv("QZ_ACP", "936", 1);
    EXPECT_EQ(qzos::GetACP(), 932u);
    qzos::SetACPForTesting(1257);
    EXPECT_EQ(qzos::GetACP(), 1257u);
}

}  // namespace
