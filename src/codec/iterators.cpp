#include "codec/iterators.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/tables.h"
#include "core/charsets.h"

namespace {

using Byte = unsigned char;

const unsigned short kReplacement = 0xFFFD;

struct Step {
    unsigned short unit;
    size_t length;  // bytes taken
};

// --- table-driven code pages -------------------------------------------

// The character at p, reading at most `avail` bytes. A bad trail byte that
// is ASCII (the terminating zero included) is not taken: it is read again
// as a character of its own, so the walk never passes a terminator.
Step tableStep(const int32_t* table, const Byte* p, size_t avail) {
    int32_t entry = table[p[0]];
    if (qztable::isChar(entry)) return {qztable::unitOf(entry), 1};
    if (!qztable::isLead(entry)) return {p[0] ? kReplacement : static_cast<unsigned short>(0), 1};
    for (size_t length = 1;; ++length) {
        if (length == avail) return {kReplacement, length};
        const Byte b = p[length];
        const int32_t trail = qztable::trailIndexOf(entry);
        const uint32_t floor = qztable::trailFloor(table, trail);
        entry = b > floor ? table[trail - int32_t(floor) + b] : 0;
        if (qztable::isChar(entry)) return {qztable::unitOf(entry), length + 1};
        if (!qztable::isLead(entry)) return {kReplacement, b < 0x80 ? length : length + 1};
    }
}

// --- UTF-8 ----------------------------------------------------------------

bool isContinuation(Byte b) { return (b & 0xC0) == 0x80; }

// The character at p, reading at most `avail` bytes: a well-formed sequence,
// or one maximal ill-formed subpart (U+FFFD) whose ending byte is not taken.
// Lead bytes and the bounds of their second byte follow the Unicode table
// of well-formed sequences: no overlongs, no encoded surrogates, nothing
// above U+10FFFF.
Step utf8Step(const Byte* p, size_t avail) {
    const Byte lead = p[0];
    if (lead < 0x80) return {lead, 1};
    size_t need;
    uint32_t value;
    Byte low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacement, 1};
    }
    size_t length = 1;
    for (; need; --need, ++length) {
        if (length == avail) return {kReplacement, length};
        const Byte b = p[length];
        if (b < low || b > high) return {kReplacement, length};
        value = (value << 6) | (b & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value > 0xFFFF ? kReplacement : static_cast<unsigned short>(value), length};
}

const Byte* bytes(const char* p) { return reinterpret_cast<const Byte*>(p); }

const size_t kUnbounded = SIZE_MAX;  // the text's own zero byte ends every sequence

}  // namespace

QZPCharIterator::~QZPCharIterator() = default;

QZPCharIterator* QZPCharIterator::Create(QZCharset* charset) { return QZPCharIteratorImpl::Create(charset); }

QZPCharIterator* QZPCharIteratorImpl::Create(QZCharset* charset) {
    const QZCharsetBase* base = QZCharsetBase::From(charset);
    return base ? base->CreateIterator() : nullptr;
}

unsigned short QZPCharIteratorImpl::GetUnicodeChar(const char*& p) const {
    const Step step = tableStep(table, bytes(p), kUnbounded);
    p += step.length;
    return step.unit;
}

// A byte that cannot open a sequence always ends a character, so the
// position after the nearest such byte is a boundary; from there the run of
// lead-capable bytes pairs up forwards (by its parity, when every lead is
// followed by a trail). Walking that run forwards, stopping at p, decodes it
// the way the forward walk does, bad trail bytes included.
unsigned short QZPCharIteratorImpl::GetPrevUnicodeChar(const char*& p, const char* const begin) const {
    if (p <= begin) return 0;
    const Byte* const first = bytes(begin);
    const Byte* const end = bytes(p);
    const Byte* start = end - 1;
    while (start > first && qztable::isLead(table[start[-1]])) --start;
    for (;;) {
        const Step step = tableStep(table, start, size_t(end - start));
        if (start + step.length == end) {
            p = reinterpret_cast<const char*>(start);
            return step.unit;
        }
        start += step.length;
    }
}

unsigned short QZPCharIteratorUTF8Impl::GetUnicodeChar(const char*& p) const {
    const Step step = utf8Step(bytes(p), kUnbounded);
    p += step.length;
    return step.unit;
}

// Every byte that is not a continuation byte starts a character, and a
// character is at most four bytes: the nearest such byte among the last
// four either starts the character that ends at p, or the byte before p is
// a stray continuation byte standing alone.
unsigned short QZPCharIteratorUTF8Impl::GetPrevUnicodeChar(const char*& p, const char* const begin) const {
    if (p <= begin) return 0;
    const Byte* const end = bytes(p);
    const Byte* const stop = end - std::min<ptrdiff_t>(4, end - bytes(begin));
    const Byte* start = end - 1;
    while (start > stop && isContinuation(*start)) --start;
    if (!isContinuation(*start)) {
        const Step step = utf8Step(start, size_t(end - start));
        if (start + step.length == end) {
            p = reinterpret_cast<const char*>(start);
            return step.unit;
        }
    }
    --p;
    return kReplacement;
}
