// The stream transformer drives its context like the whole-text transformers
// do, but empties the result after every piece instead of at Reset(): the
// stages keep their unfinished sequences between Convert() calls.
#include "i18n/stream.h"

#include <memory>

#include "codec/contexts.h"

namespace {

class QZStreamTransformerImpl final : public QZStreamTransformer {
  public:
    explicit QZStreamTransformerImpl(QZTransformCtxImpl* ctx) : ctx(ctx) {}
    ~QZStreamTransformerImpl() override { delete ctx; }
    QZStreamTransformerImpl(const QZStreamTransformerImpl&) = delete;
    QZStreamTransformerImpl& operator=(const QZStreamTransformerImpl&) = delete;

    void Reset() override { ctx->Reset(); }

    const char* Convert(const char* begin, const char* end) override {
        ctx->result.clear();
        ctx->Convert(begin, end);
        return ctx->result.terminated();
    }

    const char* Flush() override {
        ctx->result.clear();
        ctx->Flush();
        return ctx->result.terminated();
    }

    unsigned int size() const override { return ctx->result.length; }

  private:
    QZTransformCtxImpl* ctx;
};

}  // namespace

QZStreamTransformer::~QZStreamTransformer() = default;

QZStreamTransformer* QZStreamTransformer::Create(const QZTransform* transform) {
    const QZTransformImpl* impl = dynamic_cast<const QZTransformImpl*>(transform);
    if (!impl) return nullptr;
    std::unique_ptr<QZTransformCtx> ctx(impl->CreateContext());
    if (!ctx) return nullptr;
    QZStreamTransformer* made = new QZStreamTransformerImpl(static_cast<QZTransformCtxImpl*>(ctx.get()));
    ctx.release();
    return made;
}
