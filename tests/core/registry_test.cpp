// The standard registries of the ANSI code page, the lock counter and the
// code-page name helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "core/charsets.h"
#include "core/registry.h"
#include "core_support.h"
#include "i18n/helper.h"

using coretest::RegistryFixture;

namespace {

// Checks how the process-wide charset and transform registries come into being, count references
// and go away again. Both helpers read the state afresh on each call, so a test can compare
// `count` and `ready` before and after a get or release. The basic rule is that a get makes the
// registry if needed and adds a reference, and the release that brings the count to 0 destroys it.
// The transform registry takes charset references of its own, so the two counts are linked and the
// order of calls matters. The remaining tests cover the lock counter, the names built from code
// page numbers, and the behaviour under code page 437.
qzcore::RegistryState charsets() { return qzcore::CharsetRegistryState(); }
qzcore::RegistryState transforms() { return qzcore::TransformRegistryState(); }

class StandardRegistry : public RegistryFixture {};

TEST_F(StandardRegistry, CharsetsOfCodePage1252) {
    QZCharset* cp = QZCharset::GetCharset(QZCS_CODEPAGE);
    QZCharset* web = QZCharset::GetCharset(QZCS_WEB);
    QZCharset* utf8 = QZCharset::GetCharset(QZCS_UTF8);
    ASSERT_TRUE(cp && web && utf8);
    EXPECT_STREQ(cp->GetName(), "windows-1252");
    // Dereferencing inside typeid compares the object's exact class, so a class derived from the
    // expected one would fail here.
    EXPECT_EQ(typeid(*cp), typeid(QZQZCharsetCharset));
    EXPECT_STREQ(web->GetName(), "ISO-8859-1");
    EXPECT_STREQ(utf8->GetName(), "UTF-8");
    EXPECT_EQ(charsets().count, 3);
    // A release names the identifier, not the pointer. Three different identifiers gave a count of
    // 3, so the registry goes only with the third release.
    for (QZCharsetID id : {QZCS_CODEPAGE, QZCS_WEB, QZCS_UTF8}) QZCharset::ReleaseCharset(id);
    EXPECT_FALSE(charsets().ready);
}

TEST_F(StandardRegistry, IdentifiersOutOfRangeCountNothing) {
    // This reference keeps the count at 1, so a wrong call below would show as 2 or as 0.
    QZCharset* held = QZCharset::GetCharset(QZCS_UTF8);
    ASSERT_NE(held, nullptr);
    // The valid charset identifiers are 0 to 2; 3 and -1 lie just outside either end.
    EXPECT_EQ(QZCharset::GetCharset(QZCharsetID(3)), nullptr);
    EXPECT_EQ(QZCharset::GetCharset(QZCharsetID(-1)), nullptr);
    QZCharset::ReleaseCharset(QZCharsetID(3));
    // Read before the first transform call, because making the transform registry takes charset
    // references too and would change this count.
    EXPECT_EQ(charsets().count, 1);
    EXPECT_EQ(QZTransform::GetTransform(QZTransformID(5)), nullptr);
    EXPECT_EQ(QZTransform::GetTransform(QZTransformID(-1)), nullptr);
    QZTransform::ReleaseTransform(QZTransformID(7));
    EXPECT_EQ(transforms().count, 0);
    EXPECT_TRUE(transforms().ready);  // made by the calls, as a first use does
    QZCharset::ReleaseCharset(QZCS_UTF8);
}

TEST_F(StandardRegistry, DestroyedAtLastReleaseAndMadeAgain) {
    QZCharset* first = QZCharset::GetCharset(QZCS_CODEPAGE);
    // The same identifier gives the same object but still adds a reference, so the count is now 2
    // and two releases are needed.
    EXPECT_EQ(QZCharset::GetCharset(QZCS_CODEPAGE), first);
    QZCharset::ReleaseCharset(QZCS_CODEPAGE);
    EXPECT_TRUE(charsets().ready);
    EXPECT_STREQ(first->GetName(), "windows-1252");  // still alive after the first release
    QZCharset::ReleaseCharset(QZCS_CODEPAGE);
    EXPECT_FALSE(charsets().ready);
    EXPECT_EQ(charsets().count, 0);

    // `first` must not be used any more. The new pointer is not compared with it, since a new
    // object may land at the old address; the name is checked instead.
    QZCharset* again = QZCharset::GetCharset(QZCS_CODEPAGE);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(charsets().ready);
    EXPECT_STREQ(again->GetName(), "windows-1252");
    QZCharset::ReleaseCharset(QZCS_CODEPAGE);
}

TEST_F(StandardRegistry, TransformRegistryHoldsTheCharsets) {
    QZTransform* toUtf8 = QZTransform::GetTransform(QZTR_CP_TO_UTF8);
    ASSERT_NE(toUtf8, nullptr);
    EXPECT_TRUE(transforms().ready);
    EXPECT_TRUE(charsets().ready);
    // No charset was asked for directly, so all 3 references belong to the transform registry.
    EXPECT_EQ(charsets().count, 3);
    EXPECT_EQ(coretest::Convert(toUtf8, "caf\xe9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");
    // The last transform reference goes, and with it the registry's three charset references, so
    // both registries end together.
    QZTransform::ReleaseTransform(QZTR_CP_TO_UTF8);
    EXPECT_FALSE(transforms().ready);
    EXPECT_FALSE(charsets().ready);
}

TEST_F(StandardRegistry, TransformsLeaveCharsetsHeldByOthers) {
    QZCharset* cp = QZCharset::GetCharset(QZCS_CODEPAGE);
    // The returned pointer is not needed; only the effect on the two registries is under test.
    QZTransform::GetTransform(QZTR_UTF8_TO_CP);
    QZTransform::ReleaseTransform(QZTR_UTF8_TO_CP);
    EXPECT_FALSE(transforms().ready);
    EXPECT_TRUE(charsets().ready);
    // The transform registry gave back its own references and no more, which leaves the one taken
    // at the top of the test.
    EXPECT_EQ(charsets().count, 1);
    EXPECT_STREQ(cp->GetName(), "windows-1252");
    QZCharset::ReleaseCharset(QZCS_CODEPAGE);
    EXPECT_FALSE(charsets().ready);
}

// The five standard conversions of 1252, as the helper facade names them.
TEST_F(StandardRegistry, FiveStandardTransforms) {
    // The euro sign is 0x80 in windows-1252 but has no place in ISO-8859-1, so the conversions to
    // HTML and to the web charset write it as &#8364; while 0xE9 stays one byte. The Chinese
    // character in the second row has no place in 1252 and becomes '?'. Only the conversion from
    // plain text escapes '<' and '&'; the one from HTML keeps the tags.
    struct Case {
        QZTransformID id;
        std::string in, out;
    } cases[] = {
        {QZTR_CP_TO_UTF8, "\x80 <\xe9>", "\xe2\x82\xac <\xc3\xa9>"},
        {QZTR_UTF8_TO_CP, "\xe2\x82\xac \xc3\xa9 \xe4\xb8\x80", "\x80 \xe9 ?"},
        {QZTR_CP_TO_HTML, "<\xe9&\x80>", "&lt;\xe9&amp;&#8364;&gt;"},
        {QZTR_HTML_TO_CP, "&lt;&eacute;&#8364;\x80", "<\xe9\x80\x80"},
        {QZTR_CPHTML_TO_WEB, "<b>\xe9\x80</b>", "<b>\xe9&#8364;</b>"},
    };
    for (const Case& c : cases) {
        QZTransform* t = QZTransform::GetTransform(c.id);
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(coretest::Convert(t, c.in), c.out) << "transform " << c.id;
        QZTransform::ReleaseTransform(c.id);
    }
}

// The counter belongs to the process and earlier tests may have raised it, so the loop first
// brings it down to 0.
TEST_F(StandardRegistry, LockCounter) {
    while (qzcore::RegistryLockCounter() > 0) qz_exit_i18n();
    QZCharset::GetCharset(QZCS_UTF8);  // finds it at 0 and takes the lock into use
    QZCharset::ReleaseCharset(QZCS_UTF8);
    // The release does not lower the counter: the 1 added by the first use stays until a
    // qz_exit_i18n call.
    EXPECT_EQ(qzcore::RegistryLockCounter(), 1);
    qz_init_i18n();
    qz_init_i18n();
    // 1 from the first use and 2 from the init calls, so the three exits below bring it exactly to
    // 0.
    EXPECT_EQ(qzcore::RegistryLockCounter(), 3);
    qz_exit_i18n();
    qz_exit_i18n();
    qz_exit_i18n();
    EXPECT_EQ(qzcore::RegistryLockCounter(), 0);
    qz_exit_i18n();  // unmatched: stays at 0
    EXPECT_EQ(qzcore::RegistryLockCounter(), 0);
    // After the counter has dropped to 0, the next use raises it to 1 again, just as the first one
    // did.
    QZCharset::GetCharset(QZCS_UTF8);
    EXPECT_EQ(qzcore::RegistryLockCounter(), 1);
    QZCharset::ReleaseCharset(QZCS_UTF8);
}

TEST(CodePageNames, WindowsNameFromCodePage) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    // "windows-1252" with its terminator would fit in 13 bytes, yet 13 is refused: the size must
    // hold "windows-" (8), five digits and the terminator, 14 in all. A refusal returns 0 and
    // leaves the buffer as it was.
    EXPECT_EQ(QZCharsetImpl::GetWinCharsetNameFromCP(1252, buffer, 13), 0);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(QZCharsetImpl::GetWinCharsetNameFromCP(1252, buffer, 14), 12);
    EXPECT_STREQ(buffer, "windows-1252");
    // The result is the length without the terminator: 8 + 5 = 13.
    EXPECT_EQ(QZCharsetImpl::GetWinCharsetNameFromCP(65535, buffer, 14), 13);
    EXPECT_STREQ(buffer, "windows-65535");
    // A number wider than 16 bits is cut at the size given, never written past it.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(QZCharsetImpl::GetWinCharsetNameFromCP(4294967295u, buffer, 14), 13);
    EXPECT_STREQ(buffer, "windows-42949");
    // With size 14 the terminator sits at index 13, so index 14 is the first byte that must stay
    // untouched.
    EXPECT_EQ(buffer[14], 'x');
    EXPECT_EQ(QZCharsetImpl::GetWinCharsetNameFromCP(1252, nullptr, 14), 0);
}

TEST_F(StandardRegistry, AnsiCodePageName) {
    char buffer[50];
    EXPECT_EQ(QZCharsetImpl::GetQZCharsetACP(), 1252);
    EXPECT_EQ(QZCharsetImpl::GetQZCharsetName(buffer, sizeof buffer), 12);
    EXPECT_STREQ(buffer, "windows-1252");
}

// An ANSI code page the catalogue does not know: the system default charset
// and UTF-8 as web charset.
void expectCodePage437Fallback() {
    QZCharset* cp = QZCharset::GetCharset(QZCS_CODEPAGE);
    QZCharset* web = QZCharset::GetCharset(QZCS_WEB);
    QZCharset* utf8 = QZCharset::GetCharset(QZCS_UTF8);
    // A failed ASSERT leaves only this function, which must return void for it; the calling test
    // goes on.
    ASSERT_TRUE(cp && web && utf8);
    EXPECT_EQ(typeid(*cp), typeid(QZDefaultCharset));
    EXPECT_STREQ(cp->GetName(), "windows-437");
    EXPECT_STREQ(web->GetName(), "UTF-8");
    // Both are named UTF-8 but are separate objects.
    EXPECT_NE(web, utf8);
    for (QZCharsetID id : {QZCS_CODEPAGE, QZCS_WEB, QZCS_UTF8}) QZCharset::ReleaseCharset(id);

    qz_i18n_helper helper;  // converts through the system's code page 437
    // In code page 437 the byte 0x82 is e acute, in both directions. The euro sign has no code
    // there, so it comes back as '?'.
    EXPECT_STREQ(helper.qz_2_utf8()("\x82t\x82"), "\xc3\xa9t\xc3\xa9");
    EXPECT_STREQ(helper.utf8_2_qz()("\xc3\xa9\xe2\x82\xac"), "\x82?");
    EXPECT_STREQ(helper.qz_2_html()("\x82<"), "\xc3\xa9&lt;");  // the web charset is UTF-8
}

TEST_F(StandardRegistry, UnknownAnsiCodePageFallsBack) {
    // The shared checks expect page 437 to be in force, so this comes first.
    Empty(437);
    expectCodePage437Fallback();
}

// The same, with the code page coming from the environment as in a real
// process (ctest runs this test once more with QZ_ACP=437).
TEST(AnsiCodePageFromEnvironment, CodePage437) {
    // The null test must come first, as a std::string cannot be built from a null pointer.
    const char* acp = std::getenv("QZ_ACP");
    if (!acp || std::string(acp) != "437") GTEST_SKIP() << "run with QZ_ACP=437";
    ASSERT_EQ(QZCharsetImpl::GetQZCharsetACP(), 437);
    expectCodePage437Fallback();
}

}  // namespace
