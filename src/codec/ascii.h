// The ASCII fast path shared by the decoders and encoders.
//
// Most text in every supported code page is ASCII runs, and ASCII maps to
// itself in all of them. Widen() copies the leading run of bytes < 0x80 of a
// range to UCS-2; Narrow() copies the leading run of code units < 0x80 to
// bytes; Copy() copies the leading run of bytes < 0x80 as bytes. All return
// the length of the run, and may write scratch values past it: `out` must
// have room for all `count` elements, as a stage's tail() of
// the whole range gives.
//
// Blocks of 16 (SSE2) or of a machine word's worth of elements are tested at
// once; the *Scalar functions are the element-by-element reference the block
// versions are tested against.
#ifndef I18N_CODEC_ASCII_H
#define I18N_CODEC_ASCII_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qzascii {

inline size_t WidenScalar(const char* in, size_t count, unsigned short* out) {
    size_t i = 0;
    for (; i < count && static_cast<unsigned char>(in[i]) < 0x80; ++i)
        out[i] = static_cast<unsigned char>(in[i]);
    return i;
}

inline size_t NarrowScalar(const unsigned short* in, size_t count, char* out) {
    size_t i = 0;
    for (; i < count && in[i] < 0x80; ++i) out[i] = static_cast<char>(in[i]);
    return i;
}

// The leading run of bytes < 0x80, copied byte for byte: the ASCII runs of
// the fused kernels, which go from bytes to bytes without UCS-2.
inline size_t CopyScalar(const char* in, size_t count, char* out) {
    size_t i = 0;
    for (; i < count && static_cast<unsigned char>(in[i]) < 0x80; ++i) out[i] = in[i];
    return i;
}

// Machine-word blocks, for targets without SSE2.
inline size_t CopyWords(const char* in, size_t count, char* out) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word & 0x8080808080808080ull) break;
        std::memcpy(out + i, &word, 8);
    }
    return i + CopyScalar(in + i, count - i, out + i);
}

inline size_t WidenWords(const char* in, size_t count, unsigned short* out) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word & 0x8080808080808080ull) break;
        for (size_t k = 0; k < 8; ++k) out[i + k] = static_cast<unsigned char>(in[i + k]);
    }
    return i + WidenScalar(in + i, count - i, out + i);
}

inline size_t NarrowWords(const unsigned short* in, size_t count, char* out) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word & 0xFF80FF80FF80FF80ull) break;
        for (size_t k = 0; k < 4; ++k) out[i + k] = static_cast<char>(in[i + k]);
    }
    return i + NarrowScalar(in + i, count - i, out + i);
}

#ifdef __SSE2__
inline size_t WidenSse2(const char* in, size_t count, unsigned short* out) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
        unsigned high = unsigned(_mm_movemask_epi8(bytes));
        if (high) return i + unsigned(__builtin_ctz(high));
    }
    // Short texts live in the tail: half a block, then words.
    if (i + 8 <= count) {
        __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        unsigned high = unsigned(_mm_movemask_epi8(bytes)) & 0xFF;
        if (high) return i + unsigned(__builtin_ctz(high));
        i += 8;
    }
    return i + WidenWords(in + i, count - i, out + i);
}

// Whether the 64 bytes at p are all ASCII: where a kernel's block loop
// hands a long ASCII run to Copy().
inline bool AsciiOnly64(const void* p) {
    const __m128i* v = static_cast<const __m128i*>(p);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    return _mm_movemask_epi8(any) == 0;
}

inline size_t CopySse2(const char* in, size_t count, char* out) {
    size_t i = 0;
    // Long runs 64 bytes at a time, one test for the four blocks.
    for (; i + 64 <= count; i += 64) {
        const __m128i* v = reinterpret_cast<const __m128i*>(in + i);
        const __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1);
        const __m128i c = _mm_loadu_si128(v + 2), d = _mm_loadu_si128(v + 3);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) break;
        __m128i* o = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(o, a);
        _mm_storeu_si128(o + 1, b);
        _mm_storeu_si128(o + 2, c);
        _mm_storeu_si128(o + 3, d);
    }
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        unsigned high = unsigned(_mm_movemask_epi8(bytes));
        if (high) return i + unsigned(__builtin_ctz(high));
    }
    return i + CopyWords(in + i, count - i, out + i);
}

