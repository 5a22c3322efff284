// The ASCII fast path shared by the decoders and encoders.
//
// Most text in every supported code page is ASCII runs, and ASCII maps to
// itself in all of them. Widen() copies the leading run of bytes < 0x80 of a
// range to UCS-2; Narrow() copies the leading run of code units < 0x80 to
// bytes. Both return the length of the run, and may write scratch values past
// it: `out` must have room for all `count` elements, as a stage's tail() of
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

// Machine-word blocks, for targets without SSE2.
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
    return i + WidenScalar(in + i, count - i, out + i);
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
    return i + NarrowScalar(in + i, count - i, out + i);
}
#endif

inline size_t Widen(const char* in, size_t count, unsigned short* out) {
#ifdef __SSE2__
    return WidenSse2(in, count, out);
#else
    return WidenWords(in, count, out);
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
