#include "codec/contexts.h"

#include <functional>

namespace {

// What the transformers are given from outside: a null pointer, or a range
// that ends before it starts, is an empty input.
template <class Unit>
bool isEmpty(const Unit* begin, const Unit* end) {
    return !begin || !std::less<const Unit*>()(begin, end);
}

}  // namespace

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

void QZCompositeInputCtx::CountReplacements(QZReplacementTally* counter) {
    first->CountReplacements(counter);
    second->CountReplacements(counter);
}

QZTransformCtxImpl::QZTransformCtxImpl(QZInputCtx* decoder, QZOutputCtx* encoder, bool fuse)
    : decoder(decoder), encoder(encoder) {
    if (fuse) fused = qzfused::Make(decoder, encoder, &idleIsReset);
    wholeToKernel = idleIsReset;
}

QZTransformCtxImpl::~QZTransformCtxImpl() {
    delete decoder;
    delete encoder;
}

void QZTransformCtxImpl::Reset() {
    result.clear();
    between.clear();
    decoder->Reset();
    encoder->Reset();
    wholeToKernel = idleIsReset;
}

void QZTransformCtxImpl::CountReplacements(QZReplacementTally* counter) {
    decoder->CountReplacements(counter);
    encoder->CountReplacements(counter);
    fused.reset();
    idleIsReset = wholeToKernel = false;
}

// The input goes through both stages a block at a time, so that the UCS-2
// between them stays in the cache instead of taking twice the input's size
// in memory. The stages' streaming contract makes the result the same as
// that of one Convert() over the whole range.
void QZTransformCtxImpl::Convert(const char* begin, const char* end) {
    if (isEmpty(begin, end)) return;
    while (begin != end) {
        const char* stop = end - begin > kBlock ? begin + kBlock : end;
        if (fused) {
            convertFused(begin, stop);
        } else {
            convertStaged(begin, stop);
        }
        begin = stop;
    }
}

const char* QZTransformCtxImpl::ConvertWholeTerminated(const char* begin, const char* end) {
    ConvertWhole(begin, end);
    return result.terminated();
}

const char* QZTransformCtxImpl::FinishWhole(const char* rest, const char* end) {
    convertRest(rest, end);
    return result.terminated();
}

void QZTransformCtxImpl::convertWholeStaged(const char* begin, const char* end) {
    Reset();
    convertRest(begin, end);
}

// The stages of a plain pair that a text leaves idle are as Reset() leaves
// them (qzfused::Make): the next text needs no reset.
void QZTransformCtxImpl::convertRest(const char* begin, const char* end) {
    Convert(begin, end);
    Flush();
    if (idleIsReset && fused->ready()) wholeToKernel = true;
}

void QZTransformCtxImpl::convertStaged(const char* begin, const char* end) {
    wholeToKernel = false;
    between.clear();
    decoder->Convert(between, begin, end);
    encoder->Convert(result, between.data, between.data + between.length);
}

// What the kernel leaves goes through the stages a byte at a time until they
// are idle again: such bytes are rare (malformed text, a character cut by
// the block's end, characters outside the kernel's tables), and the stages
// then decide them exactly as without the kernel.
void QZTransformCtxImpl::convertFused(const char* begin, const char* end) {
    while (begin != end) {
        if (fused->ready()) {
            begin = fused->Run(result, begin, end);
            if (begin == end) return;
        }
        convertStaged(begin, begin + 1);
        ++begin;
    }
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
    if (!isEmpty(begin, end)) decoder->Convert(result, begin, end);
}
void QZToUnicodeTransformCtxImpl::Flush() { decoder->Flush(result); }

QZFromUnicodeTransformCtxImpl::QZFromUnicodeTransformCtxImpl(QZOutputCtx* encoder) : encoder(encoder) {}
QZFromUnicodeTransformCtxImpl::~QZFromUnicodeTransformCtxImpl() { delete encoder; }

void QZFromUnicodeTransformCtxImpl::Reset() {
    result.clear();
    encoder->Reset();
}
void QZFromUnicodeTransformCtxImpl::Convert(const unsigned short* begin, const unsigned short* end) {
    if (!isEmpty(begin, end)) encoder->Convert(result, begin, end);
}
void QZFromUnicodeTransformCtxImpl::Flush() { encoder->Flush(result); }
