#include "codec/from_html.h"

#include "codec/ascii.h"
#include "codec/html_entities.h"

void QZFromHTMLCtx::Reset() { state = Text; }

void QZFromHTMLCtx::Flush(UnitBuffer& out) {
    if (state != Text) out.append(pending.data, pending.length);
}

void QZFromHTMLCtx::Convert(UnitBuffer& out, const unsigned short* p, const unsigned short* end) {
    while (p < end) {
        if (state == Record) {
            p = completeRecord(out, p, end);
            continue;
        }
        if (state != Text) {
            step(out, *p++);
            continue;
        }
        const unsigned short* amp = p + qzascii::Find(p, size_t(end - p), '&');
        if (amp > p) out.append(p, uint32_t(amp - p));
        if (amp == end) return;
        pending.clear();
        pending.append('&');
        matched = 0;
        state = Amp;
        p = amp + 1;
    }
}

// Most names are told apart after a letter or two: the rest is compared
// against the record at once. A name that matches to its end gives its
// character; otherwise the characters that matched go to pending as step()
// would have put them, and step() handles the one that did not (or the
// range ends first and the next Convert() goes on).
const unsigned short* QZFromHTMLCtx::completeRecord(UnitBuffer& out, const unsigned short* p,
                                                    const unsigned short* end) {
    const qzhtml::NameRecord& r = index.record(position);
    const unsigned short* from = p;
    uint32_t k = matched;
    while (p < end && k < uint32_t(r.length) && *p == static_cast<unsigned char>(r.name[k])) {
        ++p;
        ++k;
    }
    if (k == uint32_t(r.length)) {
        emit(out, r.codePoint);
        return p;
    }
    pending.append(from, uint32_t(p - from));
    matched = k;
    if (p < end) step(out, *p++);
    return p;
}

// One character after the '&' of a reference.
void QZFromHTMLCtx::step(UnitBuffer& out, unsigned short ch) {
    switch (state) {
        case Amp:
            if (ch == '#') {
                value = 0;
                state = Hash;
            } else if (ch >= index.kFirst && ch <= index.kLast) {
                const qzhtml::Step& s = index.firstLetter(ch);
                if (s.kind == qzhtml::Link::None) return giveUp(out, ch);
                matched = 1;
                position = s.target;
                state = s.kind == qzhtml::Link::Record ? Record : Trie;
            } else {
                return giveUp(out, ch);
            }
            break;
        case Hash:
            if (ch == 'x' || ch == 'X') {
                state = Hex;
            } else if (qzhtml::digitValue(ch, false) >= 0) {
                value = qzhtml::addDigit(value, unsigned(qzhtml::digitValue(ch, false)), false);
                state = Decimal;
            } else {
                return giveUp(out, ch);
            }
            break;
        case Decimal:
        case Hex: {
            // "&#x" is three characters: a ';' needs at least one digit after them.
            if (ch == ';' && (state == Decimal || pending.length > 3)) return emitNumber(out);
            const int digit = qzhtml::digitValue(ch, state == Hex);
            if (digit < 0 || digits() == kMaxDigits) return giveUp(out, ch);
            value = qzhtml::addDigit(value, unsigned(digit), state == Hex);
            break;
        }
        case Trie: {
            const qzhtml::Step* s = index.child(position, ch);
            if (!s) return giveUp(out, ch);
            if (s->kind == qzhtml::Link::Terminal) return emit(out, static_cast<unsigned short>(s->target));
            ++matched;
            position = s->target;
            if (s->kind == qzhtml::Link::Record) state = Record;
            break;
        }
        case Record: {
            const qzhtml::NameRecord& r = index.record(position);
            if (ch != static_cast<unsigned char>(r.name[matched])) return giveUp(out, ch);
            if (int32_t(++matched) == r.length) return emit(out, r.codePoint);
            break;
        }
    }
    pending.append(ch);
}

// A character that cannot continue the reference ends it: what was read is
// written unchanged, the character too, and it does not start a new one.
void QZFromHTMLCtx::giveUp(UnitBuffer& out, unsigned short ch) {
    out.append(pending.data, pending.length);
    out.append(ch);
    state = Text;
}

void QZFromHTMLCtx::emit(UnitBuffer& out, unsigned short unit) {
    out.append(unit);
    state = Text;
}

// A supplementary character becomes a surrogate pair; a reference to no
// character is a replacement.
void QZFromHTMLCtx::emitNumber(UnitBuffer& out) {
    const uint32_t c = qzhtml::referencedCharacter(value);
    if (c != value) return emit(out, replacementUnit());
    if (c >= 0x10000) {
        out.append(qzutf8::highSurrogateOf(c));
        return emit(out, qzutf8::lowSurrogateOf(c));
    }
    emit(out, static_cast<unsigned short>(c));
}
