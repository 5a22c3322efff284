#include "codec/contexts.h"

QZTransformCtx::~QZTransformCtx() = default;
QZToUnicodeTransformCtx::~QZToUnicodeTransformCtx() = default;
QZFromUnicodeTransformCtx::~QZFromUnicodeTransformCtx() = default;

QZCompositeInputCtx::QZCompositeInputCtx(QZInputCtx* first, QZUnicodeTransformCtx* second)
    : first(first), second(second) {}

QZCompositeInputCtx::~QZCompositeInputCtx() {
    delete first;
    delete second;
}

void QZCompositeInputCtx::Reset() {
    between.clear();
    first->Reset();
    second->Reset();
}

void QZCompositeInputCtx::Convert(UnitBuffer& out, const char* begin, const char* end) {
    between.clear();
    first->Convert(between, begin, end);
    second->Convert(out, between.data, between.data + between.length);
}

void QZCompositeInputCtx::Flush(UnitBuffer& out) {
    between.clear();
    first->Flush(between);
    second->Convert(out, between.data, between.data + between.length);
    second->Flush(out);
}

QZTransformCtxImpl::QZTransformCtxImpl(QZInputCtx* decoder, QZOutputCtx* encoder)
    : decoder(decoder), encoder(encoder) {}

QZTransformCtxImpl::~QZTransformCtxImpl() {
    delete decoder;
    delete encoder;
}

void QZTransformCtxImpl::Reset() {
    result.clear();
    between.clear();
    decoder->Reset();
    encoder->Reset();
}

// The input goes through both stages a block at a time, so that the UCS-2
// between them stays in the cache instead of taking twice the input's size
// in memory. The stages' streaming contract makes the result the same as
// that of one Convert() over the whole range.
void QZTransformCtxImpl::Convert(const char* begin, const char* end) {
    constexpr ptrdiff_t kBlock = 8192;
    do {
        const char* stop = end - begin > kBlock ? begin + kBlock : end;
        between.clear();
        decoder->Convert(between, begin, stop);
        encoder->Convert(result, between.data, between.data + between.length);
        begin = stop;
    } while (begin != end);
}

// The decoder's leftovers pass through the encoder before the encoder's own.
// Converting an empty range does nothing in any stage, so it is skipped.
void QZTransformCtxImpl::Flush() {
    between.clear();
    decoder->Flush(between);
    if (between.length) encoder->Convert(result, between.data, between.data + between.length);
    encoder->Flush(result);
}

QZToUnicodeTransformCtxImpl::QZToUnicodeTransformCtxImpl(QZInputCtx* decoder) : decoder(decoder) {}
QZToUnicodeTransformCtxImpl::~QZToUnicodeTransformCtxImpl() { delete decoder; }

void QZToUnicodeTransformCtxImpl::Reset() {
    result.clear();
    decoder->Reset();
}
void QZToUnicodeTransformCtxImpl::Convert(const char* begin, const char* end) {
    decoder->Convert(result, begin, end);
}
void QZToUnicodeTransformCtxImpl::Flush() { decoder->Flush(result); }

QZFromUnicodeTransformCtxImpl::QZFromUnicodeTransformCtxImpl(QZOutputCtx* encoder) : encoder(encoder) {}
QZFromUnicodeTransformCtxImpl::~QZFromUnicodeTransformCtxImpl() { delete encoder; }

void QZFromUnicodeTransformCtxImpl::Reset() {
    result.clear();
    encoder->Reset();
}
void QZFromUnicodeTransformCtxImpl::Convert(const unsigned short* begin, const unsigned short* end) {
    encoder->Convert(result, begin, end);
}
void QZFromUnicodeTransformCtxImpl::Flush() { encoder->Flush(result); }
