/*
 * Converts between code page bytes and UCS-2 by table lookup. The constructors test the tables
 * once, and the answers choose the path Convert() takes: whole-range mapping, ASCII runs or one
 * entry at a time. Decoding carries an unfinished sequence from one range to the next, so Reset()
 * must precede a new input and Flush() follow its last range. Encoding treats each unit on its
 * own.
 */
#include "codec/table_codec.h"

#include "codec/ascii.h"
#include "codec/tables.h"
#include "text/utf8.h"

using qzutf8::kReplacement;

namespace {

bool decodesAsciiToItself(const int* table) {
    // The whole entry is compared, not just its unit: byte 0x41 must hold exactly 0x10000041.
    for (int b = 0; b < 0x80; ++b)
        if (table[b] != qztable::makeChar(static_cast<unsigned short>(b))) return false;
    return true;
}

}  // namespace

QZQZCharsetInputCtx::QZQZCharsetInputCtx(const int* decodingTable)
    : table(decodingTable), asciiIdentity(decodesAsciiToItself(decodingTable)), singleByte(asciiIdentity) {
    // singleByte starts out equal to asciiIdentity, and one lead byte clears it. The units are
    // filled in either case but read only while singleByte holds.
    for (unsigned b = 0; b < 256; ++b) {
        const int32_t entry = table[b];
        if (qztable::isLead(entry)) singleByte = false;
        units[b] = qztable::isChar(entry) ? qztable::unitOf(entry) : kReplacement;
    }
}

// trail may stay stale, as it is read only while state is set.
void QZQZCharsetInputCtx::Reset() { state = 0; }

void QZQZCharsetInputCtx::Convert(UnitBuffer& out, const char* begin, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
    const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
    // One unit per byte at most, plus the U+FFFD of a sequence from the last
    // range that an ASCII byte breaks (the byte then gives its own unit).
    unsigned short* const start = out.tail(size_t(e - p) + 1);
    // Without lead bytes state never leaves 0, so no pending sequence is passed over here.
    if (singleByte) {
        qzascii::WidenMapped(begin, size_t(e - p), start, units);
        if (tally) countMapped(start, uint32_t(e - p));
        out.commit(uint32_t(e - p));
        return;
    }
    unsigned short* o = start;
    uint32_t due = state;
    int32_t t = int32_t(trail);
    while (p < e) {
        const unsigned b = *p;
        if (!due) {
            // Only between sequences: a due trail byte may itself be below 0x80 and must go
            // through the trail table.
            if (b < 0x80 && asciiIdentity) {
                size_t run = qzascii::Widen(reinterpret_cast<const char*>(p), size_t(e - p), o);
                p += run;
                o += run;
                continue;
            }
            ++p;
            const int32_t entry = table[b];
            if (qztable::isChar(entry)) {
                *o++ = qztable::unitOf(entry);
            } else if (qztable::isLead(entry)) {
                due = 1;
                t = qztable::trailIndexOf(entry);
            } else {
                *o++ = replacementUnit();
            }
            continue;
        }
        const uint32_t floor = qztable::trailFloor(table, t);
        // With H = 0x3F, byte 0x40 reads table[t + 1], the first entry after the header. A byte at
        // or below H gets 0, neither character nor lead, and so breaks the sequence.
        const int32_t entry = b > floor ? table[t - int32_t(floor) + int32_t(b)] : 0;
        if (qztable::isChar(entry)) {
            *o++ = qztable::unitOf(entry);
            due = 0;
            ++p;
        } else if (qztable::isLead(entry)) {
            t = qztable::trailIndexOf(entry);  // a longer sequence goes on
            ++p;
        } else {
            *o++ = replacementUnit();
            due = 0;
            if (b >= 0x80) ++p;  // an ASCII byte is read again on its own
        }
    }
    out.commit(uint32_t(o - start));
    state = due;
    trail = uint32_t(t);
}

void QZQZCharsetInputCtx::Flush(UnitBuffer& out) {
    // One replacement, however many bytes of the sequence were read.
    if (state) out.append(replacementUnit());
}

// The replacements among `count` widened units (no single-byte table maps a
// byte to U+FFFD itself).
void QZQZCharsetInputCtx::countMapped(unsigned short* units, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i)
        if (units[i] == kReplacement) units[i] = replacementUnit();
}

QZQZCharsetOutputCtx::QZQZCharsetOutputCtx(const unsigned int* index, const unsigned int* entries,
                                           bool strict)
    : index(index),
      entries(entries),
      strict(strict),
      asciiIdentity(qztable::encodesAsciiToItself(index, entries)) {}

void QZQZCharsetOutputCtx::Reset() {}

void QZQZCharsetOutputCtx::Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) {
    const unsigned short* p = begin;
    char* const start = out.tail(size_t(end - begin) * 3);
    char* o = start;
    while (p < end) {
        const unsigned short u = *p;
        if (u < 0x80 && asciiIdentity) {
            // This bypasses putUnit(), since asciiIdentity rules out missing and fallback entries
            // for these units.
            size_t run = qzascii::Narrow(p, size_t(end - p), o);
            p += run;
            o += run;
            continue;
        }
        ++p;
        o = putUnit(o, u);
    }
    out.commit(uint32_t(o - start));
}

void QZQZCharsetOutputCtx::Flush(ByteBuffer&) {}
