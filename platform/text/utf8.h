// UTF-8 and UTF-16: the rules every decoder and encoder of the library
// follows, and the scalar codec of whole texts.
//
// Decoding validates: a well-formed four-byte sequence gives a surrogate
// pair; each maximal ill-formed subpart (an overlong form, an encoded
// surrogate, a value above U+10FFFF, a stray continuation byte, a cut
// sequence) gives one U+FFFD, and the byte that showed the sequence broken
// is read again, as the WHATWG decoder and ICU do. Encoding writes a
// surrogate pair as one four-byte sequence and a lone surrogate as U+FFFD.
#ifndef I18N_TEXT_UTF8_H
#define I18N_TEXT_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/buffer.h"

namespace qzutf8 {

constexpr unsigned short kReplacement = 0xFFFD;

inline bool isHighSurrogate(unsigned short u) { return (u & 0xFC00) == 0xD800; }
inline bool isLowSurrogate(unsigned short u) { return (u & 0xFC00) == 0xDC00; }
inline bool isSurrogate(unsigned short u) { return (u & 0xF800) == 0xD800; }
inline uint32_t combineSurrogates(unsigned short high, unsigned short low) {
    return 0x10000 + ((uint32_t(high) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
}
inline bool isScalarValue(uint32_t cp) { return cp <= 0x10FFFF && (cp & 0xFFFFF800) != 0xD800; }
// The two halves of a supplementary scalar value (U+10000 to U+10FFFF).
inline unsigned short highSurrogateOf(uint32_t cp) {
    return static_cast<unsigned short>(0xD7C0 + (cp >> 10));
}
inline unsigned short lowSurrogateOf(uint32_t cp) {
    return static_cast<unsigned short>(0xDC00 | (cp & 0x3FF));
}

// The scalar value of the UTF-16 at p (before end), a lone surrogate read as
// U+FFFD; p moves past it. For readers of whole texts, which never see a
// pair cut by the end.
template <class Unit>
inline uint32_t takeScalar(const Unit*& p, const Unit* end) {
    const auto u = static_cast<unsigned short>(*p++);
    if (!isSurrogate(u)) return u;
    if (isHighSurrogate(u) && p < end && isLowSurrogate(static_cast<unsigned short>(*p)))
        return combineSurrogates(u, static_cast<unsigned short>(*p++));
    return kReplacement;
}

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// How a byte opens a UTF-8 sequence: the continuation bytes due, the bits
// the lead contributes, and the range the first continuation byte must fall
// in (which rules out overlong forms, encoded surrogates and values above
// U+10FFFF). `due` is 0 for ASCII and for 80-C1 and F5-FF, which never start
// a character. Shared by the decoders and the UTF-8 character iterator.
struct Lead {
    unsigned due;
    uint32_t bits;
    unsigned char lower, upper;
};
inline Lead classifyLead(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {1, b & 0x1Fu, 0x80, 0xBF};
    if (b >= 0xE0 && b <= 0xEF)
        return {2, b & 0x0Fu, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
    if (b >= 0xF0 && b <= 0xF4)
        return {3, b & 0x07u, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
    return {0, b, 0x80, 0xBF};
}

// Writes the UTF-8 of a scalar value (not a surrogate, at most U+10FFFF) at
// p and returns the number of bytes written, 1 to 4.
inline size_t encodeTo(char* p, uint32_t cp) {
    if (cp < 0x80) {
        p[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        p[0] = char(0xC0 | (cp >> 6));
        p[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        p[0] = char(0xE0 | (cp >> 12));
        p[1] = char(0x80 | ((cp >> 6) & 0x3F));
        p[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    p[0] = char(0xF0 | (cp >> 18));
    p[1] = char(0x80 | ((cp >> 12) & 0x3F));
    p[2] = char(0x80 | ((cp >> 6) & 0x3F));
    p[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// A well-formed two- or three-byte character at p (of `avail` bytes, lead
// >= 0x80) written to *o: its length, or 0 for anything else. The decoder's
// fast path and the fused kernels take whole characters through it.
inline size_t decodeWhole(const unsigned char* p, size_t avail, unsigned short* o) {
    const uint32_t b = p[0];
    if (avail < 2) return 0;
    const uint32_t c1 = p[1];
    if (b >= 0xC2 && b <= 0xDF) {
        if ((c1 & 0xC0) != 0x80) return 0;
        *o = static_cast<unsigned short>(((b & 0x1F) << 6) | (c1 & 0x3F));
        return 2;
    }
    if ((b & 0xF0) != 0xE0 || avail < 3) return 0;
    const uint32_t c2 = p[2];
    const uint32_t v = ((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
    // Continuation bytes, not overlong, not a surrogate.
    if ((((c1 & 0xC0) << 8) | (c2 & 0xC0)) != 0x8080 || v < 0x800 || (v & 0xF800) == 0xD800) return 0;
    *o = static_cast<unsigned short>(v);
    return 3;
}

inline void appendCodePoint(ByteBuffer& out, uint32_t cp) { out.commit(uint32_t(encodeTo(out.tail(4), cp))); }

// Appends a scalar value as one code unit or a surrogate pair.
inline void appendUnits(UnitBuffer& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.append(static_cast<unsigned short>(cp));
    } else {
        unsigned short* p = out.tail(2);
        p[0] = highSurrogateOf(cp);
        p[1] = lowSurrogateOf(cp);
        out.commit(2);
    }
}

// The scalar codec of whole texts: the reference the stages' fast paths
// are held against, and the conversion of the string types, the registry
// and .reg files.

constexpr uint32_t kIllFormed = 0xFFFFFFFF;

// Decodes the character at p, reading at most `avail` (at least 1) bytes:
// its scalar value, or kIllFormed for one maximal ill-formed subpart; sets
// `length` to the bytes taken, which end before the byte that showed a
// sequence broken. A zero byte ends any sequence, so zero-terminated text
// may be read with an unbounded `avail`.
inline uint32_t decodeAt(const unsigned char* p, size_t avail, size_t& length) {
    length = 1;
    if (p[0] < 0x80) return p[0];
    const Lead lead = classifyLead(p[0]);
    if (!lead.due) return kIllFormed;
    uint32_t cp = lead.bits;
    unsigned char lower = lead.lower, upper = lead.upper;
    for (unsigned i = 0; i < lead.due; ++i, ++length, lower = 0x80, upper = 0xBF) {
        if (length == avail || p[length] < lower || p[length] > upper) return kIllFormed;
        cp = (cp << 6) | (p[length] & 0x3F);
    }
    return cp;
}

// Appends the UTF-16 of the UTF-8 [begin, end), each maximal ill-formed
// subpart as one U+FFFD.
void AppendUtf16(std::u16string& out, const char* begin, const char* end);
// Appends the UTF-8 of the UTF-16 [begin, end): a surrogate pair as one
// four-byte sequence, a lone surrogate as U+FFFD.
void AppendUtf8(std::string& out, const char16_t* begin, const char16_t* end);
bool IsValidUtf8(const char* begin, const char* end);
inline bool IsValidUtf8(const std::string& text) {
    return IsValidUtf8(text.data(), text.data() + text.size());
}
inline std::u16string Utf16Of(const std::string& utf8) {
    std::u16string units;
    AppendUtf16(units, utf8.data(), utf8.data() + utf8.size());
    return units;
}
inline std::string Utf8Of(const std::u16string& utf16) {
    std::string bytes;
    AppendUtf8(bytes, utf16.data(), utf16.data() + utf16.size());
    return bytes;
}

// The length of [data, data + size) without the well-formed start of a
// sequence that its end cuts: the part a decoder of whole texts may take
// while the rest waits for the next piece.
std::size_t CompleteLength(const char* data, std::size_t size);

}  // namespace qzutf8

#endif
