#include "codec/utf8_codec.h"

#include "codec/ascii.h"

using qzutf8::kReplacement;

void QZUTF8InputCtx::Reset() {
    state = 0;
    lower = 0x80;
    upper = 0xBF;
}

void QZUTF8InputCtx::Convert(UnitBuffer& out, const char* begin, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
    const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
    // One unit per byte at most, plus two when a sequence from the last range
    // is completed (a pair) or broken (U+FFFD, and the byte read again).
    unsigned short* const start = out.tail(size_t(e - p) + 2);
    unsigned short* o = start;
    uint32_t due = state, cp = partial;
    unsigned lo = lower, hi = upper;
    while (p < e) {
        const unsigned b = *p;
        if (due == 0) {
            if (b < 0x80) {
                size_t run = qzascii::Widen(reinterpret_cast<const char*>(p), size_t(e - p), o);
                p += run;
                o += run;
                continue;
            }
            // A whole two- or three-byte character is decoded at once;
            // anything else goes through the byte-by-byte path below.
            if (const size_t n = qzutf8::decodeWhole(p, size_t(e - p), o)) {
                p += n;
                ++o;
                continue;
            }
            ++p;
            const qzutf8::Lead lead = qzutf8::classifyLead(static_cast<unsigned char>(b));
            if (!lead.due) {
                *o++ = replacementUnit();  // 80-C1, F5-FF never start a character
                continue;
            }
            due = lead.due;
            cp = lead.bits;
            lo = lead.lower;
            hi = lead.upper;
            continue;
        }
        const bool continues = b >= lo && b <= hi;
        lo = 0x80;
        hi = 0xBF;
        if (!continues) {
            // The subpart so far is one U+FFFD, and b starts afresh.
            *o++ = replacementUnit();
            due = 0;
            continue;
        }
        ++p;
        cp = (cp << 6) | (b & 0x3F);
        if (--due) continue;
        if (cp < 0x10000) {
            *o++ = static_cast<unsigned short>(cp);
        } else {
            *o++ = qzutf8::highSurrogateOf(cp);
            *o++ = qzutf8::lowSurrogateOf(cp);
        }
    }
    out.commit(uint32_t(o - start));
    state = due;
    partial = cp;
    lower = static_cast<unsigned char>(lo);
    upper = static_cast<unsigned char>(hi);
}

void QZUTF8InputCtx::Flush(UnitBuffer& out) {
    if (state) out.append(replacementUnit());
}

void QZUTF8OutputCtx::Reset() { high = 0; }

void QZUTF8OutputCtx::Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) {
    const unsigned short* p = begin;
    // Three bytes per unit at most, plus what a held high surrogate becomes.
    char* const start = out.tail(size_t(end - begin) * 3 + 4);
    char* o = start;
    if (high && p != end) {
        if (qzutf8::isLowSurrogate(*p)) {
            o += qzutf8::encodeTo(o, qzutf8::combineSurrogates(high, *p++));
        } else if (writeReplacementFor(high)) {
            o += qzutf8::encodeTo(o, kReplacement);
        }
        high = 0;
    }
    while (p < end) {
        const unsigned short u = *p;
        if (u < 0x80) {
            size_t run = qzascii::Narrow(p, size_t(end - p), o);
            p += run;
            o += run;
            continue;
        }
        ++p;
        if (!qzutf8::isSurrogate(u)) {
            o += qzutf8::encodeTo(o, u);
        } else if (!qzutf8::isHighSurrogate(u)) {
            if (writeReplacementFor(u)) o += qzutf8::encodeTo(o, kReplacement);  // a low surrogate alone
        } else if (p == end) {
            high = u;  // its low surrogate may start the next range
        } else if (qzutf8::isLowSurrogate(*p)) {
            o += qzutf8::encodeTo(o, qzutf8::combineSurrogates(u, *p++));
        } else if (writeReplacementFor(u)) {
            o += qzutf8::encodeTo(o, kReplacement);
        }
    }
    out.commit(uint32_t(o - start));
}

void QZUTF8OutputCtx::Flush(ByteBuffer& out) {
    if (high && writeReplacementFor(high)) qzutf8::appendCodePoint(out, kReplacement);
}
