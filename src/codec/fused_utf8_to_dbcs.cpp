// UTF-8 to a double-byte code page (932, 936, 949, 950). Their text mixes
// ASCII (spaces, digits, punctuation) and CJK characters in no pattern a
// branch predictor learns, so a loop that branches on each character's
// length spends its time in mispredictions. Here the UTF-8 is decoded 16
// bytes at a time whatever their mix of one-, two- and three-byte
// characters, into a run of code units; the units' entries are then looked
// up and packed to the output 8 at a time, their lengths taken from the
// entries without a branch.
#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/compact_encoding.h"
#include "codec/fused_from_utf8.h"
#include "codec/kernel_transformer.h"

#ifdef I18N_FUSED_SSSE3
namespace {

// For each 8-bit mask of 16-bit lanes to keep, the byte shuffle that packs
// them to the front, and how many they are.
struct UnitPacking {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char count[256];

    UnitPacking() {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned kept = 0;
            for (unsigned lane = 0; lane < 8; ++lane)
                if (mask >> lane & 1) {
                    shuffle[mask][2 * kept] = static_cast<unsigned char>(2 * lane);
                    shuffle[mask][2 * kept + 1] = static_cast<unsigned char>(2 * lane + 1);
                    ++kept;
                }
            count[mask] = static_cast<unsigned char>(kept);
            for (unsigned i = 2 * kept; i < 16; ++i) shuffle[mask][i] = 0x80;
        }
    }
};

const UnitPacking kUnitPacking;

// The lanes of `units` that `kept` (8 bits) marks, written to u in order
// (16 bytes stored); their number.
__attribute__((target("ssse3"), always_inline)) inline unsigned packUnits(__m128i units, unsigned kept,
                                                                          uint16_t* u) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kUnitPacking.shuffle[kept]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_shuffle_epi8(units, shuffle));
    return kUnitPacking.count[kept];
}

// The bytes of 8 entries written to o (16 bytes stored); their number.
// Only a single byte's entry has a high byte of zero: compared with zero,
// its 16 bits are FF00 (FFFF for no entry, sent to encodeEach() anyway),
// which the saturating pack makes a byte with its top bit set.
__attribute__((target("ssse3"), always_inline)) inline size_t packEntries(__m128i group, char* o) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i zeros = _mm_cmpeq_epi8(group, zero);
    const size_t mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(zeros, zero)));
    const __m128i shuffle =
        _mm_load_si128(reinterpret_cast<const __m128i*>(qzfused::kPairPacking.shuffle[mask]));
    const size_t kept = qzfused::kPairPacking.count[mask];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(group, shuffle));
    return kept;
}

// The entries of the 8 units at u, two to a 32-bit lane. A pair's units
// are read in one load (the loads, not the few shifts, are what the
// lookups queue on); its first entry is read with the entry after it (the
// table has one more) straight into a vector, not through a register: the
// moves from registers to vectors are what the lookups wait on.
__attribute__((target("ssse3"))) inline __m128i lookUp8(const uint16_t* table, const uint16_t* u) {
    const auto pair = [table, u](unsigned i) {
        uint32_t two;
        std::memcpy(&two, u + i, 4);
        return _mm_insert_epi16(_mm_loadu_si32(table + (two & 0xFFFF)), table[two >> 16], 1);
    };
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(0), pair(2)), _mm_unpacklo_epi32(pair(4), pair(6)));
}

// Sixteen bytes classified, with the two bytes after each: a character
// starting at any of them is known whole. Masks have a bit per byte.
struct Window {
    __m128i bytes, next, third;
    __m128i lead, lead3;               // C2-EF, E0-EF
    unsigned nonAscii, leads, threes;  // leads: of two or three bytes
    unsigned trails;                   // 80-BF
    // An overlong E0 80-9F, a surrogate ED A0-BF.
    unsigned refused;
    // Bytes that start no character of one to three bytes (C0, C1, F0-FF).
    unsigned others;
};

// The byte c in every lane, hidden from the compiler: for AVX2 it builds
// such constants from an immediate in three instructions, and rebuilds
// them in the block loop once it runs short of registers; a value it does
// not know it keeps, or reloads as an operand.
__attribute__((target("ssse3"), always_inline)) inline __m128i splat(char c) {
    __m128i v = _mm_set1_epi8(c);
    asm("" : "+x"(v));
    return v;
}

