// UTF-8 to a table-driven code page in one loop: ASCII runs copied 16 bytes
// at a time, every whole two- or three-byte character decoded and looked up
// in the encoding table at once. The same kernel serves single- and
// double-byte targets (the table entry carries the byte count), these only
// where the CPU lacks SSSE3 (fused_utf8_to_dbcs.cpp has theirs). Where SSSE3
// is there and the target writes many two-byte characters as single bytes
// (Latin letters, Cyrillic, Greek, Hebrew, Arabic) or three-byte ones (Thai),
// blocks of ASCII and such characters (16 bytes, 64 with AVX2 or AVX-512)
// are converted at once, without a branch per character.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>

#include "codec/ascii.h"
#include "codec/compact_encoding.h"
#include "codec/fused.h"
#include "codec/fused_from_utf8.h"
#include "codec/kernel_transformer.h"
#include "codec/table_codec.h"
#include "codec/tables.h"
#include "codec/utf8_codec.h"

namespace {

std::atomic<qzfused::Simd> simdLimit{qzfused::Simd::Avx512};

#ifdef I18N_FUSED_SSSE3
using qzfused::pack;
using qzfused::packKept;

// The longest prefix of the 16 bytes at p that is ASCII and whole
// characters U+00A0-U+00FF (C2 A0-BF, C3 80-BF): each character's Latin-1
// byte written to o (16 bytes stored), their number in `written`; the
// prefix's length returned. A block of anything else (the euro, curly
// quotes, a lead in the last byte) gives what comes before it, so that the
// character loop takes only that character.
__attribute__((target("ssse3"))) unsigned latin1Block(const unsigned char* p, char* o, unsigned& written) {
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
    // A lead counts with its trail; whatever else is not ASCII ends the prefix.
    const unsigned trailBits = unsigned(_mm_movemask_epi8(trails));
    const unsigned other = nonAscii & ~(trailBits | trailBits >> 1);
    const unsigned taken = other ? unsigned(__builtin_ctz(other)) : 16;
    // At each lead, (lead & 3) << 6 | (trail & 0x3F); the trails dropped.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi8(3)), 6);
    const __m128i low = _mm_and_si128(_mm_srli_si128(v, 1), _mm_set1_epi8(0x3F));
    const __m128i bytes =
        _mm_or_si128(_mm_andnot_si128(leads, v), _mm_and_si128(leads, _mm_or_si128(high, low)));
    const unsigned dropped = trailBits & ((1u << taken) - 1);
    written = pack(bytes, dropped, o) - (16 - taken);
    return taken;
}

// Whether the target writes each of U+00A0-U+00FF as its own byte.
bool encodesLatin1(const uint16_t* compact) {
    for (unsigned u = 0xA0; u <= 0xFF; ++u)
        if (compact[u] != u) return false;
    return true;
}

// The two-byte characters a single-byte target writes most: up to four
// lead bytes (C2-DF), and for each the byte of every trail (0: none here),
// laid out for 16-byte lookups. Russian text, say, is nearly all D0 and D1.
// For a target whose script is three-byte (Thai: E0 B8 xx and E0 B9 xx)
// the slots hold the second bytes after a first byte E0 instead.
//
// The AVX2 blocks of two-byte characters also take the General Punctuation
// characters E2 80 xx (U+2000-U+203F: dashes, quotes, the ellipsis), which
// Latin-script text sets between its letters, in its own slot after the
// leads' (kPunctuation).
struct BlockTables {
    static constexpr int kSlots = 4, kPunctuation = kSlots;
    int slots = 0;  // those in use: leads of at least 4 such characters
    bool threeByte = false;
    bool punctuation = false;  // the target writes at least 4 of E2 80 xx as single bytes
    unsigned char lead[kSlots] = {};
    // For slot k, rows j = 0..3 of trails j*16..j*16+15, each row xored with
    // the previous ones: looking up x - 16j in every row (a negative index
    // gives 0) and xoring the four gives row x / 16 alone.
    __m128i rows[kSlots][4];
    __m256i rows32[kSlots + 1][4];  // the same in both halves, for AVX2
    // With AVX-512 a slot's 64 bytes by trail, not xored: one vpermb.
    alignas(64) unsigned char bytes64[kSlots + 1][64];

    // Slot k's rows for the characters from code unit `base` on.
    template <typename ByteOf>
    void fill(int k, unsigned base, const ByteOf& byteOf) {
        alignas(16) unsigned char row[16] = {}, previous[16] = {};
        for (int j = 0; j < 4; ++j) {
            for (unsigned i = 0; i < 16; ++i) {
                const unsigned char value = byteOf(base, 0x80 + 16 * j + i);
                bytes64[k][16 * j + i] = value;
                row[i] = value ^ previous[i];
                previous[i] = value;
            }
            // previous[] now holds row j itself; the stored row is the
            // xor of rows j and j - 1.
            if (k < kSlots) rows[k][j] = _mm_load_si128(reinterpret_cast<const __m128i*>(row));
            std::memcpy(&rows32[k][j], row, 16);
            std::memcpy(reinterpret_cast<char*>(&rows32[k][j]) + 16, row, 16);
        }
    }

