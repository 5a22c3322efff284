// The HTML character reference decoder on any UCS-2 text, in any chunks.
//
// Input: chunk lengths, then the text. A byte below 0xF0 is the code unit of
// the same value (so '&', '#', ';' and letters are frequent); a byte from
// 0xF0 up takes the next two bytes as one code unit of any value.
// Invariants: chunked output equals whole output, and both equal what a
// plain reference reading gives: a reference is '&' followed by a complete
// entity name of the table (';' included) or by '#' or '#x' digits and ';';
// anything else passes through, the reference read so far, the character
// that broke it, and that character does not open a new reference.
#include <algorithm>
#include <string>
#include <vector>

#include "codec/from_html.h"
#include "codec/html_entities.h"
#include "fuzz_support.h"
#include "text/utf8.h"

namespace {

using Units = std::u16string;

Units unitsOf(fuzz::Input& in) {
    Units text;
    while (!in.empty()) {
        const uint8_t b = in.byte();
        if (b < 0xF0) {
            text += char16_t(b);
        } else {
            const uint8_t hi = in.byte();
            text += char16_t(hi << 8 | in.byte());
        }
    }
    return text;
}

Units decodeChunked(const Units& text, const std::vector<size_t>& lengths) {
    QZFromHTMLCtx ctx;
    UnitBuffer out;
    ctx.Reset();
    fuzz::forEachChunk(text, lengths, [&](const char16_t* b, const char16_t* e) {
        ctx.Convert(out, reinterpret_cast<const unsigned short*>(b),
                    reinterpret_cast<const unsigned short*>(e));
    });
    ctx.Flush(out);
    return Units(reinterpret_cast<const char16_t*>(out.data), out.length);
}

void appendNumber(Units& out, unsigned long long value) {
    const uint32_t c = qzhtml::referencedCharacter(uint32_t(value));  // read saturated
    if (c >= 0x10000) {
        out += char16_t(qzutf8::highSurrogateOf(c));
        out += char16_t(qzutf8::lowSurrogateOf(c));
    } else {
        out += char16_t(c);
    }
}

// Characters after the '&' at `at` (which a '#' follows) that a numeric
// reference takes, with its value; `complete` when it ends with its ';'
// (then the ';' is counted), otherwise the breaking character is not. A
// digit beyond the most a reference holds breaks it too.
size_t numericPrefix(const Units& s, size_t at, bool& complete, unsigned long long& value) {
    complete = false;
    value = 0;
    size_t i = at + 2;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    const size_t digitsFrom = i;
    for (int digit; i < s.size() && i - digitsFrom < QZFromHTMLCtx::kMaxDigits &&
                    (digit = qzhtml::digitValue(s[i], hex)) >= 0;
         ++i)
        value = qzhtml::addDigit(uint32_t(value), unsigned(digit), hex);
    complete = i < s.size() && s[i] == ';' && i > digitsFrom;
    return complete ? i - at : i - at - 1;
}

// Characters after `at` that match a prefix of some entity name; sets `unit`
// when a whole name (with its ';') matched.
size_t namedPrefix(const Units& s, size_t at, bool& complete, char16_t& unit) {
    complete = false;
    size_t best = 0;
    for (const qzhtml::EntityName& e : qzhtml::kEntities) {
        size_t n = 0;
        while (e.name[n] && at + 1 + n < s.size() &&
               s[at + 1 + n] == char16_t(static_cast<unsigned char>(e.name[n])))
            ++n;
        if (!e.name[n]) {
            complete = true;
            unit = e.codePoint;
            return n;
        }
        if (n > best) best = n;
    }
    return best;
}

Units decodeReference(const Units& s) {
    Units out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        bool complete = false;
        unsigned long long value = 0;
        char16_t unit = 0;
        size_t taken;
        if (i + 1 < s.size() && s[i + 1] == '#') {
            taken = numericPrefix(s, i, complete, value);
            if (complete) appendNumber(out, value);
        } else {
            taken = namedPrefix(s, i, complete, unit);
            if (complete) out += unit;
        }
        if (complete) {
            i += 1 + taken;
            continue;
        }
        // Passed through: '&', what matched, and the character that broke it.
        const size_t through = std::min(s.size(), i + 1 + taken + 1);
        out.append(s, i, through - i);
        i = through;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::vector<size_t> lengths = fuzz::chunkLengths(in);
    const Units text = unitsOf(in);
    const Units whole = decodeChunked(text, {});
    FUZZ_CHECK(decodeChunked(text, lengths) == whole);
    FUZZ_CHECK(decodeReference(text) == whole);
    return 0;
}
