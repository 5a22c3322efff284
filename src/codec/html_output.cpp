/*
 * Encodes UTF-16 code units into bytes for an HTML page, as UTF-8, table-driven code page bytes or
 * pure ASCII. Each Convert() hands its range to the shared encode() loop, which pairs surrogates
 * and calls back into the class for plain runs, single units and whole characters. Output goes
 * straight into the tail of a ByteBuffer and is committed block by block. A waiting high surrogate
 * and, in the markup-escaping classes, the last line break carry over between calls, so Flush()
 * ends a text and Reset() must precede the next.
 */
#include "codec/html_output.h"

#include <algorithm>
#include <cstring>

#include "codec/ascii.h"
#include "codec/tables.h"
#include "codec/utf8_codec.h"

namespace {

using qzutf8::kReplacement;

// Room reserved per block of input. One code unit writes at most 16 bytes:
// a waiting high surrogate's "&#65533;" and then its own "&#65533;".
constexpr size_t kBlock = 1024;
constexpr uint32_t kMaxBytesPerUnit = 16;

template <size_t N>
char* put(char* w, const char (&text)[N]) {
    std::memcpy(w, text, N - 1);
    return w + N - 1;
}

// "&#<decimal>;": digits gathered in reverse, then written in order.
char* putReference(char* w, uint32_t cp) {
    // Seven digits hold the largest code point, 1114111.
    char digits[7];
    int n = 0;
    // The test comes last so that 0 still gives one digit; 8364 is gathered as 4, 6, 3, 8.
    do {
        digits[n++] = char('0' + cp % 10);
        cp /= 10;
    } while (cp);
    *w++ = '&';
    *w++ = '#';
    while (n) *w++ = digits[--n];
    *w++ = ';';
    return w;
}

char* putUtf8(char* w, uint32_t cp) { return w + qzutf8::encodeTo(w, cp); }

using qzascii::IsMarkup;

// Markup escaping of one byte. A CR LF or LF CR pair gives one "<BR>":
// lastBreak holds the break that wrote the previous "<BR>", if any.
char* putMarkup(char* w, unsigned char ch, unsigned char& lastBreak) {
    if (ch == '\n' || ch == '\r') {
        // The other half of a pair whose "<BR>" is already out. Clearing the state closes the
        // pair, so CR LF CR LF gives two breaks; LF LF gives two as well, because a repeated byte
        // is not the opposite one.
        if (lastBreak == (ch == '\n' ? '\r' : '\n')) {
            lastBreak = 0;
            return w;
        }
        lastBreak = ch;
        return put(w, "<BR>");
    }
    lastBreak = 0;
    switch (ch) {
        case '"':
            return put(w, "&quot;");
        case '&':
            return put(w, "&amp;");
        case '\'':
            // HTML 4 has no "&apos;", hence the numeric form.
            return put(w, "&#39;");
        case '<':
            return put(w, "&lt;");
        case '>':
            return put(w, "&gt;");
        default:
            *w++ = char(ch);
            return w;
    }
}

// The 1 to 3 bytes of an encoding-table entry, most significant first.
char* putTableBytes(char* w, uint32_t e) {
    // Each case falls into the next, so a count of 2 writes bits 8 to 15 and then bits 0 to 7. A
    // count of 0 would still write one byte; callers must sort it out with isReferenced() first.
    switch (qztable::byteCount(e)) {
        case 3:
            *w++ = char(e >> 16);
            [[fallthrough]];
        case 2:
            *w++ = char(e >> 8);
            [[fallthrough]];
        default:
            *w++ = char(e);
            return w;
    }
}

// No mapping, or a fallback: a substitute is never written in place of the
// character, its reference is. An entry with no byte count is a missing
// mapping whatever its other bits, so nothing is ever silently dropped.
bool isReferenced(uint32_t e) { return qztable::byteCount(e) == 0 || qztable::isFallback(e); }

}  // namespace