    // Null where blocks would not pay.
    static std::unique_ptr<BlockTables> For(const uint16_t* compact) {
        // The single byte of the code unit from `base` (a lead's or a second
        // byte's first) plus a trail's low bits, 0 for none.
        auto byteOf = [&](unsigned base, unsigned trail) -> unsigned char {
            const uint16_t entry = compact[base | (trail & 0x3F)];
            return entry <= 0xFF ? static_cast<unsigned char>(entry) : 0;
        };
        auto twoByteBase = [](unsigned lead) { return (lead & 0x1F) << 6; };
        auto threeByteBase = [](unsigned second) { return (second & 0x3F) << 6; };  // after E0
        std::pair<int, unsigned> counts[32];
        for (unsigned lead = 0xC2; lead <= 0xDF; ++lead) {
            int count = 0;
            // The C1 controls (C2 80-9F), which some tables map, occur in no text.
            for (unsigned trail = lead == 0xC2 ? 0xA0 : 0x80; trail <= 0xBF; ++trail)
                count += byteOf(twoByteBase(lead), trail) != 0;
            counts[lead - 0xC2] = {-count, lead};
        }
        // C2 (symbols, the no-break space) and CB (spacing accents, as
        // windows-1250's five) last: text uses them less than letters, and
        // the no-break space more than those accents.
        std::sort(counts, counts + 30,
                  [](const std::pair<int, unsigned>& a, const std::pair<int, unsigned>& b) {
                      auto letters = [](const std::pair<int, unsigned>& c) {
                          return c.second != 0xC2 && c.second != 0xCB && c.first <= -4;
                      };
                      return letters(a) != letters(b) ? letters(a) : a < b;
                  });
        auto many = [](const std::pair<int, unsigned>& c) { return c.first <= -16; };
        std::unique_ptr<BlockTables> leads(new BlockTables);
        if (std::none_of(counts, counts + 30, many)) {
            // Else E0 A0-BF xx, U+0800-U+0FFF.
            for (unsigned second = 0xA0; second <= 0xBF; ++second) {
                int count = 0;
                for (unsigned trail = 0x80; trail <= 0xBF; ++trail)
                    count += byteOf(threeByteBase(second), trail) != 0;
                counts[second - 0xA0] = {-count, second};
            }
            std::sort(counts, counts + 32);
            // Double-byte targets have too few such characters for blocks
            // to pay.
            if (std::none_of(counts, counts + 32, many)) return nullptr;
            leads->threeByte = true;
        }
        while (leads->slots < kSlots && counts[leads->slots].first <= -4) ++leads->slots;
        for (int k = 0; k < leads->slots; ++k) {
            const unsigned lead = counts[k].second;
            leads->lead[k] = static_cast<unsigned char>(lead);
            leads->fill(k, leads->threeByte ? threeByteBase(lead) : twoByteBase(lead), byteOf);
        }
        if (!leads->threeByte) {
            int punctuation = 0;
            for (unsigned trail = 0x80; trail <= 0xBF; ++trail) punctuation += byteOf(0x2000, trail) != 0;
            leads->punctuation = punctuation >= 4;
            if (leads->punctuation) leads->fill(kPunctuation, 0x2000, byteOf);
        }
        return leads;
    }
};

// Trail x (its 6 bits) looked up in a slot's rows.
__attribute__((target("ssse3"))) inline __m128i lookUp(const __m128i* rows, __m128i x) {
    const __m128i sixteen = _mm_set1_epi8(16);
    const __m128i x1 = _mm_sub_epi8(x, sixteen), x2 = _mm_sub_epi8(x1, sixteen),
                  x3 = _mm_sub_epi8(x2, sixteen);
    return _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(rows[0], x), _mm_shuffle_epi8(rows[1], x1)),
                         _mm_xor_si128(_mm_shuffle_epi8(rows[2], x2), _mm_shuffle_epi8(rows[3], x3)));
}

// The longest prefix of the 16 bytes at p that is ASCII and whole two-byte
// characters of the four leads: the target's bytes written to o, their
// number returned and the prefix's length in `taken`. 0 when the first byte
// starts something else, or a character in the prefix has no single byte:
// the character loop takes one character before the blocks go on.
__attribute__((target("ssse3"))) unsigned twoByteBlock(const unsigned char* p, char* o, const BlockTables& t,
                                                       unsigned& taken) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned nonAscii = unsigned(_mm_movemask_epi8(v));
    const __m128i x = _mm_and_si128(_mm_srli_si128(v, 1), _mm_set1_epi8(0x3F));  // each lead's trail, 6 bits
    __m128i leads = _mm_setzero_si128(), values = _mm_setzero_si128();
    for (int k = 0; k < t.slots; ++k) {
        const __m128i at = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(t.lead[k])));
        const __m128i value = lookUp(t.rows[k], x);
        leads = _mm_or_si128(leads, at);
        values = _mm_or_si128(values, _mm_and_si128(at, value));
    }
    // Trail bytes as signed: 80-BF are below -64. The prefix ends at the
    // first non-ASCII byte outside a lead and its trail (a lead in the last
    // byte too: its trail is not in the block). It is computed without
    // waiting for the lookups, which only check it.
    const unsigned trailBits = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    const unsigned pairs = unsigned(_mm_movemask_epi8(leads)) & trailBits >> 1;
    taken = unsigned(__builtin_ctz((nonAscii & ~(pairs | pairs << 1)) | 0x10000));
    const unsigned inPrefix = (1u << taken) - 1;
    const unsigned unmapped =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(values, _mm_setzero_si128()))) & pairs;
    if (!taken || (unmapped & inPrefix)) return 0;
    // ASCII as it is, each lead replaced by its byte; the trails dropped,
    // and what follows the prefix.
    const __m128i bytes = _mm_or_si128(_mm_andnot_si128(leads, v), values);
    const unsigned dropped = (pairs << 1 | ~inPrefix) & 0xFFFF;
    return pack(bytes, dropped, o);
}

// The same for three-byte characters E0 s xx, s one of the slots' second
// bytes (a Thai text's letters): the longest prefix of ASCII and such
// characters, each written as its byte.
__attribute__((target("ssse3"))) unsigned threeByteBlock(const unsigned char* p, char* o,
                                                         const BlockTables& t, unsigned& taken) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_srli_si128(v, 1);
    const __m128i x =
        _mm_and_si128(_mm_srli_si128(v, 2), _mm_set1_epi8(0x3F));  // each character's third byte
    const __m128i first = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xE0)));
    __m128i starts = _mm_setzero_si128(), values = _mm_setzero_si128();
    for (int k = 0; k < t.slots; ++k) {
        const __m128i at = _mm_and_si128(first, _mm_cmpeq_epi8(second, _mm_set1_epi8(char(t.lead[k]))));
        const __m128i value = lookUp(t.rows[k], x);
        starts = _mm_or_si128(starts, at);
        values = _mm_or_si128(values, _mm_and_si128(at, value));
    }
    // The second bytes (A0-BF) are trail bytes themselves; a character
    // needs its third in the block (shifted in zeros are none).
    const unsigned trailBits = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    const unsigned triples = unsigned(_mm_movemask_epi8(starts)) & trailBits >> 2;
    const unsigned rest = triples << 1 | triples << 2;
    taken = unsigned(__builtin_ctz((unsigned(_mm_movemask_epi8(v)) & ~(triples | rest)) | 0x10000));
    const unsigned inPrefix = (1u << taken) - 1;
    const unsigned unmapped =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(values, _mm_setzero_si128()))) & triples;
    if (!taken || (unmapped & inPrefix)) return 0;
    const __m128i bytes = _mm_or_si128(_mm_andnot_si128(starts, v), values);
    return pack(bytes, (rest | ~inPrefix) & 0xFFFF, o);
}

// With AVX2 the blocks are 32 bytes, and two of them are looked at at once:
// each block starts where the one before ended, a chain of load, compare,
// mask and count that the loop waits on whatever else it does, so 64 bytes
// per link instead of 32 shorten the wait. A half reads 34 bytes from its
// start.

// Trail x (its 6 bits) as the four rows look it up: x - 16j for row j.
struct RowIndices {
    __m256i x[4];

    __attribute__((target("avx2,bmi,popcnt"))) explicit RowIndices(__m256i trail) {
        const __m256i sixteen = _mm256_set1_epi8(16);
        x[0] = trail;
        for (int j = 1; j < 4; ++j) x[j] = _mm256_sub_epi8(x[j - 1], sixteen);
    }
};