inline size_t NarrowSse2(const unsigned short* in, size_t count, char* out) {
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        // Packing saturates, so only units < 0x80 come out right; those are
        // the ones kept.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
        __m128i okA = _mm_cmpeq_epi16(_mm_and_si128(a, nonAscii), zero);
        __m128i okB = _mm_cmpeq_epi16(_mm_and_si128(b, nonAscii), zero);
        unsigned ok = unsigned(_mm_movemask_epi8(_mm_packs_epi16(okA, okB)));
        if (ok != 0xFFFF) return i + unsigned(__builtin_ctz(~ok));
    }
    if (i + 8 <= count) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, zero));
        __m128i okA = _mm_cmpeq_epi16(_mm_and_si128(a, nonAscii), zero);
        unsigned ok = unsigned(_mm_movemask_epi8(_mm_packs_epi16(okA, zero))) & 0xFF;
        if (ok != 0xFF) return i + unsigned(__builtin_ctz(~ok));
        i += 8;
    }
    return i + NarrowWords(in + i, count - i, out + i);
}
#endif

// The characters HTML markup escaping rewrites, all below 64: LF, CR, '"',
// '&', '\'', '<' and '>'.
constexpr uint64_t kMarkupMask = (1ull << '\n') | (1ull << '\r') | (1ull << '"') | (1ull << '&') |
                                 (1ull << '\'') | (1ull << '<') | (1ull << '>');
inline bool IsMarkup(unsigned u) { return u < 64 && ((kMarkupMask >> u) & 1); }

// The leading run of code units < 0x80 that markup escaping leaves as they
// are, copied to bytes.
inline size_t NarrowTextScalar(const unsigned short* in, size_t count, char* out) {
    size_t i = 0;
    for (; i < count && in[i] < 0x80 && !IsMarkup(in[i]); ++i) out[i] = static_cast<char>(in[i]);
    return i;
}

// The position of the first `unit` in [in, in + count), or count.
inline size_t FindScalar(const unsigned short* in, size_t count, unsigned short unit) {
    size_t i = 0;
    while (i < count && in[i] != unit) ++i;
    return i;
}

#ifdef __SSE2__
inline size_t NarrowTextSse2(const unsigned short* in, size_t count, char* out) {
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const char marks[] = {'\n', '\r', '"', '&', '\'', '<', '>'};
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
        __m128i bytes = _mm_packus_epi16(a, b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        __m128i okA = _mm_cmpeq_epi16(_mm_and_si128(a, nonAscii), zero);
        __m128i okB = _mm_cmpeq_epi16(_mm_and_si128(b, nonAscii), zero);
        __m128i bad = _mm_andnot_si128(_mm_packs_epi16(okA, okB), _mm_set1_epi8(-1));
        // Only bytes of ASCII units are looked at as markup: the others
        // are out of the run already.
        for (char m : marks) bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(m)));
        unsigned stop = unsigned(_mm_movemask_epi8(bad));
        if (stop) return i + unsigned(__builtin_ctz(stop));
    }
    return i + NarrowTextScalar(in + i, count - i, out + i);
}

inline size_t FindSse2(const unsigned short* in, size_t count, unsigned short unit) {
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        unsigned hit = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted)));
        if (hit) return i + unsigned(__builtin_ctz(hit)) / 2;
    }
    return i + FindScalar(in + i, count - i, unit);
}
#endif

inline size_t NarrowText(const unsigned short* in, size_t count, char* out) {
#ifdef __SSE2__
    return NarrowTextSse2(in, count, out);
#else
    return NarrowTextScalar(in, count, out);
#endif
}

inline size_t Find(const unsigned short* in, size_t count, unsigned short unit) {
#ifdef __SSE2__
    return FindSse2(in, count, unit);
#else
    return FindScalar(in, count, unit);
#endif
}

// The leading run of bytes < 0x80 that markup escaping leaves as they are,
// copied: the text runs of the single-byte to HTML kernels.
inline size_t CopyTextScalar(const char* in, size_t count, char* out) {
    size_t i = 0;
    for (; i < count && static_cast<unsigned char>(in[i]) < 0x80 &&
           !IsMarkup(static_cast<unsigned char>(in[i]));
         ++i)
        out[i] = in[i];
    return i;
}

