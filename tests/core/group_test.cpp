// Charset groups for every code page of the catalogue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "core/charsets.h"
#include "core/group.h"
#include "core_support.h"

using coretest::Convert;
using coretest::RegistryFixture;

namespace {

// Registries are empty at the start of each test, so every group is built from scratch and not
// from what another test left behind.
class Groups : public RegistryFixture {};

TEST_F(Groups, EveryCodePage) {
    for (const testdata::CodePage& page : testdata::kCodePages) {
        SCOPED_TRACE(page.number);
        std::unique_ptr<QZCharsetGroup> group(QZCharsetGroup::Create(page.number));
        ASSERT_NE(group, nullptr);
        // The group keeps ownership of what it hands out, so these pointers are not wrapped or
        // deleted.
        QZCharset* cp = group->GetCharset(QZCS_CODEPAGE);
        QZCharset* web = group->GetCharset(QZCS_WEB);
        EXPECT_STREQ(cp->GetName(), page.name);
        EXPECT_EQ(typeid(*cp), typeid(QZQZCharsetCharset));
        EXPECT_STREQ(web->GetName(), page.webName);
        EXPECT_EQ(typeid(*web), typeid(QZQZCharsetCharset));
        EXPECT_STREQ(group->GetCharset(QZCS_UTF8)->GetName(), "UTF-8");
        // Ids 0 to 4 are the whole valid range; the bookkeeping test below shows that 5 gives
        // null.
        for (int id = 0; id < 5; ++id) EXPECT_NE(group->GetTransform(QZTransformID(id)), nullptr) << id;

        // ASCII with inner zero bytes survives a round trip through UTF-8 and HTML.
        const std::string ascii("a\0<&b>\0", 7);
        std::string utf8 = Convert(group->GetTransform(QZTR_CP_TO_UTF8), ascii);
        EXPECT_EQ(utf8, ascii);
        EXPECT_EQ(Convert(group->GetTransform(QZTR_UTF8_TO_CP), utf8), ascii);
        std::string html = Convert(group->GetTransform(QZTR_CP_TO_HTML), ascii);
        // The length must be explicit because of the zero bytes: 1 + 1 + 4 + 5 + 1 + 4 + 1 = 17,
        // the three markup characters having grown into entities.
        EXPECT_EQ(html, std::string("a\0&lt;&amp;b&gt;\0", 17));
        EXPECT_EQ(Convert(group->GetTransform(QZTR_HTML_TO_CP), html), ascii);
        // A character outside every code page: "?" as plain text, a reference in HTML.
        EXPECT_EQ(Convert(group->GetTransform(QZTR_UTF8_TO_CP),
                          "\xea\xb0\x80"
                          "x"),
                  page.number == 949 ? "\xb0\xa1x" : "?x");
        // Here the reference is resolved first and the character then fails to map, so plain "?"
        // comes out. This holds for 949 as well, although that page does have the Hangul syllable
        // U+AC00 tested just before, as B0 A1.
        EXPECT_EQ(Convert(group->GetTransform(QZTR_HTML_TO_CP), "&#xFFFF;"), "?");
    }
}

TEST_F(Groups, UnknownCodePageGivesNoGroup) {
    EXPECT_EQ(QZCharsetGroup::Create(437), nullptr);
    // Zero is not taken as a request for the current ANSI code page, although the fixture has set
    // one.
    EXPECT_EQ(QZCharsetGroup::Create(0), nullptr);
}

TEST_F(Groups, CountsAreBookkeepingOnly) {
    std::unique_ptr<QZCharsetGroup> group(QZCharsetGroup::Create(1252));
    ASSERT_NE(group, nullptr);
    auto* impl = static_cast<QZCharsetGroupImpl*>(group.get());
    // An invalid id gives null and leaves the charset count alone, or the three releases below
    // would not end at exactly -3.
    EXPECT_EQ(group->GetCharset(QZCharsetID(3)), nullptr);
    EXPECT_EQ(group->GetTransform(QZTransformID(5)), nullptr);
    group->ReleaseTransform(QZTransformID(5));
    EXPECT_EQ(impl->TransformCount(), 0);
    for (int i = 0; i < 3; ++i) group->ReleaseCharset(QZCS_CODEPAGE);
    EXPECT_EQ(impl->CharsetCount(), -3);
    // Even with the count below zero the charset is still there and usable: releasing never
    // destroys it, and this call merely raises the count from -3 to -2.
    EXPECT_STREQ(group->GetCharset(QZCS_CODEPAGE)->GetName(), "windows-1252");
    EXPECT_EQ(impl->CharsetCount(), -2);
    group->GetTransform(QZTR_CP_TO_UTF8);
    EXPECT_EQ(impl->TransformCount(), 1);
}

TEST_F(Groups, TwoGroupsShareRecordsNotObjects) {
    std::unique_ptr<QZCharsetGroup> a(QZCharsetGroup::Create(932)), b(QZCharsetGroup::Create(932));
    ASSERT_TRUE(a && b);
    QZCharset* ca = a->GetCharset(QZCS_CODEPAGE);
    QZCharset* cb = b->GetCharset(QZCS_CODEPAGE);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(static_cast<QZQZCharsetCharset*>(ca)->Data(), static_cast<QZQZCharsetCharset*>(cb)->Data());
    EXPECT_NE(a->GetTransform(QZTR_CP_TO_UTF8), b->GetTransform(QZTR_CP_TO_UTF8));

    // The transformer has to be built while a still exists, since its transform is fetched from a.
    std::unique_ptr<QZPCharTransformer> fromA(QZPCharTransformer::Create(a->GetTransform(QZTR_CP_TO_UTF8)));
    a.reset();
    EXPECT_STREQ((*fromA)("\x93\xfa\x96\x7b"), "\xe6\x97\xa5\xe6\x9c\xac");  // outlives its group
    // Destroying a must not disturb b, although both used the same record.
    EXPECT_EQ(Convert(b->GetTransform(QZTR_UTF8_TO_CP), "\xe6\x97\xa5\xe6\x9c\xac"), "\x93\xfa\x96\x7b");
}

}  // namespace
