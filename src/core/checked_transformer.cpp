// The checked stream transformer feeds its context a byte at a time until
// the first replacement, so that the byte that completed (or broke) a
// character is known; the character began after the last byte that gave
// output or a replacement. Afterwards only the count is needed, and the
// input goes through in whole pieces.
#include "i18n/replacements.h"

#include <memory>

#include "codec/contexts.h"

namespace {

class QZCheckedStreamTransformerImpl final : public QZCheckedStreamTransformer {
public:
    QZCheckedStreamTransformerImpl(QZTransformCtxImpl* ctx, bool drop) : ctx(ctx) {
        tally.drop = drop;
        ctx->CountReplacements(&tally);
    }
    ~QZCheckedStreamTransformerImpl() override { delete ctx; }
    QZCheckedStreamTransformerImpl(const QZCheckedStreamTransformerImpl&) = delete;
    QZCheckedStreamTransformerImpl& operator=(const QZCheckedStreamTransformerImpl&) = delete;

    void Reset() override {
        ctx->Reset();
        tally.count = tally.passedOn = 0;
        offset = characterStart = first = 0;
    }

    const char* Convert(const char* begin, const char* end) override {
        ctx->result.clear();
        if (tally.count) {
            ctx->Convert(begin, end);
        } else {
            convertToFirst(begin, end);
        }
        offset += static_cast<unsigned long long>(end - begin);
        return terminated();
    }

    const char* Flush() override {
        ctx->result.clear();
        const uint64_t before = tally.count;
        ctx->Flush();
        if (!before && tally.count) first = characterStart;
        return terminated();
    }

    unsigned int size() const override { return ctx->result.length; }

    QZReplacementCount GetReplacements() const override {
        QZReplacementCount found = {tally.count, first};
        return found;
    }

private:
    void convertToFirst(const char* begin, const char* end) {
        for (const char* p = begin; p != end; ++p) {
            const uint32_t length = ctx->result.length;
            ctx->Convert(p, p + 1);
            const unsigned long long at = offset + static_cast<unsigned long long>(p - begin);
            if (tally.count) {
                first = characterStart;
                ctx->Convert(p + 1, end);
                return;
            }
            if (ctx->result.length != length) characterStart = at + 1;
        }
    }

    const char* terminated() {
        ByteBuffer& result = ctx->result;
        if (!result.data) result.reserve(1);
        result.data[result.length] = '\0';
        return result.data;
    }

    QZTransformCtxImpl* ctx;
    QZReplacementTally tally;
    unsigned long long offset = 0;          // input bytes converted since Reset()
    unsigned long long characterStart = 0;  // where the character under way began
    unsigned long long first = 0;
};

}  // namespace

QZCheckedStreamTransformer::~QZCheckedStreamTransformer() = default;

QZCheckedStreamTransformer* QZCheckedStreamTransformer::Create(const QZTransform* transform, bool drop) {
    const QZTransformImpl* impl = dynamic_cast<const QZTransformImpl*>(transform);
    if (!impl) return nullptr;
    std::unique_ptr<QZTransformCtx> ctx(impl->CreateContext());
    QZTransformCtxImpl* made = dynamic_cast<QZTransformCtxImpl*>(ctx.get());
    if (!made) return nullptr;
    QZCheckedStreamTransformer* checked = new QZCheckedStreamTransformerImpl(made, drop);
    ctx.release();
    return checked;
}
