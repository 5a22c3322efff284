// Walking 8-bit text one character at a time, forwards or backwards,
// without converting it first. Each character comes back as one UCS-2 code
// unit; what cannot be decoded, and a character outside the Basic
// Multilingual Plane, comes back as U+FFFD, exactly where a decoder of the
// same charset would write U+FFFD (or, for such a character, its surrogate
// pair).
//
// Text must be ended by a zero byte: the forward walk reads at most up to
// the first zero byte at or after p (a zero byte is always a character of
// its own, U+0000, and is never taken into a multi-byte sequence). Zero
// bytes inside the text are characters like any other.
//
// Ownership and threads: Create() returns a new iterator owned by the
// caller, deleted through the virtual destructor. An iterator keeps no
// position (the caller holds it in p), so one iterator may serve several
// threads at once. It points into its charset's tables, which stay loaded
// for the life of the process. A backward walk that keeps its own state
// (QZPrevCharWalk, below) takes time linear in the text it walks.
// Valid C++11.
#ifndef I18N_ITERATOR_H
#define I18N_ITERATOR_H

#include "i18n/export.h"

class QZCharset;

// The state of one backward walk over one text, held by the caller for
// QZPCharIterator::GetPrevUnicodeChar(p, begin, walk): it remembers the
// walk's begin, where the run of lead-capable bytes before the last position
// handed out starts, and that position. A call that continues the walk (the
// same begin, p where the previous call left it) answers in constant time;
// any other call scans back as the two-argument form does and starts the
// walk anew from there. So one walk serves one text, which must not change
// while it is walked: start each walk, even over a text at the same address,
// with a fresh object. One walk belongs to one thread at a time.
class QZPrevCharWalk {
  public:
    QZPrevCharWalk() : begin(nullptr), run(nullptr), last(nullptr) {}

  private:
    friend class QZPCharIterator;
    const char* begin;
    const char* run;   // a boundary; the bytes from it to the one before last are all lead-capable
    const char* last;  // the p the previous call handed out
};

class I18N_API QZPCharIterator {
  public:
    // The iterator of `charset`: table-driven code pages and UTF-8 have one;
    // null for a null charset and for the system default charset (which has
    // no iterator). The caller owns the result.
    static QZPCharIterator* Create(QZCharset* charset);

    virtual ~QZPCharIterator();

    // The character that starts at p; p moves past it (past every byte
    // that the character, or the undecodable sequence, takes).
    virtual unsigned short GetUnicodeChar(const char*& p) const = 0;

    // The character that ends at p, reading only bytes of [begin, p); p
    // moves back to its first byte. Returns 0, p unchanged, when p <= begin.
    // p must be a character boundary (begin, a position reached by walking
    // from begin, or the end of the text); then walking backwards meets the
    // same boundaries and characters as walking forwards.
    // A table-driven code page keeps no state between calls, so it scans
    // back over every lead-capable byte before p (in GBK, Korean or Big5
    // text, both bytes of most characters are): time linear in that run at
    // each call, quadratic over a whole walk. Walks use the overload below.
    virtual unsigned short GetPrevUnicodeChar(const char*& p, const char* const begin) const = 0;

    // Same result and same new p as GetPrevUnicodeChar(p, begin); a whole
    // backward walk that `walk` follows (see QZPrevCharWalk) takes time
    // linear in its length. A table-driven code page is read from its table,
    // without the virtual call; UTF-8 needs no state, and the virtual call
    // serves it.
    unsigned short GetPrevUnicodeChar(const char*& p, const char* const begin, QZPrevCharWalk& walk) const;

    // Same result and same new p as GetUnicodeChar(p); a single-byte
    // character of a table-driven code page is read inline, without the
    // virtual call.
    unsigned short QuickGetUnicodeChar(const char*& p) const {
        if (table) {
            const int entry = table[static_cast<unsigned char>(*p)];
            if (entry & (1 << 28)) {  // a single-byte character
                ++p;
                return static_cast<unsigned short>(entry & 0xFFFF);
            }
        }
        return GetUnicodeChar(p);
    }

  protected:
    QZPCharIterator() : table(nullptr) {}
    explicit QZPCharIterator(const int* decodingTable) : table(decodingTable) {}

    // The decoding table of a table-driven code page, borrowed from the
    // charset data; null for UTF-8. Copies share it.
    const int* table;
};

#endif