template <class Derived>
void QZEscapingOutputCtx<Derived>::encode(ByteBuffer& out, const unsigned short* p,
                                          const unsigned short* end) {
    Derived& self = static_cast<Derived&>(*this);
    while (p < end) {
        const unsigned short* stop = p + std::min<size_t>(size_t(end - p), kBlock);
        // Reserving the worst case up front, 1024 * 16 = 16384 bytes for a full block, lets the
        // inner loop write without checking for room.
        char* const start = out.tail(uint32_t(stop - p) * kMaxBytesPerUnit);
        char* w = start;
        while (p < stop) {
            unsigned short u = *p;
            // With a high surrogate waiting, even a plain unit takes the longer path, so that
            // whatever is written for the surrogate comes before it.
            if (!high && self.plain(u)) {
                // plain() and copyPlain() must agree on the first unit: a run of length 0 would
                // leave p where it is and the loop would not end.
                size_t n = self.copyPlain(p, size_t(stop - p), w);
                p += n;
                w += n;
                self.afterPlain();
                continue;
            }
            ++p;
            if (high) {
                unsigned short h = high;
                // Cleared before u is looked at, because u may itself be a high surrogate that has
                // to wait in turn.
                high = 0;
                if (qzutf8::isLowSurrogate(u)) {
                    // D83D DE00 becomes U+1F600 in one call, hence one reference, "&#128512;", and
                    // not two.
                    w = self.other(w, qzutf8::combineSurrogates(h, u));
                    continue;
                }
                // u did not complete the pair, so it is still handled below as a unit of its own.
                if (writeReplacementFor(h)) w = self.other(w, kReplacement);
            }
            if (qzutf8::isHighSurrogate(u)) {
                // Nothing is written yet; the low half may come in the next block or the next
                // Convert().
                high = u;
            } else {
                if (!qzutf8::isLowSurrogate(u)) {
                    w = self.unit(w, u);
                } else if (writeReplacementFor(u)) {
                    w = self.other(w, kReplacement);
                }
            }
        }
        out.commit(uint32_t(w - start));
    }
}

template <class Derived>
void QZEscapingOutputCtx<Derived>::flushPending(ByteBuffer& out) {
    if (!high || !writeReplacementFor(high)) return;
    char* const start = out.tail(kMaxBytesPerUnit);
    out.commit(uint32_t(static_cast<Derived&>(*this).other(start, kReplacement) - start));
}

// --- UTF-8 with markup escaping

bool QZUTF8HTMLOutputCtx::plain(unsigned short u) { return u < 0x80 && !IsMarkup(u); }

// The run has to stop at the first unit plain() refuses, or markup would get out unescaped.
size_t QZUTF8HTMLOutputCtx::copyPlain(const unsigned short* p, size_t count, char* w) {
    return qzascii::NarrowText(p, count, w);
}

char* QZUTF8HTMLOutputCtx::unit(char* w, unsigned short u) {
    if (u < 0x80) return putMarkup(w, static_cast<unsigned char>(u), lastBreak);
    lastBreak = 0;
    return putUtf8(w, u);
}

char* QZUTF8HTMLOutputCtx::other(char* w, uint32_t cp) {
    lastBreak = 0;
    return putUtf8(w, cp);
}

void QZUTF8HTMLOutputCtx::Reset() {
    high = 0;
    lastBreak = 0;
}

void QZUTF8HTMLOutputCtx::Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) {
    encode(out, begin, end);
}

void QZUTF8HTMLOutputCtx::Flush(ByteBuffer& out) { flushPending(out); }

// --- table-driven code page with markup escaping

QZQZCharsetHTMLOutputCtx::QZQZCharsetHTMLOutputCtx(const unsigned int* index, const unsigned int* entries)
    : index(index), entries(entries), asciiIdentity(qztable::encodesAsciiToItself(index, entries)) {}

size_t QZQZCharsetHTMLOutputCtx::copyPlain(const unsigned short* p, size_t count, char* w) {
    return qzascii::NarrowText(p, count, w);
}

char* QZQZCharsetHTMLOutputCtx::unit(char* w, unsigned short u) {
    uint32_t e = qztable::encodeEntry(index, entries, u);
    // Decided before any byte is used: an unmapped or fallback unit goes out as its own code
    // point.
    if (isReferenced(e)) return other(w, u);
    // The escaping applies to the byte written, so that no mapping can
    // produce markup.
    if (qztable::byteCount(e) == 1) return putMarkup(w, static_cast<unsigned char>(e), lastBreak);
    lastBreak = 0;
    return putTableBytes(w, e);
}

