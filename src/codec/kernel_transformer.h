// The transformer of a bytes-to-bytes context with a fused kernel: a whole
// text goes to the kernel's own Run(), inlined in a call that also empties
// the result and terminates it, instead of through the kernel's vtable and
// back to the context. A short text's conversion is then the caller's call
// into the transformer, a jump and the kernel's loop: of 8- and 20-byte
// texts 5-25% faster than through the context's ConvertWhole().
#ifndef I18N_CODEC_KERNEL_TRANSFORMER_H
#define I18N_CODEC_KERNEL_TRANSFORMER_H

#include <cstring>

#include "codec/contexts.h"
#include "i18n/transformer.h"

namespace qzfused {
// After a whole text's Run() into the emptied result, stopped at `rest`:
// what it left to the context, the result zero-terminated.
__attribute__((always_inline)) inline const char* Finished(QZTransformCtxImpl& ctx, const char* rest,
                                                           const char* end) {
    if (__builtin_expect(rest != end, 0)) return ctx.FinishWhole(rest, end);
    ByteBuffer& out = ctx.result;
    out.data[out.length] = 0;  // Run() made room for its bytes, and one more
    return out.data;
}

// A whole text the context gives the kernel (TakesWhole()), Run() inlined.
// A kernel's RunWhole() is this, or its own paths before this.
template <class Kernel>
__attribute__((always_inline)) inline const char* RunWhole(Kernel& kernel, QZTransformCtxImpl& ctx,
                                                           const char* begin, const char* end) {
    ctx.result.clear();
    return Finished(ctx, kernel.Kernel::Run(ctx.result, begin, end), end);
}
}  // namespace qzfused

template <class Kernel>
class QZKernelTransformer final : public QZPCharTransformer {
  public:
    QZKernelTransformer(QZTransformCtxImpl* ctx, Kernel& kernel) : m_pCtx(ctx), kernel(kernel) {}
    ~QZKernelTransformer() override { delete m_pCtx; }
    QZKernelTransformer(const QZKernelTransformer&) = delete;
    QZKernelTransformer& operator=(const QZKernelTransformer&) = delete;

    const char* operator()(const char* begin, const char* end) override {
        QZTransformCtxImpl& ctx = *m_pCtx;
        if (__builtin_expect(!ctx.TakesWhole(begin, end), 0)) return ctx.ConvertWholeTerminated(begin, end);
        return kernel.RunWhole(ctx, begin, end);
    }
    const char* operator()(const char* s) override { return (*this)(s, s ? s + std::strlen(s) : s); }
    operator const char*() override { return m_pCtx->result.terminated(); }
    unsigned int size() const override { return m_pCtx->result.length; }

  private:
    QZTransformCtxImpl* const m_pCtx;  // owned
    Kernel& kernel;                    // m_pCtx's
};

#endif
