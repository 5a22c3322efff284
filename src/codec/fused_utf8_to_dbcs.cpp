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
__attribute__((target("ssse3"))) inline unsigned packUnits(__m128i units, unsigned kept, uint16_t* u) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kUnitPacking.shuffle[kept]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm_shuffle_epi8(units, shuffle));
    return kUnitPacking.count[kept];
}

// For each 8-bit mask of entries that are single bytes, the shuffle that
// packs the 8 entries' bytes, each single byte's empty second half dropped,
// and how many bytes are kept.
struct EntryPacking {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char count[256];

    EntryPacking() {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned kept = 0;
            for (unsigned lane = 0; lane < 8; ++lane) {
                shuffle[mask][kept++] = static_cast<unsigned char>(2 * lane);
                if (!(mask >> lane & 1)) shuffle[mask][kept++] = static_cast<unsigned char>(2 * lane + 1);
            }
            count[mask] = static_cast<unsigned char>(kept);
            while (kept < 16) shuffle[mask][kept++] = 0x80;
        }
    }
};

const EntryPacking kEntryPacking;

// The bytes of 8 entries written to o (16 bytes stored); their number.
__attribute__((target("ssse3"))) inline unsigned packEntries(__m128i group, char* o) {
    const __m128i single = _mm_cmpeq_epi16(_mm_srli_epi16(group, 8), _mm_setzero_si128());
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(single, single))) & 0xFF;
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kEntryPacking.shuffle[mask]));
    const unsigned kept = kEntryPacking.count[mask];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(group, shuffle));
    return kept;
}

// Sixteen bytes classified, with the two bytes after each: a character
// starting at any of them is known whole. Masks have a bit per byte.
struct Window {
    __m128i bytes, next, third;
    __m128i lead2, lead3;              // C2-DF, E0-EF
    unsigned nonAscii, leads, threes;  // leads: of two or three bytes
    // Which of the 18 bytes from the first are trails (80-BF).
    unsigned trails;
    // An overlong E0 80-9F, a surrogate ED A0-BF.
    unsigned refused;
    // Bytes that start no character of one to three bytes (C0, C1, F0-FF).
    unsigned others;
};

__attribute__((target("ssse3"))) inline unsigned trailMask(__m128i v) {
    // As signed bytes trails 80-BF are below -64.
    return unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
}

__attribute__((target("ssse3"))) inline Window classify(__m128i v, __m128i next, __m128i third) {
    Window w;
    w.bytes = v, w.next = next, w.third = third;
    // Leads C2-DF are -62 to -33 as signed bytes.
    w.lead2 = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)));
    w.lead3 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(char(0xE0)));
    const __m128i nextHigh = _mm_cmpgt_epi8(next, _mm_set1_epi8(-97));  // A0-BF, or not a trail at all
    const __m128i refused =
        _mm_or_si128(_mm_andnot_si128(nextHigh, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xE0)))),
                     _mm_and_si128(nextHigh, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xED)))));
    w.nonAscii = unsigned(_mm_movemask_epi8(v));
    w.leads = unsigned(_mm_movemask_epi8(_mm_or_si128(w.lead2, w.lead3)));
    w.threes = unsigned(_mm_movemask_epi8(w.lead3));
    w.trails = trailMask(v) | trailMask(third) << 2;
    w.refused = unsigned(_mm_movemask_epi8(refused));
    w.others = w.nonAscii & ~(w.trails | w.leads);
    return w;
}