// The table is looked up by single code units, so a supplementary character always ends as a
// reference in this class.
char* QZQZCharsetHTMLOutputCtx::other(char* w, uint32_t cp) {
    lastBreak = 0;
    return putReference(w, cp);
}

void QZQZCharsetHTMLOutputCtx::Reset() {
    high = 0;
    lastBreak = 0;
}

void QZQZCharsetHTMLOutputCtx::Convert(ByteBuffer& out, const unsigned short* begin,
                                       const unsigned short* end) {
    encode(out, begin, end);
}

void QZQZCharsetHTMLOutputCtx::Flush(ByteBuffer& out) { flushPending(out); }

// --- table-driven code page, references for what it cannot represent

QZQZCharsetNCROutputCtx::QZQZCharsetNCROutputCtx(const unsigned int* index, const unsigned int* entries)
    : index(index), entries(entries), asciiIdentity(qztable::encodesAsciiToItself(index, entries)) {}

// Narrow() and not NarrowText(): markup and line breaks count as plain here and need no escaping.
size_t QZQZCharsetNCROutputCtx::copyPlain(const unsigned short* p, size_t count, char* w) {
    return qzascii::Narrow(p, count, w);
}

char* QZQZCharsetNCROutputCtx::unit(char* w, unsigned short u) {
    uint32_t e = qztable::encodeEntry(index, entries, u);
    return isReferenced(e) ? putReference(w, u) : putTableBytes(w, e);
}

char* QZQZCharsetNCROutputCtx::other(char* w, uint32_t cp) { return putReference(w, cp); }

void QZQZCharsetNCROutputCtx::Reset() { high = 0; }

void QZQZCharsetNCROutputCtx::Convert(ByteBuffer& out, const unsigned short* begin,
                                      const unsigned short* end) {
    encode(out, begin, end);
}

void QZQZCharsetNCROutputCtx::Flush(ByteBuffer& out) { flushPending(out); }

// --- ASCII with markup escaping

bool QZDefaultCharsetHTMLOuputCtx::plain(unsigned short u) { return u < 0x80 && !IsMarkup(u); }

size_t QZDefaultCharsetHTMLOuputCtx::copyPlain(const unsigned short* p, size_t count, char* w) {
    return qzascii::NarrowText(p, count, w);
}

char* QZDefaultCharsetHTMLOuputCtx::unit(char* w, unsigned short u) {
    if (u < 0x80) return putMarkup(w, static_cast<unsigned char>(u), lastBreak);
    return other(w, u);
}

char* QZDefaultCharsetHTMLOuputCtx::other(char* w, uint32_t cp) {
    lastBreak = 0;
    return putReference(w, cp);
}

void QZDefaultCharsetHTMLOuputCtx::Reset() {
    high = 0;
    lastBreak = 0;
}

void QZDefaultCharsetHTMLOuputCtx::Convert(ByteBuffer& out, const unsigned short* begin,
                                           const unsigned short* end) {
    encode(out, begin, end);
}

void QZDefaultCharsetHTMLOuputCtx::Flush(ByteBuffer& out) { flushPending(out); }

// --- ASCII, references from U+0080 up

size_t QZDefaultCharsetNCROuputCtx::copyPlain(const unsigned short* p, size_t count, char* w) {
    return qzascii::Narrow(p, count, w);
}

char* QZDefaultCharsetNCROuputCtx::unit(char* w, unsigned short u) {
    // encode() brings ASCII here just when a high surrogate was waiting, since otherwise plain()
    // takes it: after a lone D83D, 'A' is written as itself.
    if (u < 0x80) {
        *w++ = char(u);
        return w;
    }
    return putReference(w, u);
}

char* QZDefaultCharsetNCROuputCtx::other(char* w, uint32_t cp) { return putReference(w, cp); }

void QZDefaultCharsetNCROuputCtx::Reset() { high = 0; }

void QZDefaultCharsetNCROuputCtx::Convert(ByteBuffer& out, const unsigned short* begin,
                                          const unsigned short* end) {
    encode(out, begin, end);
}

// A high surrogate still waiting at the end of the text can become "&#65533;" only here.
void QZDefaultCharsetNCROuputCtx::Flush(ByteBuffer& out) { flushPending(out); }
