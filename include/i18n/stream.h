// Converting a text that arrives in pieces: a file read in chunks, a socket.
//
// The other transformers convert a whole text per call. A stream transformer
// keeps the state of its context between calls instead, so a character split
// between two pieces is converted once it is complete, and any split of a
// text gives the same output as converting it in one piece. Memory stays
// bounded by the size of the largest piece, whatever the length of the text.
// One object serves one thread at a time. Out of memory throws
// std::bad_alloc. Valid C++11.
#ifndef I18N_STREAM_H
#define I18N_STREAM_H

#include "i18n/export.h"
#include "i18n/transform.h"

// 8-bit text to 8-bit text, piece by piece.
class I18N_API QZStreamTransformer {
  public:
    virtual ~QZStreamTransformer();

    // Starts a new text: anything unfinished of the previous one is dropped.
    // A new transformer is ready for its first text without it.
    virtual void Reset() = 0;

    // Converts the next piece [begin, end) of the text and returns the output
    // it completes, zero-terminated, size() bytes long (it may contain zero
    // bytes). A sequence the piece ends inside is held back for the next
    // call. The pointer stays valid until the next call on this object. A
    // null pointer, or an end before begin, is an empty piece.
    virtual const char* Convert(const char* begin, const char* end) = 0;

    // Ends the text: returns the output of what was held back (a broken
    // sequence at the very end), in the same way as Convert. Call Reset()
    // before the next text.
    virtual const char* Flush() = 0;

    // Bytes in the output of the last call, the terminator not counted.
    virtual unsigned int size() const = 0;

    // A new transformer owned by the caller; null for a null transform or one
    // this library did not make. The transform may be deleted first.
    static QZStreamTransformer* Create(const QZTransform* transform);
};

#endif
