// The four transformers: each drives its own context over the whole input
// per call (Reset, one Convert, Flush, or the lighter equivalent) and hands
// out the context's result buffer, zero-terminated.
#include <memory>
#include <type_traits>

#include "codec/contexts.h"
#include "i18n/transformer.h"

namespace {

// A null string is an empty one.
template <class Unit>
const Unit* endOf(const Unit* s) {
    if (s)
        while (*s) ++s;
    return s;
}

// One whole conversion; the bytes-to-bytes context has a lighter path.
template <class Ctx, class In>
void convertWhole(Ctx& ctx, const In* begin, const In* end) {
    ctx.Reset();
    ctx.Convert(begin, end);
    ctx.Flush();
}
void convertWhole(QZTransformCtxImpl& ctx, const char* begin, const char* end) {
    ctx.ConvertWhole(begin, end);
}

// The three pointer transformers differ only in their unit types.
template <class Base, class Ctx, class In, class Out>
class PointerTransformerImpl final : public Base {
  public:
    explicit PointerTransformerImpl(Ctx* ctx) : m_pCtx(ctx) {}
    ~PointerTransformerImpl() override { delete m_pCtx; }
    PointerTransformerImpl(const PointerTransformerImpl&) = delete;
    PointerTransformerImpl& operator=(const PointerTransformerImpl&) = delete;

    const Out* operator()(const In* begin, const In* end) override {
        convertWhole(*m_pCtx, begin, end);
        return m_pCtx->result.terminated();
    }
    const Out* operator()(const In* s) override { return (*this)(s, endOf(s)); }
    operator const Out*() override { return m_pCtx->result.terminated(); }
    unsigned int size() const override { return m_pCtx->result.length; }

  private:
    Ctx* m_pCtx;  // owned
};

using QZPCharTransformerImpl = PointerTransformerImpl<QZPCharTransformer, QZTransformCtxImpl, char, char>;
using QZToUnicodePCharTransformerImpl =
    PointerTransformerImpl<QZToUnicodePCharTransformer, QZToUnicodeTransformCtxImpl, char, unsigned short>;
using QZFromUnicodePCharTransformerImpl =
    PointerTransformerImpl<QZFromUnicodePCharTransformer, QZFromUnicodeTransformCtxImpl, unsigned short,
                           char>;

class QZSTLStringTransformerImpl final : public QZSTLStringTransformer {
  public:
    explicit QZSTLStringTransformerImpl(QZTransformCtxImpl* ctx) : m_pCtx(ctx) {}
    ~QZSTLStringTransformerImpl() override { delete m_pCtx; }
    QZSTLStringTransformerImpl(const QZSTLStringTransformerImpl&) = delete;
    QZSTLStringTransformerImpl& operator=(const QZSTLStringTransformerImpl&) = delete;

    std::string& operator()(std::string& s) override {
        m_pCtx->ConvertWhole(s.data(), s.data() + s.size());
        s.assign(m_pCtx->result.terminated(), m_pCtx->result.length);
        return s;
    }

  private:
    QZTransformCtxImpl* m_pCtx;  // owned
};

// Each transform kind makes exactly one context class, so the public handle
// it returns is turned back into that class. A transform not made by this
// library gives no transformer.
template <class Impl, class CtxImpl, class TransformImpl, class Transform>
Impl* make(const Transform* transform) {
    const TransformImpl* impl = dynamic_cast<const TransformImpl*>(transform);
    if (!impl) return nullptr;
    std::unique_ptr<typename std::remove_pointer<decltype(impl->CreateContext())>::type> ctx(
        impl->CreateContext());
    if (!ctx) return nullptr;
    Impl* transformer = new Impl(static_cast<CtxImpl*>(ctx.get()));
    ctx.release();
    return transformer;
}

}  // namespace

QZPCharTransformer::~QZPCharTransformer() = default;
QZToUnicodePCharTransformer::~QZToUnicodePCharTransformer() = default;
QZFromUnicodePCharTransformer::~QZFromUnicodePCharTransformer() = default;
QZSTLStringTransformer::~QZSTLStringTransformer() = default;

// A context with a fused kernel gets the kernel's own transformer.
QZPCharTransformer* QZPCharTransformer::Create(const QZTransform* transform) {
    const QZTransformImpl* impl = dynamic_cast<const QZTransformImpl*>(transform);
    if (!impl) return nullptr;
    std::unique_ptr<QZTransformCtxImpl> ctx(static_cast<QZTransformCtxImpl*>(impl->CreateContext()));
    if (!ctx) return nullptr;
    QZPCharTransformer* transformer = ctx->kernel() ? ctx->kernel()->MakeTransformer(ctx.get()) : nullptr;
    if (!transformer) transformer = new QZPCharTransformerImpl(ctx.get());
    ctx.release();
    return transformer;
}

QZToUnicodePCharTransformer* QZToUnicodePCharTransformer::Create(const QZToUnicodeTransform* transform) {
    return make<QZToUnicodePCharTransformerImpl, QZToUnicodeTransformCtxImpl, QZToUnicodeTransformImpl>(
        transform);
}

QZFromUnicodePCharTransformer* QZFromUnicodePCharTransformer::Create(
    const QZFromUnicodeTransform* transform) {
    return make<QZFromUnicodePCharTransformerImpl, QZFromUnicodeTransformCtxImpl, QZFromUnicodeTransformImpl>(
        transform);
}

QZSTLStringTransformer* QZSTLStringTransformer::Create(const QZTransform* transform) {
    return make<QZSTLStringTransformerImpl, QZTransformCtxImpl, QZTransformImpl>(transform);
}
