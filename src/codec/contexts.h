// The run-time state of one conversion: a decoder and/or an encoder chained
// through an intermediate UCS-2 buffer, and the result buffer the driving
// transformer reads after Flush().
#ifndef I18N_CODEC_CONTEXTS_H
#define I18N_CODEC_CONTEXTS_H

#include "codec/stages.h"
#include "i18n/context.h"

// A decoder followed by a UCS-2 filter (HTML references decoded after the
// bytes). Owns both stages.
class QZCompositeInputCtx final : public QZInputCtx {
public:
    QZCompositeInputCtx(QZInputCtx* first, QZUnicodeTransformCtx* second);
    ~QZCompositeInputCtx() override;
    void Reset() override;
    void Convert(UnitBuffer& out, const char* begin, const char* end) override;
    void Flush(UnitBuffer& out) override;

private:
    QZInputCtx* first;
    QZUnicodeTransformCtx* second;
    UnitBuffer between;
};

class QZTransformCtxImpl final : public QZTransformCtx {
public:
    QZTransformCtxImpl(QZInputCtx* decoder, QZOutputCtx* encoder);
    ~QZTransformCtxImpl() override;
    virtual void Reset();
    virtual void Convert(const char* begin, const char* end);
    virtual void Flush();

    ByteBuffer result;

private:
    QZInputCtx* decoder;
    QZOutputCtx* encoder;
    UnitBuffer between;
};

class QZToUnicodeTransformCtxImpl final : public QZToUnicodeTransformCtx {
public:
    explicit QZToUnicodeTransformCtxImpl(QZInputCtx* decoder);
    ~QZToUnicodeTransformCtxImpl() override;
    virtual void Reset();
    virtual void Convert(const char* begin, const char* end);
    virtual void Flush();

    UnitBuffer result;

private:
    QZInputCtx* decoder;
};

class QZFromUnicodeTransformCtxImpl final : public QZFromUnicodeTransformCtx {
public:
    explicit QZFromUnicodeTransformCtxImpl(QZOutputCtx* encoder);
    ~QZFromUnicodeTransformCtxImpl() override;
    virtual void Reset();
    virtual void Convert(const unsigned short* begin, const unsigned short* end);
    virtual void Flush();

    ByteBuffer result;

private:
    QZOutputCtx* encoder;
};

#endif
