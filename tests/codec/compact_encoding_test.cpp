// The 2-byte encoding entries against the full table they are built from.
#include "codec/compact_encoding.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <memory>

#include "codec/table_codec.h"
#include "codec/tables.h"
#include "core/charsets.h"
#include "i18n/charset.h"

namespace {

class CompactEncoding : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        charset.reset(QZCharset::Create(GetParam()));
        if (!charset || strcasecmp(charset->GetName(), GetParam()) != 0) GTEST_SKIP() << "no charset data";
        encoder.reset(dynamic_cast<QZQZCharsetOutputCtx*>(
            QZCharsetBase::From(charset.get())->CreateOutputCtx(true, QZOUT_PLAIN)));
        ASSERT_NE(encoder, nullptr);
    }

    std::unique_ptr<QZCharset> charset;
    std::unique_ptr<QZQZCharsetOutputCtx> encoder;
};

// Each unit's compact entry holds its bytes exactly when the full entry is a
// one- or two-byte mapping that is no fallback; every other unit is left to
// the full table.
TEST_P(CompactEncoding, EveryUnitAgreesWithTheFullTable) {
    const uint32_t* index = encoder->encodingIndex();
    const uint32_t* entries = encoder->encodingEntries();
    const uint16_t* compact = qztable::CompactEncoding(index, entries);
    EXPECT_EQ(qztable::CompactEncoding(index, entries), compact) << "built once, shared";
    for (uint32_t u = 0; u < 0x10000; ++u) {
        const uint32_t full = qztable::encodeEntry(index, entries, uint16_t(u));
        const unsigned count = qztable::byteCount(full);
        const bool representable =
            !qztable::isFallback(full) && ((count == 1 && (full & 0xFF)) || (count == 2 && (full & 0xFF00)));
        if (!representable) {
            ASSERT_EQ(compact[u], 0) << std::hex << u;
        } else {
            ASSERT_EQ(compact[u], full & (count == 1 ? 0xFFu : 0xFFFFu)) << std::hex << u;
        }
    }
}

// Entries that do not fit: none, a fallback, three bytes, a zero byte.
TEST(CompactEntry, LeavesWhatItCannotHoldToTheFullTable) {
    EXPECT_EQ(qztable::CompactEntry(0), 0);
    EXPECT_EQ(qztable::CompactEntry(qztable::makeEncode(1, 0x41, true)), 0);
    EXPECT_EQ(qztable::CompactEntry(qztable::makeEncode(3, 0x8FA2B1, false)), 0);
    EXPECT_EQ(qztable::CompactEntry(qztable::makeEncode(1, 0x00, false)), 0);
    EXPECT_EQ(qztable::CompactEntry(qztable::makeEncode(2, 0x0041, false)), 0);
    EXPECT_EQ(qztable::CompactEntry(qztable::makeEncode(1, 0xE9, false)), 0xE9);
    EXPECT_EQ(qztable::CompactEntry(qztable::makeEncode(2, 0x82A0, false)), 0x82A0);
}

INSTANTIATE_TEST_SUITE_P(Tables, CompactEncoding,
                         ::testing::Values("windows-1252", "windows-932", "windows-936", "windows-950",
                                           "windows-1258"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