// The bytes of a where mask (bytes 00 or FF) is set, of b elsewhere: a
// vector select, which the compiler makes one blend where the caller's
// target has it (the AVX2 blocks), an and, andnot and or otherwise.
__attribute__((target("ssse3"), always_inline)) inline __m128i pick(__m128i mask, __m128i a, __m128i b) {
    typedef signed char Bytes __attribute__((vector_size(16)));
    return __m128i(Bytes(mask) < 0 ? Bytes(a) : Bytes(b));
}

__attribute__((target("ssse3"), always_inline)) inline unsigned trailMask(__m128i v) {
    // As signed bytes trails 80-BF are below -64.
    return unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, splat(-64))));
}

__attribute__((target("ssse3"), always_inline)) inline Window classify(__m128i v, __m128i next,
                                                                       __m128i third) {
    Window w;
    w.bytes = v, w.next = next, w.third = third;
    // Leads C2-EF are -62 to -17 as signed bytes.
    w.lead = _mm_and_si128(_mm_cmpgt_epi8(v, splat(-63)), _mm_cmplt_epi8(v, splat(-16)));
    w.lead3 = _mm_cmpeq_epi8(_mm_and_si128(v, splat(char(0xF0))), splat(char(0xE0)));
    const __m128i nextHigh = _mm_cmpgt_epi8(next, splat(-97));  // A0-BF, or not a trail at all
    // The one lead that the next byte makes refused, compared at once.
    const __m128i refused = _mm_cmpeq_epi8(v, pick(nextHigh, splat(char(0xED)), splat(char(0xE0))));
    w.nonAscii = unsigned(_mm_movemask_epi8(v));
    w.leads = unsigned(_mm_movemask_epi8(w.lead));
    w.threes = unsigned(_mm_movemask_epi8(w.lead3));
    w.trails = trailMask(v);
    w.refused = unsigned(_mm_movemask_epi8(refused));
    w.others = w.nonAscii & ~(w.trails | w.leads);
    return w;
}

// The code units of the characters starting at `starts` (16 bits) written
// to u in order (16 units of room); their number.
__attribute__((target("ssse3"), always_inline)) inline unsigned decodeStarts(const Window& w, unsigned starts,
                                                                             uint16_t* u) {
    // Each position's unit as if a character started there. The payload's
    // first and last bytes: lead and trail of a two-byte character, the
    // trails of a three-byte one.
    const __m128i first = pick(w.lead3, w.next, w.bytes);
    const __m128i last = pick(w.lead3, w.third, w.next);
    // The 16-bit shifts move bits across bytes only where the masks clear
    // them.
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(first, 6), splat(char(0xC0))),
                                     _mm_and_si128(last, splat(0x3F)));
    // A two-byte lead's bit 5 is clear: (lead >> 2) & 0x0F is its top bits.
    const __m128i high =
        _mm_or_si128(_mm_and_si128(_mm_srli_epi16(first, 2), splat(0x0F)),
                     _mm_and_si128(w.lead3, _mm_and_si128(_mm_slli_epi16(w.bytes, 4), splat(char(0xF0)))));
    const __m128i lowBytes = pick(w.lead, low, w.bytes);
    const __m128i highBytes = _mm_and_si128(w.lead, high);
    const unsigned count = packUnits(_mm_unpacklo_epi8(lowBytes, highBytes), starts & 0xFF, u);
    return count + packUnits(_mm_unpackhi_epi8(lowBytes, highBytes), starts >> 8, u + count);
}

// The 16 bytes at p when every character that starts in them is one the
// decoder takes, whole but for the trails of the last in the next block
// (18 bytes readable), and `carry` (bits 0 and 1) marks as trails the
// bytes that the previous block's last character needs: the characters'
// code units written to u (16 units of room), their number returned, and
// in `carry` what the next block must hold. -1 for any other block. Blocks
// follow each other without waiting for where a character ends.
__attribute__((target("ssse3"), always_inline)) inline int wholeBlock(const unsigned char* p, uint16_t* u,
                                                                      unsigned& carry) {
    const Window w = classify(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
    // The trails the characters need are there, and only they: past the
    // block the next one sees to them.
    const unsigned needed = w.leads << 1 | w.threes << 2 | carry;
    if (w.refused | w.others | ((needed ^ w.trails) & 0xFFFF)) return -1;
    carry = needed >> 16;
    // The starts: ASCII and leads, the bytes that are not other non-ASCII.
    return int(decodeStarts(w, (w.nonAscii & ~w.leads) ^ 0xFFFF, u));
}

// The longest prefix of the 16 bytes at p that is whole characters the
// decoder takes (of one to three bytes): its length in `taken`, the
// characters' code units written to u (16 units of room), their number
// returned. Only the 16 bytes are read.
__attribute__((target("ssse3"))) unsigned prefixBlock(const unsigned char* p, uint16_t* u, unsigned& taken) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes past the block read as zeros, no trails: a character the
    // block cuts ends the prefix.
    const Window w = classify(v, _mm_srli_si128(v, 1), _mm_srli_si128(v, 2));
    // A character ends the prefix where its trails are not, or a trail
    // where no character needs it.
    const unsigned needed = w.leads << 1 | w.threes << 2;
    const unsigned wrong = (needed ^ w.trails) & (needed | 0xFFFF);
    const unsigned broken = (wrong & ~needed) | (wrong >> 1 & w.leads) | (wrong >> 2 & w.threes) | w.refused;
    taken = unsigned(__builtin_ctz(broken | w.others | 0x10000));
    return decodeStarts(w, (~w.nonAscii | w.leads) & ((1u << taken) - 1), u);
}

