#include "codec/contexts.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/utf8_codec.h"
#include "support/streaming.h"

namespace {

std::string Text(const ByteBuffer& b) { return std::string(b.data, b.length); }

// What a transformer does with a context for one string.
template <class Ctx, class In>
void Drive(Ctx& ctx, const In* begin, const In* end) {
    ctx.Reset();
    ctx.Convert(begin, end);
    ctx.Flush();
    if (!ctx.result.data) ctx.result.reserve(1);
    ctx.result.data[ctx.result.length] = 0;
}

void DriveBytes(QZTransformCtxImpl& ctx, const std::string& in) {
    Drive(ctx, in.data(), in.data() + in.size());
}

TEST(TransformCtx, EmptyInputGivesAnEmptyTerminatedResult) {
    QZTransformCtxImpl bytes(new QZUTF8InputCtx, new QZUTF8OutputCtx);
    DriveBytes(bytes, "");
    EXPECT_EQ(bytes.result.length, 0u);
    EXPECT_EQ(bytes.result.capacity, 128u);
    EXPECT_EQ(bytes.result.data[0], 0);

    QZToUnicodeTransformCtxImpl units(new QZUTF8InputCtx);
    Drive(units, static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
    EXPECT_EQ(units.result.length, 0u);
    EXPECT_EQ(units.result.data[0], 0);
}

TEST(TransformCtx, DecoderLeftoversPassThroughTheEncoder) {
    QZTransformCtxImpl ctx(new QZUTF8InputCtx, new QZUTF8OutputCtx);
    DriveBytes(ctx, "ab\xC3");
    EXPECT_EQ(Text(ctx.result), "ab\xEF\xBF\xBD");
    // The next conversion starts clean: the cut sequence does not complete.
    DriveBytes(ctx, "\xA9");
    EXPECT_EQ(Text(ctx.result), "\xEF\xBF\xBD");
    DriveBytes(ctx, "x");
    EXPECT_EQ(Text(ctx.result), "x");
}

TEST(TransformCtx, FromUnicodeFlushesTheEncoder) {
    QZFromUnicodeTransformCtxImpl ctx(new QZUTF8OutputCtx);
    const unsigned short cut[] = {'a', 0xD83D};
    Drive(ctx, cut, cut + 2);
    EXPECT_EQ(Text(ctx.result), "a\xEF\xBF\xBD");
    const unsigned short low[] = {0xDE00};
    Drive(ctx, low, low + 1);
    EXPECT_EQ(Text(ctx.result), "\xEF\xBF\xBD");
}

TEST(TransformCtx, ResultKeepsItsStorageAcrossConversions) {
    QZTransformCtxImpl ctx(new QZUTF8InputCtx, new QZUTF8OutputCtx);
    std::string big(5000, 'q');
    DriveBytes(ctx, big);
    char* storage = ctx.result.data;
    DriveBytes(ctx, "short");
    EXPECT_EQ(ctx.result.data, storage);
    EXPECT_EQ(Text(ctx.result), "short");
}

// A filter that holds each unit back until the next one arrives, and writes
// the held unit followed by '!' at Flush: shows what reaches it, in order.
class HoldLast : public QZUnicodeTransformCtx {
  public:
    void Reset() override { held = 0; }
    void Convert(UnitBuffer& out, const unsigned short* b, const unsigned short* e) override {
        for (; b != e; ++b) {
            if (held) out.append(held);
            held = *b;
        }
    }
    void Flush(UnitBuffer& out) override {
        if (held) out.append(held);
        out.append('!');
    }

  private:
    unsigned short held = 0;
};

TEST(CompositeInputCtx, FilterSeesTheDecoderFlushBeforeItsOwn) {
    QZCompositeInputCtx composite(new QZUTF8InputCtx, new HoldLast);
    EXPECT_EQ(qztest::ConvertWhole(composite, {'a', char(0xC3), char(0xA9), char(0xE2)}),
              (qztest::Units{'a', 0xE9, 0xFFFD, '!'}));
    EXPECT_EQ(qztest::ConvertWhole(composite, {}), (qztest::Units{'!'}));
    qztest::ExpectStreaming(composite, qztest::RandomBytes("a\xC3\xA9\xE2\x82\xAC\xF0\x9F", 20));
}

// The context feeds its stages a block at a time: characters that straddle
// the blocks (every offset of a three-byte one) and a filter that holds
// units back come out as from one piece.
TEST(TransformCtx, LongInputsCrossTheStageBlocksUnchanged) {
    for (size_t pad = 0; pad < 3; ++pad) {
        std::string in(pad, 'x');
        while (in.size() < 40000)
            in +=
                "\xE2\x82\xAC"
                "a\xC3\xA9";
        QZTransformCtxImpl ctx(new QZUTF8InputCtx, new QZUTF8OutputCtx);
        DriveBytes(ctx, in);
        ASSERT_EQ(Text(ctx.result), in) << pad;
    }
    std::string text(20000, 'q');
    QZTransformCtxImpl held(new QZCompositeInputCtx(new QZUTF8InputCtx, new HoldLast), new QZUTF8OutputCtx);
    DriveBytes(held, text);
    EXPECT_EQ(Text(held.result), text + "!");
}

}  // namespace