// The trails looked up in a slot's rows.
__attribute__((target("avx2,bmi,popcnt"))) inline __m256i lookUp(const __m256i* rows, const RowIndices& i) {
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(rows[0], i.x[0]), _mm256_shuffle_epi8(rows[1], i.x[1])),
        _mm256_xor_si256(_mm256_shuffle_epi8(rows[2], i.x[2]), _mm256_shuffle_epi8(rows[3], i.x[3])));
}

// 32 bytes and the slots' characters in them: 0xFF at the first byte of
// each two- and three-byte one, and there the target's byte (0: none).
struct Half {
    __m256i v, two, three, values;
};

template <bool ThreeByte>
__attribute__((target("avx2,bmi,popcnt"))) inline Half lookUp32(const unsigned char* p,
                                                                const BlockTables& t) {
    Half h;
    h.v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i sixBits = _mm256_set1_epi8(0x3F);
    const __m256i third =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2)), sixBits);
    const __m256i x = ThreeByte ? third : _mm256_and_si256(next, sixBits);
    const __m256i first = _mm256_cmpeq_epi8(h.v, _mm256_set1_epi8(char(0xE0)));
    __m256i marks = _mm256_setzero_si256();
    h.values = _mm256_setzero_si256();
    const RowIndices indices(x);
    for (int k = 0; k < t.slots; ++k) {
        const __m256i slot = _mm256_set1_epi8(char(t.lead[k]));
        const __m256i at =
            ThreeByte ? _mm256_and_si256(first, _mm256_cmpeq_epi8(next, slot)) : _mm256_cmpeq_epi8(h.v, slot);
        marks = _mm256_or_si256(marks, at);
        h.values = _mm256_or_si256(h.values, _mm256_and_si256(at, lookUp(t.rows32[k], indices)));
    }
    h.two = ThreeByte ? _mm256_setzero_si256() : marks;
    h.three = ThreeByte ? marks : _mm256_setzero_si256();
    if (ThreeByte || !t.punctuation) return h;
    // A half without an E2 pays one test and a branch the predictor gets
    // right: of the Polish, Lithuanian and Vietnamese messages 7-12% of the
    // halves have one, of Russian, Turkish or Arabic 1%.
    const __m256i e2 = _mm256_cmpeq_epi8(h.v, _mm256_set1_epi8(char(0xE2)));
    if (_mm256_testz_si256(e2, e2)) return h;
    h.three = _mm256_and_si256(e2, _mm256_cmpeq_epi8(next, _mm256_set1_epi8(char(0x80))));
    h.values = _mm256_or_si256(
        h.values, _mm256_and_si256(h.three, lookUp(t.rows32[BlockTables::kPunctuation], RowIndices(third))));
    return h;
}

// The bits of a block's bytes (up to 64): the non-ASCII ones, the trail
// bytes (80-BF), the first bytes of the slots' characters and those the
// target has no byte for.
struct BlockBits {
    uint64_t nonAscii = 0, trails = 0, two = 0, three = 0, unmapped = 0;

    __attribute__((target("avx2,bmi,popcnt"))) void add(const Half& h, unsigned at) {
        nonAscii |= bits(h.v, at);
        trails |= bits(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), h.v), at);
        two |= bits(h.two, at);
        three |= bits(h.three, at);
        unmapped |= bits(_mm256_cmpeq_epi8(h.values, _mm256_setzero_si256()), at);
    }

    __attribute__((target("avx2,bmi,popcnt"))) static uint64_t bits(__m256i marks, unsigned at) {
        return uint64_t(unsigned(_mm256_movemask_epi8(marks))) << at;
    }
};

// The longest prefix of a block of `Bits` bytes that is ASCII and whole
// characters of the slots: its length in `taken`, and the bytes to drop
// (the characters' other bytes, everything after the prefix); false when
// the prefix is empty or has a character the target has no byte for.
template <unsigned Bits>
__attribute__((target("bmi"))) inline bool prefixOf(const BlockBits& b, unsigned& taken, uint64_t& dropped) {
    // A character needs all its bytes in the block: the trail bits stop at
    // its end, and shifted in zeros are none.
    const uint64_t two = b.two & b.trails >> 1, three = b.three & b.trails >> 2;
    const uint64_t rest = two << 1 | three << 1 | three << 2;
    const uint64_t stops = b.nonAscii & ~(two | three | rest);
    // tzcnt gives 64 for no stop; a branch there would be a coin toss in
    // Thai text, whose windows end amid a character two times in three.
    taken = std::min(unsigned(_tzcnt_u64(stops)), Bits);
    const uint64_t inPrefix = (stops ^ (stops - 1)) & ~stops;  // all ones without a stop
    dropped = rest | ~inPrefix;
    return taken && !(b.unmapped & (two | three) & inPrefix);
}

// ASCII as it is, each character's first byte replaced by the target's.
__attribute__((target("avx2,bmi,popcnt"))) inline __m256i targetBytes(const Half& h) {
    return _mm256_or_si256(_mm256_andnot_si256(_mm256_or_si256(h.two, h.three), h.v), h.values);
}

// pack() with the counts from popcnt instead of the table: fewer loads in
// a loop that is short of them (1251 and 1256 about 5% faster).
__attribute__((target("avx2,bmi,popcnt"))) inline unsigned pack16(__m128i bytes, unsigned dropped, char* o) {
    packKept(bytes, dropped, 8 - unsigned(__builtin_popcount(dropped & 0xFF)), o);
    return 16 - unsigned(__builtin_popcount(dropped & 0xFFFF));
}

__attribute__((target("avx2,bmi,popcnt"))) inline unsigned pack32(__m256i bytes, uint32_t dropped, char* o) {
    const unsigned first = pack16(_mm256_castsi256_si128(bytes), dropped & 0xFFFF, o);
    return first + pack16(_mm256_extracti128_si256(bytes, 1), dropped >> 16, o + first);
}

// The 16-byte blocks over 32 bytes: the target's bytes written to o, their
// number returned, the prefix's length in `taken`. 34 bytes must be
// readable.
template <bool ThreeByte>
__attribute__((target("avx2,bmi,popcnt"))) unsigned block32(const unsigned char* p, char* o,
                                                            const BlockTables& t, unsigned& taken) {
    const Half h = lookUp32<ThreeByte>(p, t);
    BlockBits bits;
    bits.add(h, 0);
    uint64_t dropped;
    if (!prefixOf<32>(bits, taken, dropped)) return 0;
    return pack32(targetBytes(h), uint32_t(dropped), o);
}

// The same over 64 bytes; 66 must be readable.
template <bool ThreeByte>
__attribute__((target("avx2,bmi,popcnt"), always_inline)) inline unsigned block64(const unsigned char* p,
                                                                                  char* o,
                                                                                  const BlockTables& t,
                                                                                  unsigned& taken) {
    const Half h0 = lookUp32<ThreeByte>(p, t), h1 = lookUp32<ThreeByte>(p + 32, t);
    BlockBits bits;
    bits.add(h0, 0);
    bits.add(h1, 32);
    uint64_t dropped;
    if (!prefixOf<64>(bits, taken, dropped)) return 0;
    const unsigned first = pack32(targetBytes(h0), uint32_t(dropped), o);
    return first + pack32(targetBytes(h1), uint32_t(dropped >> 32), o + first);
}