// The code units of the characters starting at `starts` (16 bits) written
// to u in order (16 units of room); their number.
__attribute__((target("ssse3"))) inline unsigned decodeStarts(const Window& w, unsigned starts, uint16_t* u) {
    // Each position's unit as if a character started there. The payload's
    // first and last bytes: lead and trail of a two-byte character, the
    // trails of a three-byte one.
    const __m128i first = _mm_or_si128(_mm_and_si128(w.lead3, w.next), _mm_andnot_si128(w.lead3, w.bytes));
    const __m128i last = _mm_or_si128(_mm_and_si128(w.lead3, w.third), _mm_andnot_si128(w.lead3, w.next));
    const __m128i multi = _mm_or_si128(w.lead2, w.lead3);
    // The 16-bit shifts move bits across bytes only where the masks clear
    // them.
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(first, 6), _mm_set1_epi8(char(0xC0))),
                                     _mm_and_si128(last, _mm_set1_epi8(0x3F)));
    // A two-byte lead's bit 5 is clear: (lead >> 2) & 0x0F is its top bits.
    const __m128i high = _mm_or_si128(
        _mm_and_si128(_mm_srli_epi16(first, 2), _mm_set1_epi8(0x0F)),
        _mm_and_si128(w.lead3, _mm_and_si128(_mm_slli_epi16(w.bytes, 4), _mm_set1_epi8(char(0xF0)))));
    const __m128i lowBytes = _mm_or_si128(_mm_and_si128(multi, low), _mm_andnot_si128(multi, w.bytes));
    const __m128i highBytes = _mm_and_si128(multi, high);
    const unsigned count = packUnits(_mm_unpacklo_epi8(lowBytes, highBytes), starts & 0xFF, u);
    return count + packUnits(_mm_unpackhi_epi8(lowBytes, highBytes), starts >> 8, u + count);
}

