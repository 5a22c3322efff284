// The three stage interfaces every decoder, filter and encoder implements.
//
// Streaming contract, honoured by every stage:
//  - Reset() forgets any unfinished sequence.
//  - Convert() converts every complete unit of [begin, end) and appends the
//    result to `out`; a sequence the range ends inside stays in the stage and
//    is completed by the next Convert(). Any split of an input into chunks
//    therefore gives the same output as one chunk.
//  - Flush() appends what an unfinished sequence stands for at the end of the
//    input; it does not clear the state (the next conversion starts with
//    Reset()).
//  - A stage never reads outside [begin, end) and only appends to `out`.
// One virtual call per Convert(): each stage loops over its range itself.
#ifndef I18N_CODEC_STAGES_H
#define I18N_CODEC_STAGES_H

#include "text/buffer.h"

class QZInputCtx {  // decoder: bytes to UCS-2
public:
    virtual ~QZInputCtx() = default;
    virtual void Reset() = 0;
    virtual void Convert(UnitBuffer& out, const char* begin, const char* end) = 0;
    virtual void Flush(UnitBuffer& out) = 0;
};

class QZOutputCtx {  // encoder: UCS-2 to bytes
public:
    virtual ~QZOutputCtx() = default;
    virtual void Reset() = 0;
    virtual void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) = 0;
    virtual void Flush(ByteBuffer& out) = 0;
};

class QZUnicodeTransformCtx {  // filter: UCS-2 to UCS-2
public:
    virtual ~QZUnicodeTransformCtx() = default;
    virtual void Reset() = 0;
    virtual void Convert(UnitBuffer& out, const unsigned short* begin, const unsigned short* end) = 0;
    virtual void Flush(UnitBuffer& out) = 0;
};

#endif