// With AVX-512 (VBMI2), for texts of 34-127 bytes and the ends of longer
// ones, a block is 64 bytes or the rest of the text, read by masked loads: a slot's lookup is one vpermb
// of its 64 bytes, the packing one compress and one masked store, so that
// such a text takes a block or two and no character loop after them. 0 as block32() returns
// it; the text's end is a stop.
#define I18N_FUSED_AVX512 "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"

template <bool ThreeByte>
__attribute__((target(I18N_FUSED_AVX512))) inline unsigned block512(const unsigned char* p,
                                                                    const unsigned char* e, char* o,
                                                                    const BlockTables& t, unsigned& taken) {
    // Up to 66 bytes from p: a character's bytes after the 64th lane's lead.
    const unsigned n = unsigned(std::min<ptrdiff_t>(e - p, 66));
    const __m512i v = _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, n), p);
    const __m512i next = _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, n - 1), p + 1);
    const __m512i third = _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, n > 2 ? n - 2 : 0), p + 2);
    // vpermb reads an index's low 6 bits: a trail's own.
    const __m512i x = ThreeByte ? third : next;
    const __mmask64 first = ThreeByte ? _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(0xE0))) : ~0ull;
    __mmask64 marks = 0;
    __m512i values = _mm512_setzero_si512();
    for (int k = 0; k < t.slots; ++k) {
        const __m512i slot = _mm512_set1_epi8(char(t.lead[k]));
        const __mmask64 at = _mm512_mask_cmpeq_epi8_mask(first, ThreeByte ? next : v, slot);
        marks |= at;
        values = _mm512_mask_permutexvar_epi8(values, at, x,
                                              _mm512_load_si512(reinterpret_cast<const void*>(t.bytes64[k])));
    }
    BlockBits b;
    b.two = ThreeByte ? 0 : marks;
    b.three = ThreeByte ? marks : 0;
    if (!ThreeByte && t.punctuation) {
        const __mmask64 at = _mm512_mask_cmpeq_epi8_mask(
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(0xE2))), next, _mm512_set1_epi8(char(0x80)));
        b.three = at;
        values = _mm512_mask_permutexvar_epi8(
            values, at, third,
            _mm512_load_si512(reinterpret_cast<const void*>(t.bytes64[BlockTables::kPunctuation])));
    }
    // The zeros after the end are no text: a stop there.
    b.nonAscii = _mm512_movepi8_mask(v) | (n < 64 ? 1ull << n : 0);
    b.trails = _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64));
    b.unmapped = _mm512_testn_epi8_mask(values, values);
    uint64_t dropped;
    if (!prefixOf<64>(b, taken, dropped)) return 0;
    const __m512i bytes = _mm512_mask_blend_epi8(b.two | b.three, v, values);
    // Compressed in a register and stored: a compress to memory is slow on
    // some CPUs.
    const unsigned written = 64 - unsigned(_mm_popcnt_u64(dropped));
    _mm512_mask_storeu_epi8(o, _bzhi_u64(~0ull, written), _mm512_maskz_compress_epi8(~dropped, bytes));
    return written;
}

// A short text (up to 32 bytes) in one 32-byte block, when it is ASCII and
// characters of the slots (and the punctuation) alone: 32 bytes stored at o, of which the
// returned number are the text's; 0 for a text of anything else, which the
// character loop takes. Unlike block512() it finds no prefix: what it
// writes, and how much, waits only on the loads, the lookups and the trail
// bytes' count, while the test of the text goes to a branch. The calls of
// a program converting many short strings then overlap instead of each
// waiting on its masks (20 bytes: 9.2 ns in block512(), 4.5-5.2 here).
#define I18N_FUSED_AVX512VL I18N_FUSED_AVX512 ",avx512vl"

template <bool ThreeByte>
__attribute__((target(I18N_FUSED_AVX512VL))) inline unsigned wholeBlock(const unsigned char* p, unsigned n,
                                                                        char* o, const BlockTables& t) {
    const __mmask32 in = _bzhi_u32(~0u, n);
    const __m256i v = _mm256_maskz_loadu_epi8(in, p);
    const __m256i next = _mm256_maskz_loadu_epi8(in >> 1, p + 1);
    const __m256i third = ThreeByte ? _mm256_maskz_loadu_epi8(in >> 2, p + 2) : next;
    // ASCII alone (English messages, identifiers, numbers) is the text
    // itself, waiting on no lookup.
    const __mmask32 nonAscii = _mm256_movepi8_mask(v);
    if (!nonAscii) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
        return n;
    }
    const __mmask32 first = ThreeByte ? _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(char(0xE0))) : ~0u;
    __mmask32 marks = 0;
    __m256i values = v;
    for (int k = 0; k < t.slots; ++k) {
        const __mmask32 at =
            _mm256_mask_cmpeq_epi8_mask(first, ThreeByte ? next : v, _mm256_set1_epi8(char(t.lead[k])));
        const __m256i* const bytes = reinterpret_cast<const __m256i*>(t.bytes64[k]);
        marks |= at;
        // vpermi2b reads an index's low 6 bits: a trail's own.
        values = _mm256_mask_mov_epi8(
            values, at,
            _mm256_permutex2var_epi8(_mm256_load_si256(bytes), third, _mm256_load_si256(bytes + 1)));
    }
    // Trail bytes as signed: 80-BF below -64. Past the end the loads gave
    // zeros, no trails: a character cut there is no whole one.
    const __mmask32 trails = _mm256_cmplt_epi8_mask(v, _mm256_set1_epi8(-64));
    __mmask32 two = ThreeByte ? 0 : marks & trails >> 1, three = ThreeByte ? marks : 0;
    // The punctuation E2 80 xx, only where there is an E2: a dash or a
    // quote would otherwise send the text to the character loop.
    const __mmask32 e2 = _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(char(0xE2)));
    if (!ThreeByte && t.punctuation && e2) {
        const __m256i* const bytes = reinterpret_cast<const __m256i*>(t.bytes64[BlockTables::kPunctuation]);
        three = _mm256_mask_cmpeq_epi8_mask(e2, next, _mm256_set1_epi8(char(0x80)));
        values = _mm256_mask_mov_epi8(
            values, three,
            _mm256_permutex2var_epi8(_mm256_load_si256(bytes), _mm256_maskz_loadu_epi8(in >> 2, p + 2),
                                     _mm256_load_si256(bytes + 1)));
    }
    three &= trails >> 1 & trails >> 2;
    const __mmask32 whole = two | three;
    const __mmask32 taken = whole | whole << 1 | three << 2;
    const __mmask32 unmapped = _mm256_testn_epi8_mask(values, values) & whole;
    if ((nonAscii & ~taken) | unmapped) return 0;
    // The text whole: the trail bytes are those to drop.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_maskz_compress_epi8(~trails, values));
    return n - unsigned(__builtin_popcount(trails));
}

