// Decoder and encoder of the system's default (ANSI) code page.
//
// Both keep the state a character split between two Convert() calls needs:
// a cut multi-byte character in the decoder, a cut surrogate pair in the
// encoder. Bytes the code page cannot decode give U+FFFD each; characters it
// cannot represent are written as "?".
#ifndef I18N_CODEC_DEFAULT_CODEC_H
#define I18N_CODEC_DEFAULT_CODEC_H

#include "codec/stages.h"
#include "os/codepage.h"

class QZDefaultCharsetInputCtx final : public QZInputCtx {
  public:
    QZDefaultCharsetInputCtx() = default;
    void Reset() override;
    void Convert(UnitBuffer& out, const char* begin, const char* end) override;
    void Flush(UnitBuffer& out) override;

  private:
    qzos::CodePageDecoder decoder;
};

class QZDefaultCharsetOuputCtx final : public QZOutputCtx {
  public:
    QZDefaultCharsetOuputCtx() = default;
    void Reset() override;
    void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(ByteBuffer& out) override;

  private:
    qzos::CodePageEncoder encoder;
};

#endif