// Texts of up to two windows of 64 bytes where the CPU has AVX-512 with
// VBMI2: a window is classified and decoded at once, read with masked loads
// that stop at the text's end, and its characters' units and then their
// entries' bytes are packed by compressions. A short text then takes a
// fixed handful of steps, with no loop over its last bytes.
#define I18N_WIDE_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"

// The low n bits set, all 64 from n = 64 on.
__attribute__((target(I18N_WIDE_TARGET), always_inline)) inline uint64_t lowBits(size_t n) {
    return _bzhi_u64(~0ull, unsigned(std::min<size_t>(n, 64)));
}

// The byte permutations that put a window's 64 low and 64 high bytes of
// units together, 32 units in order for each half of the window.
struct UnitInterleave {
    alignas(64) unsigned char index[2][64];

    UnitInterleave() {
        for (unsigned half = 0; half < 2; ++half)
            for (unsigned i = 0; i < 32; ++i) {
                index[half][2 * i] = static_cast<unsigned char>(32 * half + i);
                index[half][2 * i + 1] = static_cast<unsigned char>(64 + 32 * half + i);
            }
    }
};

const UnitInterleave kUnitInterleave;

// The whole characters that start in the `left` bytes at p (64 at most),
// read with the two bytes after them where the text has them, `carry`
// (bits 0 and 1) marking as trails the bytes that the previous window's
// last character needs: their code units written to u (64 units of room
// and 32 of scratch), their number returned, and in `carry` what the next
// window must hold. -1 when a character is one the decoder must take, or
// the text's end cuts one.
__attribute__((target(I18N_WIDE_TARGET))) inline int wideWindow(const unsigned char* p, size_t left,
                                                                uint16_t* u, uint64_t& carry) {
    const uint64_t valid = lowBits(left);
    // A window with its two bytes after read without masks, which its
    // loads would wait for.
    const bool whole = left >= 66;
    const __m512i v = whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(valid, p);
    const __m512i next =
        whole ? _mm512_loadu_si512(p + 1) : _mm512_maskz_loadu_epi8(lowBits(left - 1), p + 1);
    const __m512i third =
        whole ? _mm512_loadu_si512(p + 2) : _mm512_maskz_loadu_epi8(left > 1 ? lowBits(left - 2) : 0, p + 2);
    const uint64_t nonAscii = _mm512_movepi8_mask(v);
    // As signed bytes trails 80-BF are below -64, leads C2-EF -62 to -17.
    const uint64_t trails = _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64));
    const uint64_t leads = _mm512_mask_cmplt_epi8_mask(_mm512_cmpgt_epi8_mask(v, _mm512_set1_epi8(-63)), v,
                                                       _mm512_set1_epi8(-16));
    const uint64_t threes = _mm512_mask_cmpge_epu8_mask(leads, v, _mm512_set1_epi8(char(0xE0)));
    // The one lead that the next byte makes refused (an overlong E0 80-9F,
    // a surrogate ED A0-BF), compared at once.
    const __mmask64 nextHigh = _mm512_cmpge_epu8_mask(next, _mm512_set1_epi8(char(0xA0)));
    const uint64_t refused = _mm512_cmpeq_epi8_mask(
        v, _mm512_mask_blend_epi8(nextHigh, _mm512_set1_epi8(char(0xE0)), _mm512_set1_epi8(char(0xED))));
    // Bytes past the text read as zeros, no trails: a character it cuts
    // needs one that is not there.
    const uint64_t needed = leads << 1 | threes << 2 | carry;
    if (refused | (nonAscii & ~(trails | leads)) | (needed ^ trails)) return -1;
    carry = leads >> 63 | threes >> 62;
    // Each position's unit as if a character started there, as
    // decodeStarts() makes it. In a window that passed, the leads are the
    // bytes from C0 up, the three-byte ones those from E0 up, and the
    // starts the bytes that are not trails: masks of one compare each, so
    // that the units do not wait for the checks' chains of compares.
    const __mmask64 lead = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xC0)));
    const __mmask64 lead3 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(char(0xE0)));
    const __m512i first = _mm512_mask_blend_epi8(lead3, v, next);
    const __m512i last = _mm512_mask_blend_epi8(lead3, next, third);
    const __m512i low =  // bits of the first masked by C0, of the last elsewhere
        _mm512_ternarylogic_epi32(_mm512_set1_epi8(char(0xC0)), _mm512_slli_epi16(first, 6), last, 0xCA);
    const __m512i high = _mm512_ternarylogic_epi32(_mm512_set1_epi8(char(0xF0)),
                                                   _mm512_maskz_mov_epi8(lead3, _mm512_slli_epi16(v, 4)),
                                                   _mm512_srli_epi16(first, 2), 0xCA);
    const __m512i lowBytes = _mm512_mask_mov_epi8(v, lead, low);
    const __m512i highBytes = _mm512_maskz_mov_epi8(lead, high);
    // In mask registers, where the compressions read them.
    const __mmask64 starts = _kandn_mask64(_cvtu64_mask64(trails), _cvtu64_mask64(valid));
    const unsigned firstHalf = unsigned(_mm_popcnt_u32(_cvtmask32_u32(__mmask32(starts))));
    const __m512i units0 = _mm512_permutex2var_epi8(
        lowBytes, _mm512_load_si512(reinterpret_cast<const __m512i*>(kUnitInterleave.index[0])), highBytes);
    const __m512i units1 = _mm512_permutex2var_epi8(
        lowBytes, _mm512_load_si512(reinterpret_cast<const __m512i*>(kUnitInterleave.index[1])), highBytes);
    _mm512_storeu_si512(u, _mm512_maskz_compress_epi16(__mmask32(starts), units0));
    _mm512_storeu_si512(u + firstHalf,
                        _mm512_maskz_compress_epi16(__mmask32(_kshiftri_mask64(starts, 32)), units1));
    return int(_mm_popcnt_u64(_cvtmask64_u64(starts)));
}

