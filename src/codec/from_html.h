// Resolves HTML character references in UCS-2 text: the named references of
// HTML 4.01 ("&nbsp;"), decimal ("&#160;") and hexadecimal ("&#xA0;") ones.
// Anything that is not a complete, known reference passes through unchanged.
// A reference may be split over any number of Convert() calls, and a
// pending one takes constant memory: names are bounded by the longest one,
// and a number has at most kMaxDigits digits (leading zeros included) — a
// longer run of digits is no reference and passes through as text.
#ifndef I18N_CODEC_FROM_HTML_H
#define I18N_CODEC_FROM_HTML_H

#include "codec/html_entities.h"
#include "codec/stages.h"

class QZFromHTMLCtx final : public QZUnicodeTransformCtx {
  public:
    QZFromHTMLCtx() = default;
    void Reset() override;
    void Convert(UnitBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(UnitBuffer& out) override;

    // No reference under way: what the fused kernels need to take over.
    bool idle() const { return state == Text; }

    // Enough for any value with generous zero padding ("&#x000000000041;").
    static constexpr uint32_t kMaxDigits = 32;

  private:
    enum State : uint32_t { Text, Amp, Hash, Decimal, Hex, Trie, Record };

    void step(UnitBuffer& out, unsigned short ch);
    const unsigned short* completeRecord(UnitBuffer& out, const unsigned short* p, const unsigned short* end);
    void giveUp(UnitBuffer& out, unsigned short ch);
    void emit(UnitBuffer& out, unsigned short unit);
    void emitNumber(UnitBuffer& out);
    uint32_t digits() const { return pending.length - (state == Hex ? 3 : 2); }

    const qzhtml::EntityIndex& index = qzhtml::EntityIndex::instance();
    uint32_t state = Text;
    UnitBuffer pending;     // the reference read so far, from its '&'
    uint32_t matched = 0;   // name characters matched so far
    uint32_t position = 0;  // trie node or names-table record
    uint32_t value = 0;     // the number of a numeric reference so far
};

#endif