// The 16 bytes at p when every character that starts in them is whole (18
// bytes readable) and one the decoder takes, and `carry` (bits 0 and 1)
// marks as trails the bytes that the previous block's last character
// needs: the characters' code units written to u (16 units of room), their
// number returned, and in `carry` what the next block must hold. -1 for
// any other block. Blocks follow each other without waiting for where a
// character ends.
__attribute__((target("ssse3"))) int wholeBlock(const unsigned char* p, uint16_t* u, unsigned& carry) {
    const Window w = classify(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
    // The trails the characters need are there, and only they: past the
    // block the next one sees to the rest.
    const unsigned needed = w.leads << 1 | w.threes << 2 | carry;
    if (w.refused | w.others | ((needed ^ w.trails) & (needed | 0xFFFF))) return -1;
    carry = needed >> 16;
    return int(decodeStarts(w, w.leads | (~w.nonAscii & 0xFFFF), u));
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

// The compact entries with their bytes in the order they are written: read
// as a little-endian 16-bit store, lead byte first. A two-byte entry is
// above 0xFF (its trail is not 0), a single byte below; 0 is left to the
// encoder as in the compact encoding. Built once per table and shared, as
// the compact encodings are.
const uint16_t* writtenEntries(const uint16_t* compact) {
    return qzfused::BuiltOnce(compact, [compact] {
        std::unique_ptr<uint16_t[]> written(new uint16_t[0x10000]);
        for (uint32_t u = 0; u < 0x10000; ++u) {
            const uint16_t entry = compact[u];
            written[u] = entry <= 0xFF ? entry : (entry & 0xFF) ? uint16_t(entry << 8 | entry >> 8) : 0;
        }
        return written;
    });
}

class Utf8ToDbcs final : public qzfused::Utf8ToTableKernel {
  public:
    Utf8ToDbcs(const QZUTF8InputCtx& decoder, const QZQZCharsetOutputCtx& encoder, const uint16_t* compact)
        : Utf8ToTableKernel(decoder, encoder, compact), written(writtenEntries(compact)) {}

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        // A two-byte character may take three bytes; the slack covers the
        // scratch bytes of the 8-byte stores of packed entries and of the
        // 16-byte copies.
        char* const start = out.tail(size_t(end - begin) * 2 + 16);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        char* const o = e - p >= kBlocksFrom ? run(p, e, start) : steps(p, e, start);
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

  private:
    // Blocks decoded before their units are encoded: enough to spread the
    // one mispredicted exit of the encoding loop over many characters (256
    // of CJK text). Counted in blocks, the loop needs no test of the room
    // left.
    static constexpr unsigned kBlocks = 48;
    static constexpr unsigned kChunk = kBlocks * 16;

    // Under 32 bytes the blocks' setting up costs more than they save: the
    // last bytes, and short texts whole, go a character at a time.
    static constexpr ptrdiff_t kBlocksFrom = 32;

    __attribute__((target("ssse3"))) char* run(const unsigned char*& from, const unsigned char* e,
                                               char* o) const {
        const uint16_t* const table = compact;
        const unsigned char* p = from;
        uint16_t units[kChunk + 16];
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
        return more ? steps(from, e, o) : o;
    }

    // Short texts and the ends the blocks leave, a character at a time:
    // ASCII and the three-byte characters with two-byte codes (two at a
    // time) with the fewest tests and stores, step() the rest.
    __attribute__((always_inline)) char* steps(const unsigned char*& from, const unsigned char* e,
                                               char* o) const {
        const uint16_t* const table = compact;
        const unsigned char* p = from;
        while (p != e) {
            const unsigned b = *p;
            if (b < 0x80) {
                p = qzfused::AsciiRun(p, e, o);
                continue;
            }
            if (b >= 0xE0) {
                if (const unsigned char* const after = qzfused::PairsOfDoubles(p, e, o, table)) {
                    p = after;
                    continue;
                }
                const unsigned entry = qzfused::ThreeByteEntry(p, e, table);
                if (entry > 0xFF) {
                    o[0] = char(entry >> 8);
                    o[1] = char(entry);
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
    __attribute__((target("ssse3"))) static bool wholeBlocks(const unsigned char*& from,
                                                             const unsigned char* e, uint16_t* units,
                                                             unsigned& count) {
        const unsigned char* p = from;
        const unsigned char* const last = p + 16 * std::min<size_t>(kBlocks, size_t(e - p - 2) / 16);
        unsigned carry = 0, n = count;
        bool whole = true;
        while (p != last) {
            const int decoded = wholeBlock(p, units + n, carry);
            if (decoded < 0) {
                whole = false;
                break;
            }
            n += unsigned(decoded);
            p += 16;
        }
        // The trails of the last character, in the next block.
        from = p + (carry & 1) + (carry >> 1);
        count = n;
        return whole;
    }

    // The entries are looked up first, into places fixed in advance: a
    // load that follows a store whose address waits on an earlier entry
    // waits too. They are then packed 8 at a time, each single byte's empty
    // second half dropped; the last group is padded with single bytes,
    // taken back after. A unit without an entry sends the lot through
    // encodeEach().
    __attribute__((target("ssse3"))) char* encodeUnits(const uint16_t* units, unsigned count, char* o) const {
        alignas(16) uint16_t entries[kChunk + 32 + 8];  // whole groups of 8
        const uint16_t* const table = written;
        for (unsigned i = 0; i < count; ++i) entries[i] = table[units[i]];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(entries + count), _mm_set1_epi16(1));
        char* const start = o;
        const __m128i zero = _mm_setzero_si128();
        __m128i missing = zero;
        for (unsigned i = 0; i < count; i += 8) {
            const __m128i group = _mm_load_si128(reinterpret_cast<const __m128i*>(entries + i));
            missing = _mm_or_si128(missing, _mm_cmpeq_epi16(group, zero));
            o += packEntries(group, o);
        }
        if (_mm_movemask_epi8(missing)) return encodeEach(units, count, start);
        return o - (-count & 7);
    }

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

    const uint16_t* written;  // writtenEntries() of the compact encoding
};

}  // namespace
#endif

std::unique_ptr<QZFusedKernel> qzfused::Utf8ToDoubleByte(const QZUTF8InputCtx& decoder,
                                                         const QZQZCharsetOutputCtx& encoder,
                                                         const uint16_t* compact) {
#ifdef I18N_FUSED_SSSE3
    // The ideographic space, two bytes in every CJK code page.
    if (SimdLevel() >= Simd::Ssse3 && compact[0x3000] > 0xFF)
        return std::unique_ptr<QZFusedKernel>(new Utf8ToDbcs(decoder, encoder, compact));
#endif
    (void)decoder, (void)encoder, (void)compact;
    return nullptr;
}