// Long text with AVX-512 goes in blocks at a fixed stride of 64 bytes, so
// that no block's loads wait on the block before (where a block ends
// would take a load, compares and a count). A block takes the characters
// that start in it, their trails read up to two bytes past it; the next
// block drops those bytes, the carry. 66 bytes must be readable.
struct LongBlock {
    __m512i bytes;     // ASCII as it is, each character's first byte the target's
    uint64_t dropped;  // the characters' other bytes, and the carry
    uint64_t carry;    // the next block's bytes that end this one's last character
    uint64_t stops;    // bytes that are no such character, characters without a byte
};

template <bool ThreeByte>
__attribute__((target(I18N_FUSED_AVX512))) inline LongBlock longBlock(const unsigned char* p, uint64_t carry,
                                                                      const BlockTables& t) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i next = _mm512_loadu_si512(p + 1), third = _mm512_loadu_si512(p + 2);
    const __m512i lowestLead = _mm512_set1_epi8(-64);  // trail bytes, as signed, are below
    const uint64_t trailAfter = _mm512_cmplt_epi8_mask(next, lowestLead);
    const uint64_t trailThird = _mm512_cmplt_epi8_mask(third, lowestLead);
    const __mmask64 first = ThreeByte ? _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(0xE0))) : ~0ull;
    __mmask64 marks = 0;
    __m512i values = _mm512_setzero_si512();
    for (int k = 0; k < t.slots; ++k) {
        const __mmask64 at =
            _mm512_mask_cmpeq_epi8_mask(first, ThreeByte ? next : v, _mm512_set1_epi8(char(t.lead[k])));
        marks |= at;
        values = _mm512_mask_permutexvar_epi8(values, at, ThreeByte ? third : next,
                                              _mm512_load_si512(reinterpret_cast<const void*>(t.bytes64[k])));
    }
    // The second bytes the slots and E2 80 match are trails themselves.
    uint64_t two = ThreeByte ? 0 : marks & trailAfter, three = ThreeByte ? marks & trailThird : 0;
    if (!ThreeByte && t.punctuation) {
        const __mmask64 at = _mm512_mask_cmpeq_epi8_mask(
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(0xE2))), next, _mm512_set1_epi8(char(0x80)));
        three = at & trailThird;
        values = _mm512_mask_permutexvar_epi8(
            values, at, third,
            _mm512_load_si512(reinterpret_cast<const void*>(t.bytes64[BlockTables::kPunctuation])));
    }
    const uint64_t starts = two | three;
    LongBlock b;
    b.dropped = two << 1 | three << 1 | three << 2 | carry;
    b.carry = starts >> 63 | three >> 62;
    b.stops =
        (_mm512_movepi8_mask(v) & ~(starts | b.dropped)) | (_mm512_testn_epi8_mask(values, values) & starts);
    b.bytes = _mm512_mask_blend_epi8(starts, v, values);
    return b;
}
#endif

// The two bytes at p as one index, in the machine's order: where
// SingleBytes looks a pair up.
inline uint16_t pairAt(const unsigned char* p) {
    uint16_t pair;
    std::memcpy(&pair, p, 2);
    return pair;
}

// The single bytes the target writes for whole two- and three-byte
// characters, looked up by their bytes: one load instead of a decoding and
// a lookup for the letters of single-byte code pages.
struct SingleBytes {
    // By pairAt() of a two-byte character: its byte, 0 for none (any pair
    // that is not such a character).
    unsigned char ofPair[0x10000];
    // By pairAt() of the last two bytes of a three-byte character led by
    // `lead`: its byte, 0 for none. The lead is the one of most such
    // characters (E0 of Thai letters, E2 of punctuation), 0 when no lead
    // has many.
    unsigned char after[0x10000];
    unsigned char lead = 0;

    // Built once per compact table and shared: the charset data is never
    // unloaded.
    static const SingleBytes& For(const uint16_t* compact) {
        return *qzfused::BuiltOnce(
            compact, [compact] { return std::unique_ptr<SingleBytes>(new SingleBytes(compact)); });
    }

  private:
    explicit SingleBytes(const uint16_t* compact) : ofPair(), after() {
        for (unsigned lead = 0xC2; lead <= 0xDF; ++lead)
            for (unsigned trail = 0x80; trail <= 0xBF; ++trail)
                put(ofPair, lead, trail, compact[(lead & 0x1F) << 6 | (trail & 0x3F)]);
        int most = 15;  // fewer do not pay for the test
        for (unsigned first = 0xE0; first <= 0xEF; ++first) {
            int count = 0;
            for (unsigned unit = (first & 0x0F) << 12; unit < ((first & 0x0F) + 1u) << 12; ++unit)
                count += unit >= 0x800 && (unit & 0xF800) != 0xD800 && compact[unit] - 1u < 0xFF;
            if (count > most) {
                most = count;
                lead = static_cast<unsigned char>(first);
            }
        }
        for (unsigned unit = (lead & 0x0F) << 12; lead && unit < ((lead & 0x0F) + 1u) << 12; ++unit)
            if (unit >= 0x800 && (unit & 0xF800) != 0xD800)
                put(after, 0x80 | (unit >> 6 & 0x3F), 0x80 | (unit & 0x3F), compact[unit]);
    }

    static void put(unsigned char* table, unsigned first, unsigned second, uint16_t entry) {
        const unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
        if (entry <= 0xFF) table[pairAt(pair)] = static_cast<unsigned char>(entry);
    }
};

class Utf8ToTable final : public qzfused::Utf8ToTableKernel {
  public:
    Utf8ToTable(const QZUTF8InputCtx& decoder, const QZQZCharsetOutputCtx& encoder, const uint16_t* compact)
        : Utf8ToTableKernel(decoder, encoder, compact), singles(SingleBytes::For(compact)) {
#ifdef I18N_FUSED_SSSE3
        if (qzfused::SimdLevel() >= qzfused::Simd::Ssse3) {
            latin1Blocks = encodesLatin1(compact);
            // Every CPU with AVX2 has BMI1 and POPCNT so far; asked all the same.
            avx2 = qzfused::SimdLevel() >= qzfused::Simd::Avx2 && __builtin_cpu_supports("bmi") &&
                   __builtin_cpu_supports("popcnt");
            avx512 = qzfused::SimdLevel() >= qzfused::Simd::Avx512 && avx2 && __builtin_cpu_supports("bmi2");
            // windows-1252's long text takes the AVX-512 blocks too; its
            // short texts keep the character loop.
            if (!latin1Blocks || avx512) leads = BlockTables::For(compact);
            if (avx512 && leads && !latin1Blocks)
                wholeBlocks = leads->threeByte ? Whole::ThreeByte : Whole::TwoByte;
        }
#endif
    }

