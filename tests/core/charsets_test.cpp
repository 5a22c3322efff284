// Charset creation by name and what each charset makes.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "codec/default_codec.h"
#include "codec/html_output.h"
#include "codec/iterators.h"
#include "codec/table_codec.h"
#include "codec/utf8_codec.h"
#include "core/charsets.h"
#include "core_support.h"
#include "i18n/catalog.h"

using coretest::RegistryFixture;

namespace {

// The fixture empties the registries and sets the ANSI code page to 1252 before each test, then
// empties them again afterwards. The tests lean on both: usage counts are not carried over from an
// earlier test, and the system charset reports itself as windows-1252.
class CharsetCreate : public RegistryFixture {};

TEST_F(CharsetCreate, Utf8InAnyCase) {
    // The spelling passed in does not survive: each variant reports the canonical "UTF-8".
    for (const char* name : {"UTF-8", "utf-8", "Utf-8"}) {
        std::unique_ptr<QZCharset> c(QZCharset::Create(name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(coretest::TypeOf(*c), typeid(QZUTF8Charset)) << name;
        EXPECT_STREQ(c->GetName(), "UTF-8");
        EXPECT_STREQ(c->GetLabel(), "");
    }
}

TEST_F(CharsetCreate, DefaultAndUnknownNamesGiveTheSystemCharset) {
    // The last name shows that table-driven names are matched by case, unlike UTF-8: in capitals
    // it misses the table and falls back. The fallback's name is then "windows-1252" too, so only
    // the type check tells the two apart.
    for (const char* name : {"default", "no-such-charset", "", "WINDOWS-1252"}) {
        std::unique_ptr<QZCharset> c(QZCharset::Create(name));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(coretest::TypeOf(*c), typeid(QZDefaultCharset)) << name;
        EXPECT_STREQ(c->GetName(), "windows-1252") << name;  // named after the ANSI code page
        EXPECT_STREQ(c->GetLabel(), "");
    }
}

// Null is kept apart from the empty string, which gives the system charset.
TEST_F(CharsetCreate, NullNameGivesNull) { EXPECT_EQ(QZCharset::Create(nullptr), nullptr); }

TEST_F(CharsetCreate, TableDrivenCharsetCountsItsRecord) {
    std::unique_ptr<QZCharset> c(QZCharset::Create("windows-1252"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(coretest::TypeOf(*c), typeid(QZQZCharsetCharset));
    EXPECT_STREQ(c->GetName(), "windows-1252");
    // A filled label also separates this charset from the system one, which has the same name here
    // but an empty label.
    EXPECT_STRNE(c->GetLabel(), "");
    const cs_data* data = static_cast<QZQZCharsetCharset*>(c.get())->Data();
    // Both counts are read while c is alive, so they already include it and serve as the baseline.
    int usage = data->usage, dllUsage = data->dll->usage;
    {
        // A second charset of the same name is a new object over the same record. It adds one to
        // the record and one to its library, and gives both back when the block ends.
        std::unique_ptr<QZCharset> second(QZCharset::Create("windows-1252"));
        EXPECT_EQ(static_cast<QZQZCharsetCharset*>(second.get())->Data(), data);
        EXPECT_EQ(data->usage, usage + 1);
        EXPECT_EQ(data->dll->usage, dllUsage + 1);
    }
    EXPECT_EQ(data->usage, usage);
    EXPECT_EQ(data->dll->usage, dllUsage);
}

// Which decoder, encoder and iterator each kind of charset makes.
TEST_F(CharsetCreate, FactoryTable) {
    std::unique_ptr<QZCharset> table(QZCharset::Create("windows-1252"));
    std::unique_ptr<QZCharset> utf8(QZCharset::Create("UTF-8"));
    std::unique_ptr<QZCharset> system(QZCharset::Create("default"));
    // These pointers are borrowed; the three owners above must live to the end of the test.
    const QZCharsetBase* t = QZCharsetBase::From(table.get());
    const QZCharsetBase* u = QZCharsetBase::From(utf8.get());
    const QZCharsetBase* d = QZCharsetBase::From(system.get());
    ASSERT_TRUE(t && u && d);

    // The context lives only for the call. Its type name is returned as a string so that the
    // comparisons below go by content, not by pointer.
    auto in = [](const QZCharsetBase* c, bool main) {
        std::unique_ptr<QZInputCtx> ctx(c->CreateInputCtx(main));
        return std::string(coretest::TypeOf(*ctx).name());
    };
    auto out = [](const QZCharsetBase* c, bool strict, int kind) {
        std::unique_ptr<QZOutputCtx> ctx(c->CreateOutputCtx(strict, kind));
        return std::string(coretest::TypeOf(*ctx).name());
    };
    auto name = [](const std::type_info& type) { return std::string(type.name()); };

    // The flag is passed as main to the decoders and as strict to the encoders, and changes the
    // type of neither.
    for (bool flag : {true, false}) {
        EXPECT_EQ(in(t, flag), name(typeid(QZQZCharsetInputCtx)));
        EXPECT_EQ(in(u, flag), name(typeid(QZUTF8InputCtx)));
        EXPECT_EQ(in(d, flag), name(typeid(QZDefaultCharsetInputCtx)));
        EXPECT_EQ(out(t, flag, 0), name(typeid(QZQZCharsetOutputCtx)));
        EXPECT_EQ(out(t, flag, 1), name(typeid(QZQZCharsetHTMLOutputCtx)));
        EXPECT_EQ(out(t, flag, 2), name(typeid(QZQZCharsetNCROutputCtx)));
        // Kind 7 is outside the 0 to 2 used above. Table and system charsets treat it like 2,
        // giving numeric references.
        EXPECT_EQ(out(t, flag, 7), name(typeid(QZQZCharsetNCROutputCtx)));
        EXPECT_EQ(out(u, flag, 0), name(typeid(QZUTF8OutputCtx)));
        EXPECT_EQ(out(u, flag, 1), name(typeid(QZUTF8HTMLOutputCtx)));
        // UTF-8 has no separate encoder for kind 2 and uses the plain one, yet kind 7 gives its
        // HTML encoder. The two kinds are therefore not interchangeable here.
        EXPECT_EQ(out(u, flag, 2), name(typeid(QZUTF8OutputCtx)));
        EXPECT_EQ(out(u, flag, 7), name(typeid(QZUTF8HTMLOutputCtx)));
        EXPECT_EQ(out(d, flag, 0), name(typeid(QZDefaultCharsetOuputCtx)));
        EXPECT_EQ(out(d, flag, 1), name(typeid(QZDefaultCharsetHTMLOuputCtx)));
        EXPECT_EQ(out(d, flag, 2), name(typeid(QZDefaultCharsetNCROuputCtx)));
        EXPECT_EQ(out(d, flag, 7), name(typeid(QZDefaultCharsetNCROuputCtx)));
    }

    const cs_data* data = static_cast<const QZQZCharsetCharset*>(t)->Data();
    EXPECT_EQ(t->GetDecodeTable(true), data->decodeTable);
    EXPECT_EQ(t->GetDecodeTable(false), data->altDecodeTable);
    EXPECT_EQ(u->GetDecodeTable(true), nullptr);
    EXPECT_EQ(d->GetDecodeTable(true), nullptr);

    std::unique_ptr<QZPCharIterator> ti(t->CreateIterator()), ui(u->CreateIterator());
    ASSERT_TRUE(ti && ui);
    EXPECT_EQ(coretest::TypeOf(*ti), typeid(QZPCharIteratorImpl));
    EXPECT_EQ(coretest::TypeOf(*ui), typeid(QZPCharIteratorUTF8Impl));
    // The system charset has no iterator, so callers have to check for null before walking its
    // text.
    EXPECT_EQ(d->CreateIterator(), nullptr);
    EXPECT_EQ(QZPCharIterator::Create(system.get()), nullptr);
    EXPECT_EQ(QZPCharIterator::Create(nullptr), nullptr);
}

// ISO-8859-1's alternate table is the windows-1252 decoding browsers use.
TEST_F(CharsetCreate, AlternateTableDecodes) {
    coretest::Recipe mainTable("ISO-8859-1", 0, "UTF-8", 0);
    coretest::Recipe altTable("ISO-8859-1", QZMODE_IN_ALT, "UTF-8", 0);
    EXPECT_EQ(mainTable("\x80\xe9"), "\xc2\x80\xc3\xa9");
    // Byte 80 is U+0080 in the main table, written C2 80, but the euro sign U+20AC in the
    // alternate one, written E2 82 AC. E9 is the same letter in both.
    EXPECT_EQ(altTable("\x80\xe9"), "\xe2\x82\xac\xc3\xa9");
}

}  // namespace
