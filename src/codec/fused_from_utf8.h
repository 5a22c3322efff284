// What the kernels from UTF-8 to a table-driven code page share: the stages
// and the compact encoding they read, and the character at a time step their
// block loops fall back on (fused_from_utf8.cpp for any such target,
// fused_utf8_to_dbcs.cpp for the double-byte ones).
#ifndef I18N_CODEC_FUSED_FROM_UTF8_H
#define I18N_CODEC_FUSED_FROM_UTF8_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/ascii.h"
#include "codec/fused.h"
#include "codec/table_codec.h"
#include "codec/utf8_codec.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define I18N_FUSED_SSSE3 1
#include <immintrin.h>
#endif

namespace qzfused {

#ifdef I18N_FUSED_SSSE3
// For each 8-bit mask of bytes to drop from 8, the shuffle that packs the
// others to the front (0x80: a zero byte) and how many they are.
struct Packing {
    unsigned char shuffle[256][8];
    unsigned char count[256];

    Packing() {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned kept = 0;
            for (unsigned i = 0; i < 8; ++i)
                if (!(mask >> i & 1)) shuffle[mask][kept++] = static_cast<unsigned char>(i);
            count[mask] = static_cast<unsigned char>(kept);
            while (kept < 8) shuffle[mask][kept++] = 0x80;
        }
    }
};

inline const Packing kPacking;

// The 16 bytes but those of `dropped` (a 16-bit mask) written to o in
// order, with scratch bytes after them, given how many of the first 8 are
// kept.
__attribute__((target("ssse3"))) inline void packKept(__m128i bytes, unsigned dropped, unsigned keptLow,
                                                      char* o) {
    const __m128i packLo =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.shuffle[dropped & 0xFF]));
    const __m128i packHi =
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.shuffle[dropped >> 8 & 0xFF])),
                     _mm_set1_epi8(8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, packLo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + keptLow), _mm_shuffle_epi8(bytes, packHi));
}

// The same; the number of bytes kept.
__attribute__((target("ssse3"))) inline unsigned pack(__m128i bytes, unsigned dropped, char* o) {
    const unsigned lo = dropped & 0xFF, hi = dropped >> 8 & 0xFF;
    packKept(bytes, dropped, kPacking.count[lo], o);
    return unsigned(kPacking.count[lo]) + kPacking.count[hi];
}
#endif

// A well-formed four-byte character at p (of `avail` bytes): its code point
// (U+10000-U+10FFFF), or 0 for anything else.
inline uint32_t DecodeFour(const unsigned char* p, size_t avail) {
    if (avail < 4 || p[0] < 0xF0 || p[0] > 0xF4) return 0;
    if ((uint32_t(p[1] & 0xC0) | uint32_t(p[2] & 0xC0) << 8 | uint32_t(p[3] & 0xC0) << 16) != 0x808080)
        return 0;
    const uint32_t cp = (p[0] & 7u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    return cp >= 0x10000 && cp <= 0x10FFFF ? cp : 0;
}

// The short texts' loops of the kernels: the characters most text has,
// taken with the fewest tests and stores.

// The Word at p stored at o, its ASCII bytes counted: where they end; o
// goes along.
template <class Word>
inline const unsigned char* AsciiWord(const unsigned char* p, char*& o) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    std::memcpy(o, &word, sizeof word);
    const uint64_t high = word & Word(0x8080808080808080ull);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const unsigned ascii = high ? unsigned(__builtin_clzll(high << (64 - 8 * sizeof word))) / 8 : sizeof word;
#else
    const unsigned ascii = high ? unsigned(__builtin_ctzll(high)) / 8 : sizeof word;
#endif
    o += ascii;
    return p + ascii;
}

// The ASCII run at p, or its first 16, 8 or 4 bytes: as many bytes as
// there are of 16, 8 or 4 stored at once, those that are ASCII counted;
// else a byte. Within 8 bytes of the end, the text's last 8 (when it has
// them from `text` on) are read instead and shifted down to p: one load
// for the ends of short texts, and a run that reaches the end is taken
// with a branch, not a count the next character's load would wait on.
// Returns where they end; o goes along.
inline const unsigned char* AsciiRun(const unsigned char* text, const unsigned char* p,
                                     const unsigned char* e, char*& o) {
#ifdef __SSE2__
    if (e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const unsigned high = unsigned(_mm_movemask_epi8(v));
        const unsigned ascii = high ? unsigned(__builtin_ctz(high)) : 16;
        o += ascii;
        return p + ascii;
    }
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (e - p < 8 && e - text >= 8) {
        const unsigned left = unsigned(e - p);
        uint64_t word;
        std::memcpy(&word, e - 8, 8);
        word >>= 8 * (8 - left);  // zeros above the text's end, ASCII to the count below
        std::memcpy(o, &word, 8);
        const uint64_t high = word & 0x8080808080808080ull;
        if (!high) {
            o += left;
            return e;
        }
        const unsigned ascii = unsigned(__builtin_ctzll(high)) / 8;
        o += ascii;
        return p + ascii;
    }
#endif
    if (e - p < 4) {
        *o++ = char(*p);
        return p + 1;
    }
    return e - p < 8 ? AsciiWord<uint32_t>(p, o) : AsciiWord<uint64_t>(p, o);
}