// The compact entries with their bytes in the order they are written: read
// as a little-endian 16-bit store, lead byte first. A two-byte entry is
// above 0xFF (its trail is not 0), a single byte below; 0 is left to the
// encoder as in the compact encoding. Built once per table and shared, as
// the compact encodings are.
const uint16_t* writtenEntries(const uint16_t* compact) {
    return qzfused::BuiltOnce(compact, [compact] {
        // One entry more, read with the last by lookUp8().
        std::unique_ptr<uint16_t[]> written(new uint16_t[0x10001]());
        for (uint32_t u = 0; u < 0x10000; ++u) {
            const uint16_t entry = compact[u];
            written[u] = entry <= 0xFF ? entry : (entry & 0xFF) ? uint16_t(entry << 8 | entry >> 8) : 0;
        }
        // None for the surrogates: the short texts' loop decodes ED A0-BF
        // like any three-byte character and refuses it by its entry.
        std::fill(written.get() + 0xD800, written.get() + 0xE000, uint16_t(0));
        return written;
    });
}

// ThreeByteEntry(), a character that ends the text taken with one test of
// its three bytes, not a test a byte (short texts often end in an
// ideograph or syllable).
inline unsigned threeByteEntry(const unsigned char* p, const unsigned char* e, const uint16_t* table) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (e - p == 3) {
        uint16_t two;
        std::memcpy(&two, p, 2);
        const uint32_t w = two | uint32_t(p[2]) << 16;
        if ((w & 0xC0C0F0) != 0x8080E0) return 0;
        const unsigned unit = qzfused::UnitOf(w);
        return qzfused::WholeUnit(unit) ? table[unit] : 0;
    }
#endif
    return qzfused::ThreeByteEntry(p, e, table);
}

// The text's last 8 bytes (the text has them), those from p shifted down
// to p, FF above the end: a byte that is neither ASCII nor a lead or a
// trail, so no step takes it. For a p within 8 bytes of the end e.
inline uint64_t lastWord(const unsigned char* p, const unsigned char* e) {
    uint64_t word;
    const unsigned shift = 8 * unsigned(8 - (e - p));
    std::memcpy(&word, e - 8, 8);
    return word >> shift | ~(~0ull >> shift);
}

