// UTF-8 to a table-driven code page in one loop: ASCII runs copied 16 bytes
// at a time, every whole two- or three-byte character decoded and looked up
// in the encoding table at once. The same kernel serves single- and
// double-byte targets: the table entry carries the byte count. Where SSSE3
// is there and the target writes U+00A0-U+00FF as their own bytes (the Latin
// code pages), 16-byte blocks of ASCII and those two-byte characters are
// converted at once, without a branch per character.
#include <algorithm>
#include <atomic>

#include "codec/ascii.h"
#include "codec/compact_encoding.h"
#include "codec/fused.h"
#include "codec/table_codec.h"
#include "codec/tables.h"
#include "codec/utf8_codec.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define I18N_FUSED_SSSE3 1
#include <tmmintrin.h>
#endif

namespace {

std::atomic<qzfused::Simd> simdLimit{qzfused::Simd::Ssse3};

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

const Packing kPacking;

// The 16 bytes at p when they are ASCII and whole characters U+00A0-U+00FF
// (C2 A0-BF, C3 80-BF; no lead in the last byte): each character's
// Latin-1 byte written to o, and the number of bytes written (8-16). 0 for
// any other block.
__attribute__((target("ssse3"))) unsigned latin1Block(const unsigned char* p, char* o) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // No branch for a block of ASCII alone: in French-like text about half
    // the blocks are, in no pattern a predictor would learn.
    const unsigned nonAscii = unsigned(_mm_movemask_epi8(v));
    const __m128i c2 = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xC2)));
    const __m128i leads = _mm_or_si128(c2, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xC3))));
    // Trail bytes as signed: 80-BF below -64; after C2 only A0-BF, above -97.
    const __m128i trail = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
    const __m128i aboveA0 = _mm_cmpgt_epi8(v, _mm_set1_epi8(-97));
    const __m128i afterC2 = _mm_slli_si128(c2, 1);
    const __m128i trails = _mm_and_si128(_mm_and_si128(trail, _mm_slli_si128(leads, 1)),
                                         _mm_or_si128(aboveA0, _mm_xor_si128(afterC2, _mm_set1_epi8(-1))));
    const unsigned leadBits = unsigned(_mm_movemask_epi8(leads));
    const unsigned trailBits = unsigned(_mm_movemask_epi8(trails));
    if ((leadBits & 0x8000) || trailBits != leadBits << 1 || (leadBits | trailBits) != nonAscii) return 0;
    // At each lead, (lead & 3) << 6 | (trail & 0x3F); the trails dropped.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi8(3)), 6);
    const __m128i low = _mm_and_si128(_mm_srli_si128(v, 1), _mm_set1_epi8(0x3F));
    const __m128i bytes = _mm_or_si128(_mm_andnot_si128(leads, v), _mm_and_si128(leads, _mm_or_si128(high, low)));
    const unsigned lo = trailBits & 0xFF, hi = trailBits >> 8;
    const __m128i packLo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.shuffle[lo]));
    const __m128i packHi =
        _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPacking.shuffle[hi])), _mm_set1_epi8(8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, packLo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + kPacking.count[lo]), _mm_shuffle_epi8(bytes, packHi));
    return unsigned(kPacking.count[lo]) + kPacking.count[hi];
}

// Whether the target writes each of U+00A0-U+00FF as its own byte.
bool encodesLatin1(const uint16_t* compact) {
    for (unsigned u = 0xA0; u <= 0xFF; ++u)
        if (compact[u] != u) return false;
    return true;
}
#endif

// A well-formed four-byte character at p (of `avail` bytes): its code point
// (U+10000-U+10FFFF), or 0 for anything else.
uint32_t decodeFour(const unsigned char* p, size_t avail) {
    if (avail < 4 || p[0] < 0xF0 || p[0] > 0xF4) return 0;
    if ((uint32_t(p[1] & 0xC0) | uint32_t(p[2] & 0xC0) << 8 | uint32_t(p[3] & 0xC0) << 16) != 0x808080) return 0;
    const uint32_t cp = (p[0] & 7u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    return cp >= 0x10000 && cp <= 0x10FFFF ? cp : 0;
}

// Malformed UTF-8 and sequences cut by the end are left to the decoder.
class Utf8ToTable final : public QZFusedKernel {
public:
    Utf8ToTable(const QZUTF8InputCtx& decoder, const QZQZCharsetOutputCtx& encoder)
        : decoder(decoder),
          encoder(encoder),
          compact(qztable::CompactEncoding(encoder.encodingIndex(), encoder.encodingEntries())) {
#ifdef I18N_FUSED_SSSE3
        latin1Blocks = qzfused::SimdLevel() >= qzfused::Simd::Ssse3 && encodesLatin1(compact);
#endif
    }

    // The encoder keeps no state.
    bool ready() const override { return decoder.idle(); }

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        // A two-byte character may take three bytes; the slack covers the
        // scratch bytes of the 16-byte copies.
        char* const start = out.tail(size_t(end - begin) * 2 + 16);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
#ifdef I18N_FUSED_SSSE3
        char* const o = latin1Blocks ? runLatin1(p, e, start) : run(p, e, start);
#else
        char* const o = run(p, e, start);
#endif
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

private:
    // The loops advance `from` to the end of what they take and return the
    // end of their bytes; they work on locals, which stay in registers.
    char* run(const unsigned char*& from, const unsigned char* e, char* o) const {
        const uint16_t* const table = compact;  // kept in a register: the byte stores could alias the member
        const unsigned char* p = from;
        while (p != e && step(p, e, o, table)) {
        }
        from = p;
        return o;
    }

#ifdef I18N_FUSED_SSSE3
    // Compiled for SSSE3 as a whole, the block function inlined in it.
    __attribute__((target("ssse3"))) char* runLatin1(const unsigned char*& from, const unsigned char* e,
                                                     char* o) const {
        const uint16_t* const table = compact;
        const unsigned char* p = from;
        while (p != e) {
            if (e - p >= 16) {
                if (const unsigned written = latin1Block(p, o)) {
                    p += 16;
                    o += written;
                    continue;
                }
            }
            if (!step(p, e, o, table)) break;
        }
        from = p;
        return o;
    }
#endif

    // One ASCII run or one whole character; false before what the stages
    // must take.
    bool step(const unsigned char*& p, const unsigned char* e, char*& o, const uint16_t* table) const {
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
        const uint32_t cp = decodeFour(p, size_t(e - p));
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
#ifdef I18N_FUSED_SSSE3
    bool latin1Blocks = false;
#endif
};

}  // namespace

qzfused::Simd qzfused::SimdLevel() {
#ifdef I18N_FUSED_SSSE3
    static const Simd cpu = __builtin_cpu_supports("ssse3") ? Simd::Ssse3 : Simd::Baseline;
#else
    static const Simd cpu = Simd::Baseline;
#endif
    return std::min(cpu, simdLimit.load());
}

void qzfused::LimitSimd(Simd most) { simdLimit = most; }

std::unique_ptr<QZFusedKernel> qzfused::FromUtf8(QZInputCtx* decoder, QZOutputCtx* encoder) {
    const auto* utf8 = dynamic_cast<const QZUTF8InputCtx*>(decoder);
    const auto* table = dynamic_cast<const QZQZCharsetOutputCtx*>(encoder);
    if (!utf8 || !table || !table->encodesAscii()) return nullptr;
    return std::unique_ptr<QZFusedKernel>(new Utf8ToTable(*utf8, *table));
}
