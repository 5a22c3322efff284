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
//
// A replacement is what a stage writes for something it cannot carry over:
// U+FFFD for bytes that decode to no character (or a reference to none), "?"
// or U+FFFD for a character the target cannot write. A driver that wants to
// know hands the stages a tally; they then count each replacement and, when
// the tally says so, leave it out (the encoder does, so that a filter
// between the stages reads the same text either way). Without one they only
// write it.
#ifndef I18N_CODEC_STAGES_H
#define I18N_CODEC_STAGES_H

#include <cstdint>

#include "text/buffer.h"

struct QZReplacementTally {
    uint64_t count = 0;
    uint64_t passedOn = 0;  // U+FFFD a decoder wrote that the encoder has not met yet
    bool drop = false;
};

class QZStage {
  public:
    virtual ~QZStage() = default;
    virtual void CountReplacements(QZReplacementTally* counter) { tally = counter; }

    // What a decoder writes for a replacement that is to be left out: a lone
    // low surrogate, which no decoder writes otherwise. A filter after the
    // decoder still sees a character there (an '&' and a "#60;" around it
    // do not join into a reference); every encoder leaves it out.
    static constexpr unsigned short kLeftOut = 0xDFFF;

  protected:
    // The unit a decoder or filter writes where a replacement is due.
    unsigned short replacementUnit() const {
        if (!tally) return 0xFFFD;
        ++tally->count;
        if (tally->drop) return kLeftOut;
        ++tally->passedOn;
        return 0xFFFD;
    }
    // An encoder calls it for a unit it cannot write; false: write nothing.
    // A U+FFFD that stands for a decoder's replacement was counted where it
    // was made.
    bool writeReplacementFor(unsigned short unit) const {
        if (!tally) return true;
        if (unit == kLeftOut && tally->drop) return false;
        if (unit == 0xFFFD && tally->passedOn) {
            --tally->passedOn;
            return true;
        }
        ++tally->count;
        return !tally->drop;
    }
    QZReplacementTally* tally = nullptr;
};

class QZInputCtx : public QZStage {  // decoder: bytes to UCS-2
  public:
    virtual void Reset() = 0;
    virtual void Convert(UnitBuffer& out, const char* begin, const char* end) = 0;
    virtual void Flush(UnitBuffer& out) = 0;
};

class QZOutputCtx : public QZStage {  // encoder: UCS-2 to bytes
  public:
    virtual void Reset() = 0;
    virtual void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) = 0;
    virtual void Flush(ByteBuffer& out) = 0;
};

class QZUnicodeTransformCtx : public QZStage {  // filter: UCS-2 to UCS-2
  public:
    virtual void Reset() = 0;
    virtual void Convert(UnitBuffer& out, const unsigned short* begin, const unsigned short* end) = 0;
    virtual void Flush(UnitBuffer& out) = 0;
};

#endif