class Utf8ToDbcs : public qzfused::Utf8ToTableKernel {
  public:
    Utf8ToDbcs(const QZUTF8InputCtx& decoder, const QZQZCharsetOutputCtx& encoder, const uint16_t* compact)
        : Utf8ToTableKernel(decoder, encoder, compact),
          written(writtenEntries(compact)),
          avx2(qzfused::SimdLevel() >= qzfused::Simd::Avx2 && __builtin_cpu_supports("bmi")) {}

    // Inlined in RunWhole() too.
    __attribute__((always_inline)) const char* Run(ByteBuffer& out, const char* begin,
                                                   const char* end) override {
        char* const start = room(out, begin, end);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        char* const o = convert(p, reinterpret_cast<const unsigned char*>(end), start);
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

    QZPCharTransformer* MakeTransformer(QZTransformCtxImpl* ctx) override {
        return new QZKernelTransformer<Utf8ToDbcs>(ctx, *this);
    }
    __attribute__((noinline)) const char* RunWhole(QZTransformCtxImpl& ctx, const char* begin,
                                                   const char* end) {
        return qzfused::RunWhole(*this, ctx, begin, end);
    }

  protected:
    // A two-byte character may take three bytes; the slack covers the
    // scratch bytes of the 8-byte stores of packed entries and of the
    // 16-byte copies.
    static char* room(ByteBuffer& out, const char* begin, const char* end) {
        return out.tail(size_t(end - begin) * 2 + 16);
    }

    // The text from p, a character at a time or in blocks: where its bytes
    // end; p moved on to where the kernel stopped.
    __attribute__((always_inline)) char* convert(const unsigned char*& p, const unsigned char* e,
                                                 char* o) const {
        return e - p < kBlocksFrom ? steps(p, p, e, o) : avx2 ? runAvx2(p, e, o) : runSsse3(p, e, o);
    }

    // Blocks decoded before their units are encoded: enough to spread the
    // one mispredicted exit of the encoding loop over many characters (256
    // of CJK text). Counted in blocks, the loop needs no test of the room
    // left.
    static constexpr unsigned kBlocks = 48;
    static constexpr unsigned kChunk = kBlocks * 16;

    // Under 32 bytes the blocks' setting up costs more than they save: the
    // last bytes, and short texts whole, go a character at a time.
    static constexpr ptrdiff_t kBlocksFrom = 32;

    const uint16_t* written;  // writtenEntries() of the compact encoding

    // Each unit in turn, by the encoder's rule where it has no entry.
    char* encodeEach(const uint16_t* units, unsigned count, char* o) const {
        const uint16_t* const table = written;
        for (unsigned i = 0; i < count; ++i) {
            const uint16_t entry = table[units[i]];
            if (!entry) {
                o = encoder.putUnit(o, units[i]);
                continue;
            }
            std::memcpy(o, &entry, 2);
            o += 1 + (entry > 0xFF);
        }
        return o;
    }

  private:
    __attribute__((target("ssse3"), always_inline)) char* run(const unsigned char*& from,
                                                              const unsigned char* e, char* o) const {
        const uint16_t* const table = compact;
        const unsigned char* p = from;
        uint16_t units[kChunk + 16 + 8];  // the blocks' and prefixBlock()'s, a group's padding
        bool more = true;
        while (more && e - p >= kBlocksFrom) {
            unsigned count = 0;
            const bool whole = wholeBlocks(p, e, units, count);
            if (!whole) {
                // Up to the character the blocks did not take, which the
                // step takes or leaves to the stages.
                unsigned taken;
                count += prefixBlock(p, units + count, taken);
                p += taken;
            }
            o = encodeUnits(units, count, o);
            if (!whole && p != e) more = step(p, e, o, table);
        }
        from = p;
        return more ? steps(e - kBlocksFrom, from, e, o) : o;  // the text has kBlocksFrom bytes
    }

    // Short texts and the ends the blocks leave, a character at a time:
    // ASCII and the three-byte characters with two-byte codes (two at a
    // time) with the fewest tests and stores, step() the rest.
    // `text`: where the text starts (its bytes from there are readable).
    __attribute__((always_inline)) char* steps(const unsigned char* text, const unsigned char*& from,
                                               const unsigned char* e, char* o) const {
        const uint16_t* const table = compact;  // kept in registers: the byte stores could alias the members
        const uint16_t* const entries = written;
        const unsigned char* p = from;
        while (p != e) {
            const unsigned b = *p;
            if (b < 0x80) {
                p = qzfused::AsciiRun(text, p, e, o);
                continue;
            }
            if (b >= 0xE0) {
                if (const unsigned char* const after = qzfused::PairsOfDoubles<true>(p, e, o, entries)) {
                    p = after;
                    continue;
                }
                const uint16_t entry = uint16_t(threeByteEntry(p, e, entries));
                if (entry > 0xFF) {
                    std::memcpy(o, &entry, 2);
                    o += 2;
                    p += 3;
                    continue;
                }
            }
            if (!step(p, e, o, table)) break;
        }
        from = p;
        return o;
    }

    // Whole blocks from p while 18 bytes are left, kBlocks at most; p moved
    // on to the end of the last character taken. False when the blocks
    // stopped before one they do not take.
    __attribute__((target("ssse3"), always_inline)) static bool wholeBlocks(const unsigned char*& from,
                                                                            const unsigned char* e,
                                                                            uint16_t* units,
                                                                            unsigned& count) {
        const unsigned char* p = from;
        const unsigned char* const last = p + 16 * std::min<size_t>(kBlocks, size_t(e - p - 2) / 16);
        uint16_t* u = units + count;
        unsigned carry = 0;
        bool whole = true;
        while (p != last) {
            const int decoded = wholeBlock(p, u, carry);
            if (decoded < 0) {
                whole = false;
                break;
            }
            u += decoded;
            p += 16;
        }
        // The trails of the last character, in the next block: the block
        // tested them if it ran. Without them the character is taken back.
        from = p + (carry & 1) + (carry >> 1);
        if (carry &&
            (carry & (unsigned((p[0] & 0xC0) == 0x80) | unsigned((p[1] & 0xC0) == 0x80) << 1)) != carry) {
            --u;
            from = p[-1] >= 0xC0 ? p - 1 : p - 2;
        }
        count = unsigned(u - units);
        return whole;
    }

    // The entries are looked up first, into places fixed in advance: a
    // load that follows a store whose address waits on an earlier entry
    // waits too. They are then packed 8 at a time, each single byte's empty
    // second half dropped. The units are padded to whole groups with
    // spaces, whose single bytes are taken back after: the loops have no
    // ends of a varying length to mispredict. A unit without an entry
    // sends the lot through encodeEach().
    __attribute__((target("ssse3"), always_inline)) char* encodeUnits(uint16_t* units, unsigned count,
                                                                      char* o) const {
        alignas(16) uint16_t entries[kChunk + 16 + 8];
        const uint16_t* const table = written;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + count), _mm_set1_epi16(' '));
        for (unsigned i = 0; i < count; i += 8)
            _mm_store_si128(reinterpret_cast<__m128i*>(entries + i), lookUp8(table, units + i));
        bool whole;
        char* const end = packGroups(entries, count, o, whole);
        return whole ? end - (-count & 7) : encodeEach(units, count, o);
    }

    // The entries' bytes written to o: where they end. `whole` is false
    // when a unit has no entry: the entries' low bytes (a single byte, a
    // lead) are 0 only then.
    __attribute__((target("ssse3"), always_inline)) static char* packGroups(const uint16_t* entries,
                                                                            unsigned count, char* o,
                                                                            bool& whole) {
        __m128i least = _mm_set1_epi8(-1);
        for (const uint16_t* const end = entries + count; entries < end; entries += 8) {
            const __m128i group = _mm_load_si128(reinterpret_cast<const __m128i*>(entries));
            least = _mm_min_epu8(group, least);
            o += packEntries(group, o);
        }
        whole = !(_mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) & 0x5555);
        return o;
    }

    // The blocks compiled for each level: with AVX2 (and BMI, for the
    // masks' and-nots) the byte selects are single blends and no register
    // is copied before an operation. The passes in one function: none
    // calls the blocks or the packing, nor sets their constants up again.
    __attribute__((target("ssse3"))) char* runSsse3(const unsigned char*& from, const unsigned char* e,
                                                    char* o) const {
        return run(from, e, o);
    }
    __attribute__((target("avx2,bmi"))) char* runAvx2(const unsigned char*& from, const unsigned char* e,
                                                      char* o) const {
        return run(from, e, o);
    }

    bool avx2;  // whether the CPU runs the AVX2 block loop
};

