#include "codec/iterators.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/tables.h"
#include "codec/utf8_codec.h"

namespace {

using Byte = unsigned char;

using qzutf8::kReplacement;

struct Step {
    unsigned short unit;
    size_t length;  // bytes taken
};

const Byte* bytes(const char* p) { return reinterpret_cast<const Byte*>(p); }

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

// Backwards from end (> first): a byte that cannot open a sequence always
// ends a character, so the position after the nearest such byte before
// end - 1 (or first) is a boundary, and the bytes from there up to end - 1
// are all lead-capable.
const Byte* runStart(const int32_t* table, const Byte* first, const Byte* end) {
    const Byte* start = end - 1;
    while (start > first && qztable::isLead(table[start[-1]])) --start;
    return start;
}

// The character that ends at p, given the start of the run before it. Lead
// bytes are never ASCII and sequences are at most two bytes, so a lead
// followed by another lead-capable byte always takes it (as a character or
// as one broken sequence): the run pairs up by its parity, and only its last
// one or two bytes need decoding. A lead before p stands alone, and a bad
// ASCII trail is read again, as forwards.
unsigned short prevInRun(const int32_t* table, const Byte* run, const char*& p) {
    const Byte* const end = bytes(p);
    const Byte* start = run + ((end - 1 - run) & ~ptrdiff_t(1));
    Step step = tableStep(table, start, size_t(end - start));
    if (start + step.length < end) {
        start += step.length;
        step = tableStep(table, start, size_t(end - start));
    }
    p = reinterpret_cast<const char*>(start);
    return step.unit;
}

// --- UTF-8 ----------------------------------------------------------------

using qzutf8::isContinuation;

// The character at p, reading at most `avail` bytes, as the UTF-8 decoder
// reads it; what does not fit one code unit is U+FFFD.
Step utf8Step(const Byte* p, size_t avail) {
    size_t length;
    const uint32_t value = qzutf8::decodeAt(p, avail, length);
    return {value > 0xFFFF ? kReplacement : static_cast<unsigned short>(value), length};
}

const size_t kUnbounded = SIZE_MAX;  // the text's own zero byte ends every sequence

}  // namespace

QZPCharIterator::~QZPCharIterator() = default;

unsigned short QZPCharIteratorImpl::GetUnicodeChar(const char*& p) const {
    const Step step = tableStep(table, bytes(p), kUnbounded);
    p += step.length;
    return step.unit;
}

unsigned short QZPCharIteratorImpl::GetPrevUnicodeChar(const char*& p, const char* const begin) const {
    if (p <= begin) return 0;
    return prevInRun(table, runStart(table, bytes(begin), bytes(p)), p);
}

unsigned short QZPCharIterator::GetPrevUnicodeChar(const char*& p, const char* const begin,
                                                   QZPrevCharWalk& walk) const {
    if (!table) return GetPrevUnicodeChar(p, begin);
    if (p <= begin) return 0;
    // Continuing the walk, the run before p still starts at walk.run unless p
    // has reached it; each byte of the text is thus scanned back once.
    if (walk.begin != begin || walk.last != p || walk.run >= p) {
        walk.begin = begin;
        walk.run = reinterpret_cast<const char*>(runStart(table, bytes(begin), bytes(p)));
    }
    const unsigned short unit = prevInRun(table, bytes(walk.run), p);
    walk.last = p;
    return unit;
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
