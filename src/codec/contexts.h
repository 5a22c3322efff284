// The run-time state of one conversion: a decoder and/or an encoder chained
// through an intermediate UCS-2 buffer, and the result buffer the driving
// transformer reads after Flush().
#ifndef I18N_CODEC_CONTEXTS_H
#define I18N_CODEC_CONTEXTS_H

#include <functional>
#include <memory>

#include "codec/fused.h"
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
    void CountReplacements(QZReplacementTally* counter) override;

    // The two stages, for the fused kernels.
    QZInputCtx* decoder() const { return first; }
    QZUnicodeTransformCtx* filter() const { return second; }

  private:
    QZInputCtx* first;
    QZUnicodeTransformCtx* second;
    UnitBuffer between;
};

// Bytes to bytes. Where a fused kernel exists for the pair of stages
// (fused.h) it converts while the stages are idle; `fuse` false keeps to the
// stages, the reference the kernels are tested against.
class QZTransformCtxImpl final : public QZTransformCtx {
  public:
    QZTransformCtxImpl(QZInputCtx* decoder, QZOutputCtx* encoder, bool fuse = true);
    ~QZTransformCtxImpl() override;
    virtual void Reset();
    virtual void Convert(const char* begin, const char* end);
    virtual void Flush();
    // Reset(), Convert() and Flush() in one, lighter when the kernel takes
    // the whole text: stages idle from the last call need no reset then, and
    // stages the kernel leaves idle no flush. Whatever it leaves goes the
    // usual way. Inline, for the short texts of the transformers.
    void ConvertWhole(const char* begin, const char* end) {
        if (!wholeToKernel) return convertWholeStaged(begin, end);
        result.clear();
        if (!begin || !std::less<const char*>()(begin, end)) return;
        const char* const rest = fused->Run(result, begin, end - begin > kBlock ? begin + kBlock : end);
        if (rest != end) convertRest(rest, end);
    }

    // Whether ConvertWhole() would give the text to the kernel in one Run().
    bool TakesWhole(const char* begin, const char* end) const {
        return wholeToKernel && begin && std::less<const char*>()(begin, end) && end - begin <= kBlock;
    }
    // After that Run(), stopped at `rest`: the rest the usual way, and the
    // result zero-terminated.
    const char* FinishWhole(const char* rest, const char* end);
    // ConvertWhole(), the result zero-terminated: a call of its own.
    const char* ConvertWholeTerminated(const char* begin, const char* end);
    QZFusedKernel* kernel() const { return fused.get(); }

    // From now on both stages count their replacements in `counter`. The
    // fused kernel, which writes replacements of its own, is left out.
    void CountReplacements(QZReplacementTally* counter);

    ByteBuffer result;

  private:
    // The stages take the input a block of this many bytes at a time.
    static constexpr ptrdiff_t kBlock = 8192;

    void convertWholeStaged(const char* begin, const char* end);
    void convertRest(const char* begin, const char* end);
    void convertStaged(const char* begin, const char* end);
    void convertFused(const char* begin, const char* end);

    QZInputCtx* decoder;
    QZOutputCtx* encoder;
    std::unique_ptr<QZFusedKernel> fused;  // null: the stages only
    bool idleIsReset = false;              // see qzfused::Make
    // A plain pair's stages as Reset() leaves them: reset and given no input
    // since, or left idle by a whole text (a Flush() leaves their state), so
    // a whole text may go straight to the kernel. Known without asking it.
    bool wholeToKernel = false;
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