// The kernel where the CPU has the AVX-512 level, its Run() compiled for it
// whole: short texts through words(), up to two windows of 64 bytes through
// runWide(), the rest as the other CPUs take it.
class Utf8ToDbcsWide final : public Utf8ToDbcs {
  public:
    using Utf8ToDbcs::Utf8ToDbcs;

    __attribute__((target(I18N_WIDE_TARGET), noinline)) const char* Run(ByteBuffer& out, const char* begin,
                                                                        const char* end) override {
        const size_t n = size_t(end - begin);
        if (n - kWordsFrom < size_t(kBlocksFrom) - kWordsFrom) {
            char* const start = room(out, begin, end);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
            char* const o = words(p, reinterpret_cast<const unsigned char*>(end), start);
            out.commit(uint32_t(o - start));
            return reinterpret_cast<const char*>(p);
        }
        if (n - kWideFrom <= kWideUpTo - kWideFrom) return runWide(out, begin, end);
        return Utf8ToDbcs::Run(out, begin, end);
    }

    // The contexts' transformer, not the kernel's: behind the kernel's the
    // short texts were faster alone (8 bytes 5.6 -> 5.3 ns) but slower in
    // the benchmark's full runs, amid ICU's and iconv's rounds (6.2-6.9 ->
    // 7.2-8.0 ns), where the other kernels gained.
    QZPCharTransformer* MakeTransformer(QZTransformCtxImpl* ctx) override {
        return QZFusedKernel::MakeTransformer(ctx);
    }