    // Inlined in characters() too.
    __attribute__((always_inline)) const char* Run(ByteBuffer& out, const char* begin,
                                                   const char* end) override {
#ifdef I18N_FUSED_SSSE3
        if (wholeBlocks == Whole::TwoByte && end - begin >= kWholeText && end - begin <= 32)
            return runWhole<false>(out, begin, end);
        if (wholeBlocks == Whole::ThreeByte && end - begin >= kWholeThreeByteText && end - begin <= 32)
            return runWhole<true>(out, begin, end);
#endif
        if (end - begin < kShortText || !hasBlocks()) return runShort(out, begin, end);
#ifdef I18N_FUSED_SSSE3
        // windows-1252 has slots for its long text on AVX-512 CPUs only; its
        // shorter texts keep the Latin-1 blocks.
        if (leads && (!latin1Blocks || end - begin >= kAvx512Text)) {
            if (avx512)
                return leads->threeByte ? runAvx512<true>(out, begin, end)
                                        : runAvx512<false>(out, begin, end);
            if (avx2)
                return leads->threeByte ? runAvx2<true>(out, begin, end) : runAvx2<false>(out, begin, end);
        }
#endif
        return runAll(out, begin, end);
    }

    QZPCharTransformer* MakeTransformer(QZTransformCtxImpl* ctx) override {
        return new QZKernelTransformer<Utf8ToTable>(ctx, *this);
    }

    // A whole text for the transformer: one for wholeBlock() goes to a call
    // of its own, the rest to characters().
    __attribute__((always_inline)) const char* RunWhole(QZTransformCtxImpl& ctx, const char* begin,
                                                        const char* end) {
#ifdef I18N_FUSED_SSSE3
        if (wholeBlocks == Whole::TwoByte && end - begin >= kWholeText && end - begin <= 32)
            return wholeText<false>(ctx, begin, end);
        if (wholeBlocks == Whole::ThreeByte && end - begin >= kWholeThreeByteText && end - begin <= 32)
            return wholeText<true>(ctx, begin, end);
#endif
        return characters(ctx, begin, end);
    }

  private:
    // A two-byte character may take three bytes; the slack covers the
    // scratch bytes of the 16-byte copies.
    static size_t roomFor(const char* begin, const char* end) { return size_t(end - begin) * 2 + 16; }

    // Texts shorter than this take none of the blocks below (an AVX2 block
    // reads 34 bytes): the character loop alone beats their set-up, that of
    // block512() too (a text of 8 or 20 bytes in one took 8.6 ns against
    // 4-8). wholeBlock() is made for them.
    static constexpr ptrdiff_t kShortText = 34;
    // Texts shorter than this take only the AVX-512 blocks that read to the
    // text's end, longer ones the blocks at a fixed stride first: the
    // former each wait on the one before for their masks and loads, and on
    // long text ran 14-43% slower than the AVX2 blocks (3070-3900 MB/s
    // against 3830-5860; the fixed stride 10900-17700).
    static constexpr ptrdiff_t kAvx512Text = 128;
    // Texts from this long to 32 bytes try wholeBlock() first. Below it the
    // character loop is faster (8 bytes: 0.26-0.27 of ICU's time against
    // 0.27-0.32), but for Thai, whose letters it looks up three bytes at a
    // time (0.31-0.35 against 0.29).
    static constexpr ptrdiff_t kWholeText = 16, kWholeThreeByteText = 8;

    // A text too short for a block, or any text of a target without blocks
    // (a double-byte code page): the characters most text has, with no call
    // and so no registers saved. The first other character goes on in
    // finish(); a buffer to grow hands the whole text to runAll().
    __attribute__((always_inline)) const char* runShort(ByteBuffer& out, const char* begin,
                                                        const char* end) const {
        if (roomFor(begin, end) >= size_t(out.capacity - out.length)) return runAll(out, begin, end);
        char* const start = out.data + out.length;
        char* o = start;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        if (!common(p, e, o))
            return finish(out, start, reinterpret_cast<const unsigned char*>(begin), p, o, e);
        out.commit(uint32_t(o - start));
        return end;
    }

    bool hasBlocks() const {
#ifdef I18N_FUSED_SSSE3
        return latin1Blocks || leads;
#else
        return false;
#endif
    }