// The leading run of bytes < 0x80 other than `stop`, copied: the text runs
// between the '&' of references.
inline size_t CopyBeforeScalar(const char* in, size_t count, char* out, char stop) {
    size_t i = 0;
    for (; i < count && static_cast<unsigned char>(in[i]) < 0x80 && in[i] != stop; ++i) out[i] = in[i];
    return i;
}

#ifdef __SSE2__
// Bit k set when byte k of the 16 is markup or a non-ASCII byte below
// `copiedFrom` (0x80 to 0x100; the bytes from it on are copied as they are):
// where a text run stops.
inline unsigned TextStops(__m128i bytes, unsigned copiedFrom = 0x100) {
    const char marks[] = {'\n', '\r', '"', '&', '\'', '<', '>'};
    // Signed, the non-ASCII bytes are the negative ones, in order; 0x100
    // becomes 0 and stops at them all.
    __m128i bad = _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(copiedFrom & 0xFF)));
    for (char m : marks) bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(m)));
    return unsigned(_mm_movemask_epi8(bad));
}

inline size_t CopyTextSse2(const char* in, size_t count, char* out) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        unsigned stop = TextStops(bytes);
        if (stop) return i + unsigned(__builtin_ctz(stop));
    }
    return i + CopyTextScalar(in + i, count - i, out + i);
}

inline size_t CopyBeforeSse2(const char* in, size_t count, char* out, char stop) {
    const __m128i wanted = _mm_set1_epi8(stop);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        unsigned hit = unsigned(_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, wanted))));
        if (hit) return i + unsigned(__builtin_ctz(hit));
    }
    return i + CopyBeforeScalar(in + i, count - i, out + i, stop);
}
#endif

inline size_t CopyText(const char* in, size_t count, char* out) {
#ifdef __SSE2__
    return CopyTextSse2(in, count, out);
#else
    return CopyTextScalar(in, count, out);
#endif
}

inline size_t CopyBefore(const char* in, size_t count, char* out, char stop) {
#ifdef __SSE2__
    return CopyBeforeSse2(in, count, out, stop);
#else
    return CopyBeforeScalar(in, count, out, stop);
#endif
}

// Single-byte decoding through a 256-entry table of code units whose first
// 128 entries are ASCII itself: all `count` bytes are converted.
inline void WidenMappedScalar(const char* in, size_t count, unsigned short* out,
                              const unsigned short* units) {
    for (size_t i = 0; i < count; ++i) out[i] = units[static_cast<unsigned char>(in[i])];
}

#ifdef __SSE2__
// Blocks of 16 bytes are widened at once and their non-ASCII bytes then
// looked up one by one, with no branch per ASCII byte.
inline void WidenMappedSse2(const char* in, size_t count, unsigned short* out, const unsigned short* units) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
        for (unsigned high = unsigned(_mm_movemask_epi8(bytes)); high; high &= high - 1) {
            size_t k = i + unsigned(__builtin_ctz(high));
            out[k] = units[static_cast<unsigned char>(in[k])];
        }
    }
    WidenMappedScalar(in + i, count - i, out + i, units);
}
#endif

inline void WidenMapped(const char* in, size_t count, unsigned short* out, const unsigned short* units) {
#ifdef __SSE2__
    WidenMappedSse2(in, count, out, units);
#else
    WidenMappedScalar(in, count, out, units);
#endif
}

inline size_t Widen(const char* in, size_t count, unsigned short* out) {
#ifdef __SSE2__
    return WidenSse2(in, count, out);
#else
    return WidenWords(in, count, out);
#endif
}

inline size_t Copy(const char* in, size_t count, char* out) {
#ifdef __SSE2__
    return CopySse2(in, count, out);
#else
    return CopyWords(in, count, out);
#endif
}

inline size_t Narrow(const unsigned short* in, size_t count, char* out) {
#ifdef __SSE2__
    return NarrowSse2(in, count, out);
#else
    return NarrowWords(in, count, out);
#endif
}

}  // namespace qzascii

#endif
