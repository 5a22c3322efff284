/*
 * Both stages forward each call to the code page object they own, so input cut between calls is
 * carried there; Reset() starts it afresh, and Flush() belongs after the last Convert().
 */
#include "codec/default_codec.h"

void QZDefaultCharsetInputCtx::Reset() { decoder.reset(); }

void QZDefaultCharsetInputCtx::Convert(UnitBuffer& out, const char* begin, const char* end) {
    decoder.decode(out, begin, end);
}

void QZDefaultCharsetInputCtx::Flush(UnitBuffer& out) { decoder.flush(out); }

void QZDefaultCharsetOuputCtx::Reset() { encoder.reset(); }

void QZDefaultCharsetOuputCtx::Convert(ByteBuffer& out, const unsigned short* begin,
                                       const unsigned short* end) {
    encoder.encode(out, begin, end);
}

void QZDefaultCharsetOuputCtx::Flush(ByteBuffer& out) { encoder.flush(out); }