  private:
    // The texts the AVX-512 windows take whole: two windows at most. Shorter
    // ones go faster through words() or the blocks: the windows' lookups and
    // packing wait on their decoding, a chain no shorter for fewer bytes.
    static constexpr size_t kWideFrom = 64, kWideUpTo = 128;

    // Texts from 8 bytes up to the blocks' go through words() where the CPU
    // extracts bits fast (those with the AVX-512 level do).
    static constexpr size_t kWordsFrom = 8;

    // The text whole through wideWindow(), or as the other CPUs take it
    // when it holds a character the windows leave to the others.
    __attribute__((target(I18N_WIDE_TARGET), noinline)) const char* runWide(ByteBuffer& out,
                                                                            const char* begin,
                                                                            const char* end) {
        uint16_t units[kWideUpTo + 32];  // and the padding to a group's last 8
        unsigned count = 0;
        uint64_t carry = 0;
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(begin); p < e; p += 64) {
            const int decoded = wideWindow(p, size_t(e - p), units + count, carry);
            if (decoded < 0) return Utf8ToDbcs::Run(out, begin, end);
            count += unsigned(decoded);
        }
        if (carry) return Utf8ToDbcs::Run(out, begin, end);
        char* const start = room(out, begin, end);
        out.commit(uint32_t(encodeWide(units, count, start) - start));
        return end;
    }

    // The units' entries looked up 32 at a time (in 8s, to the last unit),
    // their bytes packed, a single byte's empty second half dropped; as in
    // encodeUnits(), the units padded with spaces to a whole group. A
    // group's 64 bytes are stored whole: no character has more bytes in
    // the code page than in UTF-8, so room() leaves them room in a text of
    // 64 bytes or more.
    __attribute__((target(I18N_WIDE_TARGET))) char* encodeWide(uint16_t* units, unsigned count,
                                                               char* o) const {
        const uint16_t* const table = written;
        char* const start = o;
        const __m128i spaces = _mm_set1_epi16(' ');
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + count), spaces);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(units + count + 8), spaces);
        __m512i least = _mm512_set1_epi8(-1);
        // Or'ed in mask registers: the store of a group's bytes waits on
        // its mask, which a round trip through a general register delays.
        const __mmask64 odd = _cvtu64_mask64(0x5555555555555555ull);
        for (unsigned i = 0; i < count; i += 32) {
            const unsigned left = count - i;
            const __m512i entries = _mm512_inserti64x4(
                _mm512_castsi256_si512(
                    _mm256_inserti128_si256(_mm256_castsi128_si256(lookUp8(table, units + i)),
                                            left > 8 ? lookUp8(table, units + i + 8) : spaces, 1)),
                _mm256_inserti128_si256(
                    _mm256_castsi128_si256(left > 16 ? lookUp8(table, units + i + 16) : spaces),
                    left > 24 ? lookUp8(table, units + i + 24) : spaces, 1),
                1);
            least = _mm512_min_epu8(entries, least);
            const __mmask64 kept = _kor_mask64(_mm512_test_epi8_mask(entries, entries), odd);
            _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, entries));
            o += _mm_popcnt_u64(_cvtmask64_u64(kept));
        }
        // The low bytes (a single byte, a lead) are 0 only without an entry.
        if (_mm512_cmpeq_epi8_mask(least, _mm512_setzero_si512()) & 0x5555555555555555ull)
            return encodeEach(units, count, start);
        return o - (-count & 31);
    }

    // A short text of 8 bytes or more, 8 bytes read at each step (the
    // text's last 8 near its end, lastWord()): a run of ASCII with the
    // character after it when the word holds it, or of the three-byte
    // characters with two-byte entries two at once, or one such character
    // with the ASCII byte before or after it (the spaces between words: a
    // step of a fixed length, which the next word's load need not wait
    // for), each decoded by one bit extraction; step() the rest. A step
    // takes its bytes whole or not at all, so the last bytes need no loop
    // of their own.
    __attribute__((target("bmi,bmi2"))) char* words(const unsigned char*& from, const unsigned char* e,
                                                    char* o) const {
        const uint16_t* const entries = written;  // in a register: the byte stores could alias the member
        const unsigned char* p = from;
        for (;;) {
            // One test of the bytes left a step: the end is within the
            // last word.
            const size_t left = size_t(e - p);
            uint64_t w;
            if (__builtin_expect(left >= 8, 1))
                std::memcpy(&w, p, 8);
            else if (left)
                w = lastWord(p, e);
            else
                break;
            const uint64_t b = __builtin_bswap64(w);  // the bytes from the top, as their bits go in a unit
            // Two ideographs first: the step CJK text takes most.
            if ((w & 0xC0C0F0C0C0F0ull) == 0x8080E08080E0ull) {
                const uint32_t units = uint32_t(_pext_u64(b, 0x0F3F3F0F3F3F0000ull));
                const unsigned first = units >> 16, second = uint16_t(units);
                const uint32_t one = entries[first], two = entries[second];
                if (first >= 0x800 && second >= 0x800 && one > 0xFF && two > 0xFF) {
                    const uint32_t bytes = one | two << 16;
                    std::memcpy(o, &bytes, 4);
                    o += 4;
                    p += 6;
                    continue;
                }
            }
            if (!(w & 0x80)) {
                if ((w & 0xC0C0F080) == 0x8080E000) {  // one byte, as between words: a step of 4 bytes
                    const unsigned unit = unsigned(_pext_u64(b, 0x000F3F3F00000000ull));
                    const uint32_t entry = entries[unit];
                    if (unit >= 0x800 && entry > 0xFF) {
                        const uint32_t bytes = uint32_t(w & 0x7F) | entry << 8;
                        std::memcpy(o, &bytes, 4);
                        o += 3;
                        p += 4;
                        continue;
                    }
                }
                std::memcpy(o, &w, 8);
                const unsigned ascii = unsigned(_tzcnt_u64(w & 0x8080808080808080ull)) / 8;
                // The character after the run when it is in the word.
                const unsigned shift = 8 * ascii & 63;
                if ((w >> shift & 0xC0C0F0) == 0x8080E0) {
                    const unsigned unit = unsigned(_pext_u64(b, 0x0F3F3F0000000000ull >> shift));
                    const uint32_t entry = entries[unit];
                    if (unit >= 0x800 && entry > 0xFF) {
                        std::memcpy(o + ascii, &entry, 2);
                        o += ascii + 2;
                        p += ascii + 3;
                        continue;
                    }
                }
                o += ascii;
                p += ascii;
                continue;
            }
            if ((w & 0xC0C0F0) == 0x8080E0) {
                const unsigned unit = unsigned(_pext_u64(b, 0x0F3F3F0000000000ull));
                const uint32_t entry = entries[unit];
                if (unit >= 0x800 && entry > 0xFF) {
                    // An ASCII byte after it taken along, its byte stored anyway.
                    const uint32_t next = uint32_t(w >> 24) & 0xFF;
                    const unsigned ascii = next < 0x80;
                    const uint32_t bytes = entry | next << 16;
                    std::memcpy(o, &bytes, 4);
                    o += 2 + ascii;
                    p += 3 + ascii;
                    continue;
                }
            }
            if (!step(p, e, o, compact)) break;
        }
        from = p;
        return o;
    }
};

}  // namespace
#endif

std::unique_ptr<QZFusedKernel> qzfused::Utf8ToDoubleByte(const QZUTF8InputCtx& decoder,
                                                         const QZQZCharsetOutputCtx& encoder,
                                                         const uint16_t* compact) {
#ifdef I18N_FUSED_SSSE3
    // The ideographic space, two bytes in every CJK code page.
    if (SimdLevel() >= Simd::Ssse3 && compact[0x3000] > 0xFF)
        return std::unique_ptr<QZFusedKernel>(SimdLevel() >= Simd::Avx512
                                                  ? new Utf8ToDbcsWide(decoder, encoder, compact)
                                                  : new Utf8ToDbcs(decoder, encoder, compact));
#endif
    (void)decoder, (void)encoder, (void)compact;
    return nullptr;
}
