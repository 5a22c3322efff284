// Transforms: the mode rules that pick each context's decoder and encoder.
#include <memory>

#include "codec/contexts.h"
#include "codec/from_html.h"
#include "core/charsets.h"
#include "i18n/transform.h"

namespace {

// The decoder for a source mode: the alternate table for QZMODE_IN_ALT, and
// HTML references decoded after the bytes for QZMODE_IN_HTML.
std::unique_ptr<QZInputCtx> makeDecoder(const QZCharsetBase& charset, int mode) {
    // The argument is the inverse of the mode bit: mode 0 passes true, QZMODE_IN_ALT passes false.
    // The HTML-to-code-page recipe sets both input bits, so it passes false here and is wrapped in
    // the composite below.
    std::unique_ptr<QZInputCtx> decoder(charset.CreateInputCtx((mode & QZMODE_IN_ALT) == 0));
    if (mode & QZMODE_IN_HTML) {
        std::unique_ptr<QZUnicodeTransformCtx> filter(new QZFromHTMLCtx);
        // Built from get(), not release(), so that both stages are still freed if this allocation
        // or constructor throws.
        QZInputCtx* composite = new QZCompositeInputCtx(decoder.get(), filter.get());
        decoder.release();  // the composite owns both stages now
        filter.release();
        decoder.reset(composite);
    }
    return decoder;
}

// HTML output wins over numeric references; QZMODE_OUT_FALLBACK lifts the
// strict flag of the plain table-driven encoder.
std::unique_ptr<QZOutputCtx> makeEncoder(const QZCharsetBase& charset, int mode) {
    // With both bits set the result is QZOUT_HTML, as the numeric bit is tested only when the HTML
    // bit is clear.
    int kind = (mode & QZMODE_OUT_HTML) ? QZOUT_HTML : (mode & QZMODE_OUT_NCR) ? QZOUT_NCR : QZOUT_PLAIN;
    // Strict unless the fallback bit is set: mode 0 gives (true, QZOUT_PLAIN), QZMODE_OUT_FALLBACK
    // alone gives (false, QZOUT_PLAIN).
    return std::unique_ptr<QZOutputCtx>(charset.CreateOutputCtx((mode & QZMODE_OUT_FALLBACK) == 0, kind));
}

}  // namespace

// --- bytes to bytes ---

QZTransform::~QZTransform() = default;
QZTransformImpl::~QZTransformImpl() = default;

// The charsets are borrowed and must outlive the transform, because CreateContext() reads them
// again on each call. The modes are kept as given and interpreted only there.
QZTransformImpl::QZTransformImpl(QZCharset* source, int sourceMode, QZCharset* target, int targetMode)
    : m_pSource(source), m_pTarget(target), m_SourceMode(sourceMode), m_TargetMode(targetMode) {}

QZTransform* QZTransform::Create(QZCharset* source, int sourceMode, QZCharset* target, int targetMode) {
    return QZTransformImpl::Create(source, sourceMode, target, targetMode);
}

QZTransform* QZTransformImpl::Create(QZCharset* source, int sourceMode, QZCharset* target, int targetMode) {
    // CreateContext() dereferences the result of From() unchecked, so a charset it rejects has to
    // be stopped here. In the standard registry a null result leaves that entry empty, and
    // GetTransform() then returns null for it.
    if (!QZCharsetBase::From(source) || !QZCharsetBase::From(target)) return nullptr;
    return new QZTransformImpl(source, sourceMode, target, targetMode);
}

// The decoder is made before the encoder.
QZTransformCtx* QZTransformImpl::CreateContext() const {
    std::unique_ptr<QZInputCtx> decoder = makeDecoder(*QZCharsetBase::From(m_pSource), m_SourceMode);
    std::unique_ptr<QZOutputCtx> encoder = makeEncoder(*QZCharsetBase::From(m_pTarget), m_TargetMode);
    // Callers in the transformers cast this handle statically to QZTransformCtxImpl, so no other
    // class may be returned. Ownership passes only once construction has succeeded.
    QZTransformCtx* ctx = new QZTransformCtxImpl(decoder.get(), encoder.get());
    decoder.release();
    encoder.release();
    return ctx;
}

// --- bytes to UCS-2 ---

QZToUnicodeTransform::~QZToUnicodeTransform() = default;
QZToUnicodeTransformImpl::~QZToUnicodeTransformImpl() = default;

QZToUnicodeTransformImpl::QZToUnicodeTransformImpl(QZCharset* source, int sourceMode)
    : m_pSource(source), m_SourceMode(sourceMode) {}

QZToUnicodeTransform* QZToUnicodeTransform::Create(QZCharset* source, int sourceMode) {
    return QZToUnicodeTransformImpl::Create(source, sourceMode);
}

QZToUnicodeTransform* QZToUnicodeTransformImpl::Create(QZCharset* source, int sourceMode) {
    // Only a source is checked, as the output is UCS-2 units and needs no target charset.
    if (!QZCharsetBase::From(source)) return nullptr;
    return new QZToUnicodeTransformImpl(source, sourceMode);
}

QZToUnicodeTransformCtx* QZToUnicodeTransformImpl::CreateContext() const {
    std::unique_ptr<QZInputCtx> decoder = makeDecoder(*QZCharsetBase::From(m_pSource), m_SourceMode);
    // The decoder feeds the context directly, with no encoder stage; HTML references are still
    // decoded when the source mode asks for it.
    QZToUnicodeTransformCtx* ctx = new QZToUnicodeTransformCtxImpl(decoder.get());
    decoder.release();
    return ctx;
}

// --- UCS-2 to bytes ---

QZFromUnicodeTransform::~QZFromUnicodeTransform() = default;
QZFromUnicodeTransformImpl::~QZFromUnicodeTransformImpl() = default;

QZFromUnicodeTransformImpl::QZFromUnicodeTransformImpl(QZCharset* target, int targetMode)
    : m_pTarget(target), m_TargetMode(targetMode) {}

QZFromUnicodeTransform* QZFromUnicodeTransform::Create(QZCharset* target, int targetMode) {
    return QZFromUnicodeTransformImpl::Create(target, targetMode);
}

QZFromUnicodeTransform* QZFromUnicodeTransformImpl::Create(QZCharset* target, int targetMode) {
    if (!QZCharsetBase::From(target)) return nullptr;
    return new QZFromUnicodeTransformImpl(target, targetMode);
}

QZFromUnicodeTransformCtx* QZFromUnicodeTransformImpl::CreateContext() const {
    // Each call makes a fresh encoder, so contexts of one transform do not share conversion state.
    std::unique_ptr<QZOutputCtx> encoder = makeEncoder(*QZCharsetBase::From(m_pTarget), m_TargetMode);
    QZFromUnicodeTransformCtx* ctx = new QZFromUnicodeTransformCtxImpl(encoder.get());
    encoder.release();
    return ctx;
}
