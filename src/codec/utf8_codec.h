// UTF-8 decoder and encoder stages, on the rules of text/utf8.h.
//
// The decoder validates: a well-formed four-byte sequence gives a surrogate
// pair; each maximal ill-formed subpart (an overlong form, an encoded
// surrogate, a value above U+10FFFF, a stray continuation byte, a cut
// sequence) gives one U+FFFD, and the byte that showed the sequence broken is
// read again. This is the WHATWG decoder, and what ICU does.
// The encoder writes a surrogate pair as one four-byte sequence and a lone
// surrogate as U+FFFD (EF BF BD). Both stream: a sequence or a pair cut by the
// end of one Convert() is completed by the next.
#ifndef I18N_CODEC_UTF8_CODEC_H
#define I18N_CODEC_UTF8_CODEC_H

#include <cstddef>
#include <cstdint>

#include "codec/stages.h"
#include "text/utf8.h"

class QZUTF8InputCtx final : public QZInputCtx {
  public:
    QZUTF8InputCtx() = default;
    void Reset() override;
    void Convert(UnitBuffer& out, const char* begin, const char* end) override;
    void Flush(UnitBuffer& out) override;
    // No sequence under way: what follows starts a new character.
    bool idle() const { return state == 0; }

  private:
    uint32_t state = 0;          // continuation bytes still due
    uint32_t partial = 0;        // bits gathered so far
    unsigned char lower = 0x80;  // range the next continuation byte must fall in
    unsigned char upper = 0xBF;
};

class QZUTF8OutputCtx final : public QZOutputCtx {
  public:
    QZUTF8OutputCtx() = default;
    void Reset() override;
    void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(ByteBuffer& out) override;
    bool idle() const { return high == 0; }  // no high surrogate waiting

  private:
    unsigned short high = 0;  // a high surrogate that ended the last range, or 0
};

#endif