// The code unit of the three bytes in the low bytes of w, lead first,
// once they are a lead E0-EF and two trails.
inline unsigned UnitOf(uint32_t w) { return (w & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F); }
// The code units of the two three-byte characters in the low six bytes of
// w, once they are two leads E0-EF with two trails each: the first in bits
// 0-15, the second in bits 24-39, decoded at once.
inline uint64_t UnitsOf(uint64_t w) {
    return (w & 0x00000F00000Full) << 12 | (w >> 2 & 0x000FC0000FC0ull) | (w >> 16 & 0x00003F00003Full);
}
// Not overlong, not a surrogate.
inline bool WholeUnit(unsigned unit) { return unit >= 0x800 && (unit & 0xF800) != 0xD800; }
// The same for two units with one test: bit u >> 11 of the mask is clear
// for 0 (U+0000-U+07FF) and 0x1B (the surrogates).
inline bool WholeUnits(unsigned first, unsigned second) {
    constexpr uint32_t kWhole = 0xF7FFFFFEu;
    return (kWhole >> (first >> 11) & kWhole >> (second >> 11) & 1) != 0;
}

// Three-byte characters with two-byte codes (the kana, hangul and
// ideographs of the double-byte code pages) at p, two at a time while
// eight bytes are there: where they end, null for none. `Written`: the
// table's two-byte entries are in the order they are written (lead byte
// first in memory), as the double-byte kernel keeps them.
template <bool Written = false>
inline const unsigned char* PairsOfDoubles(const unsigned char* p, const unsigned char* e, char*& o,
                                           const uint16_t* table) {
    const unsigned char* const from = p;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (e - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // Two leads E0-EF, each with two trails.
        if ((w & 0xC0C0F0C0C0F0ull) != 0x8080E08080E0ull) break;
        const uint64_t units = UnitsOf(w);
        const unsigned first = uint16_t(units), second = uint16_t(units >> 24);
        // One test where the loop has the registers for its shifts (the
        // double-byte kernel's); the single-byte loop then saves more.
        if (Written ? !WholeUnits(first, second) : !WholeUnit(first) || !WholeUnit(second)) break;
        const unsigned a = table[first], b = table[second];
        if (a <= 0xFF || b <= 0xFF) break;
        const uint32_t bytes = Written ? a | b << 16
                                       : uint32_t(__builtin_bswap16(uint16_t(a))) |
                                             uint32_t(__builtin_bswap16(uint16_t(b))) << 16;
        std::memcpy(o, &bytes, 4);
        o += 4;
        p += 6;
    }
#endif
    return p != from ? p : nullptr;
}

// The table entry of the whole three-byte character at p (lead E0-EF),
// 0 for anything else.
inline unsigned ThreeByteEntry(const unsigned char* p, const unsigned char* e, const uint16_t* table) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (e - p >= 4) {
        // The three bytes tested at once: a lead E0-EF and two trails.
        uint32_t w;
        std::memcpy(&w, p, 4);
        if ((w & 0xC0C0F0) != 0x8080E0) return 0;
        const unsigned unit = UnitOf(w);
        return WholeUnit(unit) ? table[unit] : 0;
    }
#endif
    if (e - p < 3 || p[0] >= 0xF0 || ((p[1] & 0xC0) | (p[2] & 0xC0) << 8) != 0x8080) return 0;
    const unsigned unit = (p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return unit >= 0x800 && (unit & 0xF800) != 0xD800 ? table[unit] : 0;
}

// Malformed UTF-8 and sequences cut by the end are left to the decoder.
class Utf8ToTableKernel : public QZFusedKernel {
  public:
    // The encoder keeps no state.
    bool ready() const override { return decoder.idle(); }

  protected:
    Utf8ToTableKernel(const QZUTF8InputCtx& decoder, const QZQZCharsetOutputCtx& encoder,
                      const uint16_t* compact)
        : decoder(decoder), encoder(encoder), compact(compact) {}

    // One ASCII run or one whole character; false before what the stages
    // must take. The loops pass the table in a local, which stays in a
    // register: the byte stores could alias the member.
    __attribute__((always_inline)) bool step(const unsigned char*& p, const unsigned char* e, char*& o,
                                             const uint16_t* table) const {
        if (*p < 0x80) {
            const size_t run = qzascii::Copy(reinterpret_cast<const char*>(p), size_t(e - p), o);
            p += run;
            o += run;
            return true;
        }
        unsigned short unit;
        if (const size_t length = qzutf8::decodeWhole(p, size_t(e - p), &unit)) {
            p += length;
            o = encode(o, unit, table);
            return true;
        }
        // The decoder gives a surrogate pair, whose halves the encoder
        // writes one by one.
        const uint32_t cp = DecodeFour(p, size_t(e - p));
        if (!cp) return false;
        p += 4;
        o = encode(o, qzutf8::highSurrogateOf(cp), table);
        o = encode(o, qzutf8::lowSurrogateOf(cp), table);
        return true;
    }

    // As the encoder writes a code unit: from the compact entry when it has
    // one, else by the encoder's own rule.
    char* encode(char* o, unsigned short unit, const uint16_t* table) const {
        const unsigned entry = table[unit];
        if (entry > 0xFF) {
            o[0] = char(entry >> 8);
            o[1] = char(entry);
            return o + 2;
        }
        if (entry) {
            *o = char(entry);
            return o + 1;
        }
        return encoder.putUnit(o, unit);
    }

    const QZUTF8InputCtx& decoder;
    const QZQZCharsetOutputCtx& encoder;
    const uint16_t* compact;
};

// The kernel for a double-byte target (932, 936, 949, 950) when the CPU has
// the instructions its blocks need; null otherwise.
std::unique_ptr<QZFusedKernel> Utf8ToDoubleByte(const QZUTF8InputCtx& decoder,
                                                const QZQZCharsetOutputCtx& encoder, const uint16_t* compact);

}  // namespace qzfused

#endif