    // What runShort() leaves from p on, its bytes so far from start to o:
    // the full character loop, in the room runShort() found.
    __attribute__((noinline)) const char* finish(ByteBuffer& out, char* start, const unsigned char* text,
                                                 const unsigned char* p, char* o,
                                                 const unsigned char* e) const {
        o = run(text, p, e, o);
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

    // The characters most text has, from `from` on to e, written to `to`:
    // false at the first other one, where both are left.
    __attribute__((always_inline)) bool common(const unsigned char*& from, const unsigned char* e,
                                               char*& to) const {
        const SingleBytes& t = singles;  // kept in a register: the byte stores could alias the member
        const unsigned char* const text = from;
        const unsigned char* p = from;
        char* o = to;
        bool whole = true;
        while (p != e) {
            const unsigned b = *p;
            if (b < 0x80) {
                p = qzfused::AsciiRun(text, p, e, o);
                continue;
            }
            const unsigned char* const after = b < 0xE0      ? pairRun(p, e, o, t.ofPair)
                                               : b == t.lead ? tripleRun(p, e, o, t)
                                                             : qzfused::PairsOfDoubles(p, e, o, compact);
            if (after) {
                p = after;
                continue;
            }
            const unsigned entry = b < 0xE0 ? 0 : qzfused::ThreeByteEntry(p, e, compact);
            if (entry - 1 < 0xFF) {
                *o++ = char(entry);
            } else if (entry > 0xFF) {
                o[0] = char(entry >> 8);
                o[1] = char(entry);
                o += 2;
            } else {
                whole = false;
                break;
            }
            p += 3;
        }
        from = p;
        to = o;
        return whole;
    }

    const char* runAll(ByteBuffer& out, const char* begin, const char* end) const {
        char* const start = out.tail(roomFor(begin, end));
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
#ifdef I18N_FUSED_SSSE3
        // The blocks stop short of the end, which the character loop takes.
        // runAvx2() has the AVX2 blocks; here only texts too short for them.
        char* o = latin1Blocks       ? runLatin1(p, e, start)
                  : !leads || avx2   ? start
                  : leads->threeByte ? runBlocks<threeByteBlock>(p, e, start)
                                     : runBlocks<twoByteBlock>(p, e, start);
        if (p != e) o = run(reinterpret_cast<const unsigned char*>(begin), p, e, o);
#else
        char* const o = run(reinterpret_cast<const unsigned char*>(begin), p, e, start);
#endif
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

    // The loops advance `from` to the end of what they take and return the
    // end of their bytes; they work on locals, which stay in registers.
    //
    // The character loop: short texts, the ends the blocks leave, and the
    // targets without blocks. The characters most text has (ASCII, and
    // whole two- and three-byte ones with a code in the table) are taken
    // here, with the fewest tests and stores; step() takes the rest.
    __attribute__((always_inline)) char* run(const unsigned char* text, const unsigned char*& from,
                                             const unsigned char* e, char* o) const {
        const uint16_t* const table = compact;  // kept in a register: the byte stores could alias the member
        const SingleBytes& t = singles;
        const unsigned char* const single = t.ofPair;
        const unsigned char* p = from;
        while (p != e) {
            const unsigned b = *p;
            const ptrdiff_t left = e - p;
            unsigned entry = 0, length = 0;
            if (b < 0x80) {
                // Runs that may be long go to Copy(), 64 bytes at a time.
                if (left < 64) {
                    p = qzfused::AsciiRun(text, p, e, o);
                    continue;
                }
            } else if (b < 0xE0) {
                if (const unsigned char* const after = pairRun(p, e, o, single)) {
                    p = after;
                    continue;
                }
                if (b >= 0xC2 && left >= 2 && (p[1] & 0xC0) == 0x80) {
                    entry = table[(b & 0x1F) << 6 | (p[1] & 0x3F)];
                    length = 2;
                }
            } else if (const unsigned char* const after = b == t.lead ? tripleRun(p, e, o, t) : nullptr) {
                p = after;
                continue;
            } else {
                entry = qzfused::ThreeByteEntry(p, e, table);
                length = 3;
            }
            if (__builtin_expect(entry - 1 < 0xFF, 1)) {
                *o++ = char(entry);
                p += length;
            } else if (entry > 0xFF) {
                o[0] = char(entry >> 8);
                o[1] = char(entry);
                o += 2;
                p += length;
            } else {
                const Position next = stepAside(p, e, o);
                if (!next.p) break;
                p = next.p;
                o = next.o;
            }
        }
        from = p;
        return o;
    }

    // The run of two-byte characters with a single byte each at p, written
    // to o: where it ends, null when there is none. A letter alone amid
    // ASCII, as in Latin text, is taken by itself; a longer run four at a
    // time while eight bytes are there, the bytes of the four stored whether
    // or not they all have one.
    __attribute__((always_inline)) static const unsigned char* pairRun(const unsigned char* p,
                                                                       const unsigned char* e, char*& o,
                                                                       const unsigned char* single) {
        if (e - p < 2 || !single[pairAt(p)]) return nullptr;
        if (e - p == 2 || p[2] < 0x80) {
            *o++ = char(single[pairAt(p)]);
            return p + 2;
        }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        while (e - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            const uint32_t bytes = single[uint16_t(w)] | uint32_t(single[uint16_t(w >> 16)]) << 8 |
                                   uint32_t(single[uint16_t(w >> 32)]) << 16 |
                                   uint32_t(single[w >> 48]) << 24;
            std::memcpy(o, &bytes, 4);
            // The lowest zero byte, a pair without one, ends the run. It
            // is found by branches, not counted: where the next character
            // is read then waits on no load of this one's.
            if (const uint32_t zeros = (bytes - 0x01010101u) & ~bytes & 0x80808080u) {
                const unsigned taken = zeros & 0x80 ? 0 : zeros & 0x8000 ? 1 : zeros & 0x800000 ? 2 : 3;
                o += taken;
                p += 2 * taken;
                if (!loneByte(p, o)) return p;
                continue;
            }
            o += 4;
            p += 8;
        }
#endif
        while (e - p >= 2) {
            const unsigned char byte = single[pairAt(p)];
            if (byte) {
                *o++ = char(byte);
                p += 2;
            } else if (!loneByte(p, o)) {
                break;
            }
        }
        return p;
    }

    // An ASCII byte between two words of the run, its second byte not
    // ASCII (p + 1 readable): taken, p and o moved on. The run goes on
    // after it, without a return to the loop for one byte.
    __attribute__((always_inline)) static bool loneByte(const unsigned char*& p, char*& o) {
        if (p[0] >= 0x80 || p[1] < 0x80) return false;
        *o++ = char(*p++);
        return true;
    }

    // The same for three-byte characters led by t.lead.
    __attribute__((always_inline)) static const unsigned char* tripleRun(const unsigned char* p,
                                                                         const unsigned char* e, char*& o,
                                                                         const SingleBytes& t) {
        const unsigned char* const from = p;
        while (e - p >= 3 && p[0] == t.lead) {
            const unsigned char byte = t.after[pairAt(p + 1)];
            if (!byte) break;
            *o++ = char(byte);
            p += 3;
        }
        return p != from ? p : nullptr;
    }

    // step() out of the loop above, which then keeps its registers: the
    // positions after it, p null before what the stages must take.
    struct Position {
        const unsigned char* p;
        char* o;
    };
    __attribute__((noinline)) Position stepAside(const unsigned char* p, const unsigned char* e,
                                                 char* o) const {
        return step(p, e, o, compact) ? Position{p, o} : Position{nullptr, o};
    }

#ifdef I18N_FUSED_SSSE3
    // Compiled for SSSE3 as a whole, the block function inlined in it.
    __attribute__((target("ssse3"))) char* runLatin1(const unsigned char*& from, const unsigned char* e,
                                                     char* o) const {
        const uint16_t* const table = compact;
        const unsigned char* p = from;
        while (e - p >= 16) {
            if (e - p >= 64 && qzascii::AsciiOnly64(p)) {
                // A long ASCII run, copied at the speed of a plain copy.
                const size_t run = qzascii::Copy(reinterpret_cast<const char*>(p), size_t(e - p), o);
                p += run;
                o += run;
                continue;
            }
            unsigned written;
            const unsigned taken = latin1Block(p, o, written);
            p += taken;
            o += written;
            if (taken == 16) continue;
            if (!step(p, e, o, table)) break;
        }
        from = p;
        return o;
    }

    // The same for the blocks of two- or three-byte characters of other
    // scripts, 16 or, with AVX2, 32 bytes at a time.
    template <unsigned (*Block)(const unsigned char*, char*, const BlockTables&, unsigned&)>
    __attribute__((target("ssse3"))) char* runBlocks(const unsigned char*& from, const unsigned char* e,
                                                     char* o) const {
        const uint16_t* const table = compact;
        const BlockTables& t = *leads;
        const unsigned char* p = from;
        bool more = true;
        unsigned taken = 0;
        while (more && e - p >= 16) {
            if (const unsigned written = Block(p, o, t, taken)) {
                p += taken;
                o += written;
            } else {
                more = step(p, e, o, table);
            }
        }
        from = p;
        return o;
    }

    // runAll() for the AVX2 blocks in one function: a text of a hundred
    // bytes or so spends on calls and their saved registers what it would
    // on a block.
    template <bool ThreeByte>
    __attribute__((target("avx2,bmi,popcnt"), noinline)) const char* runAvx2(ByteBuffer& out,
                                                                             const char* begin,
                                                                             const char* end) const {
        char* const start = out.tail(roomFor(begin, end));
        const unsigned char* const text = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* p = text;
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        char* o = runBlocks64<ThreeByte>(p, e, start);
        if (p != e) o = run(text, p, e, o);
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

    // With AVX2: 64 bytes at a time, 32 near the end.
    template <bool ThreeByte>
    __attribute__((target("avx2,bmi,popcnt"), always_inline)) char* runBlocks64(const unsigned char*& from,
                                                                                const unsigned char* e,
                                                                                char* o) const {
        const uint16_t* const table = compact;
        const BlockTables& t = *leads;
        const unsigned char* p = from;
        bool more = true;
        unsigned taken = 0;
        while (more && e - p >= 34) {
            const unsigned written =
                e - p >= 66 ? block64<ThreeByte>(p, o, t, taken) : block32<ThreeByte>(p, o, t, taken);
            if (written) {
                p += taken;
                o += written;
            } else {
                more = step(p, e, o, table);
            }
        }
        from = p;
        return o;
    }

    // The AVX-512 blocks to the end of the text, step() between them; for
    // long text those at a fixed stride first.
    template <bool ThreeByte>
    __attribute__((target(I18N_FUSED_AVX512), noinline)) const char* runAvx512(ByteBuffer& out,
                                                                               const char* begin,
                                                                               const char* end) const {
        char* const start = out.tail(roomFor(begin, end));
        const uint16_t* const table = compact;
        const BlockTables& t = *leads;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        char* o = start;
        if (e - p >= kAvx512Text && !longBlocks<ThreeByte>(p, e, o)) {
            out.commit(uint32_t(o - start));
            return reinterpret_cast<const char*>(p);
        }
        unsigned taken = 0;
        while (p != e) {
            if (const unsigned written = block512<ThreeByte>(p, e, o, t, taken)) {
                p += taken;
                o += written;
            } else if (!step(p, e, o, table)) {
                break;
            }
        }
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

    // A short text in wholeBlock(), or else as runShort() takes it.
    template <bool ThreeByte>
    __attribute__((target(I18N_FUSED_AVX512VL), noinline)) const char* runWhole(ByteBuffer& out,
                                                                                const char* begin,
                                                                                const char* end) const {
        if (roomFor(begin, end) < size_t(out.capacity - out.length)) {
            const unsigned n = unsigned(end - begin);
            if (const unsigned written = wholeBlock<ThreeByte>(reinterpret_cast<const unsigned char*>(begin),
                                                               n, out.data + out.length, *leads)) {
                out.commit(written);
                return end;
            }
        }
        return runShortAside(out, begin, end);
    }

    // Everything but wholeBlock()'s texts, a call of its own: the character
    // loop's registers are saved here.
    __attribute__((noinline)) const char* characters(QZTransformCtxImpl& ctx, const char* begin,
                                                     const char* end) {
        return qzfused::RunWhole(*this, ctx, begin, end);
    }

    // runWhole() for the transformer, into the emptied result, terminated.
    template <bool ThreeByte>
    __attribute__((target(I18N_FUSED_AVX512VL), noinline)) const char* wholeText(QZTransformCtxImpl& ctx,
                                                                                 const char* begin,
                                                                                 const char* end) {
        ByteBuffer& out = ctx.result;
        if (roomFor(begin, end) < size_t(out.capacity)) {
            if (const unsigned written = wholeBlock<ThreeByte>(reinterpret_cast<const unsigned char*>(begin),
                                                               unsigned(end - begin), out.data, *leads)) {
                out.length = written;
                out.data[written] = 0;
                return out.data;
            }
        }
        return characters(ctx, begin, end);
    }

    // runShort() out of runWhole(), which then saves no registers for it.
    __attribute__((noinline)) const char* runShortAside(ByteBuffer& out, const char* begin,
                                                        const char* end) const {
        return runShort(out, begin, end);
    }

    // The blocks at a fixed stride while 66 bytes are left, step() at a
    // stop; false where the stages must take over.
    template <bool ThreeByte>
    __attribute__((target(I18N_FUSED_AVX512), always_inline)) bool longBlocks(const unsigned char*& from,
                                                                              const unsigned char* e,
                                                                              char*& to) const {
        const uint16_t* const table = compact;
        const BlockTables& t = *leads;
        const unsigned char* p = from;
        char* o = to;
        uint64_t carry = 0;
        bool more = true;
        asciiRun(p, e, o);
        while (e - p >= 66) {
            const LongBlock b = longBlock<ThreeByte>(p, carry, t);
            if (__builtin_expect(b.stops != 0, 0)) {
                // The characters before the stop, which end before it.
                const unsigned taken = unsigned(_tzcnt_u64(b.stops));
                const uint64_t dropped = b.dropped | ~_bzhi_u64(~0ull, taken);
                _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(~dropped, b.bytes));
                o += 64 - unsigned(_mm_popcnt_u64(dropped));
                p += taken;
                carry = 0;
                if (!(more = step(p, e, o, table))) break;
                asciiRun(p, e, o);
                continue;
            }
            // The 64 bytes stored whole: the output is never ahead of the input.
            _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(~b.dropped, b.bytes));
            o += 64 - unsigned(_mm_popcnt_u64(b.dropped));
            p += 64;
            carry = b.carry;
        }
        from = p + _mm_popcnt_u64(carry);
        to = o;
        return more;
    }

    // A run of 64 ASCII bytes or more at p, copied at the speed of a plain
    // copy. Looked for where the blocks start and after a stop only: a test
    // at every block would be a coin toss in Latin text.
    __attribute__((always_inline)) static void asciiRun(const unsigned char*& p, const unsigned char* e,
                                                        char*& o) {
        if (e - p < 64 || !qzascii::AsciiOnly64(p)) return;
        const size_t run = qzascii::Copy(reinterpret_cast<const char*>(p), size_t(e - p), o);
        p += run;
        o += run;
    }
#endif

    const SingleBytes& singles;  // of compact
#ifdef I18N_FUSED_SSSE3
    enum class Whole : unsigned char{None, TwoByte, ThreeByte};
    Whole wholeBlocks = Whole::None;  // which wholeBlock() short texts take
    bool latin1Blocks = false, avx2 = false, avx512 = false;
    std::unique_ptr<BlockTables> leads;  // null: no blocks of these
#endif
};

}  // namespace

qzfused::Simd qzfused::SimdLevel() {
#ifdef I18N_FUSED_SSSE3
    static const Simd cpu = __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw") &&
                                    __builtin_cpu_supports("avx512vl") &&
                                    __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2")
                                ? Simd::Avx512
                            : __builtin_cpu_supports("avx2")  ? Simd::Avx2
                            : __builtin_cpu_supports("ssse3") ? Simd::Ssse3
                                                              : Simd::Baseline;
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
    const uint16_t* compact = qztable::CompactEncoding(table->encodingIndex(), table->encodingEntries());
    if (auto kernel = qzfused::Utf8ToDoubleByte(*utf8, *table, compact)) return kernel;
    return std::unique_ptr<QZFusedKernel>(new Utf8ToTable(*utf8, *table, compact));
}
