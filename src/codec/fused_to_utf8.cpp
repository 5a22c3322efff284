// Table-driven code page to UTF-8 in one loop: ASCII runs copied 16 bytes at
// a time, every other character looked up and written as UTF-8 at once.
#include <cstring>
#include <memory>

#include "codec/ascii.h"
#include "codec/fused.h"
#include "codec/kernel_transformer.h"
#include "codec/table_codec.h"
#include "codec/tables.h"
#include "codec/utf8_codec.h"

#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define I18N_TO_UTF8_SIMD 1
#include <immintrin.h>
#endif

namespace {

using qzutf8::kReplacement;

// Room for the UTF-8 of [begin, end): three bytes per input byte at most,
// and the scratch bytes of the 16-byte copies and the 3-byte stores.
constexpr size_t kSlack = 16;

// A BMP character's UTF-8 as the kernels store it: its bytes from the low
// byte up, its length in the top byte, four bytes written at once.
uint32_t utf8Entry(unsigned short unit) {
    unsigned char bytes[4] = {};
    const size_t length = qzutf8::encodeTo(reinterpret_cast<char*>(bytes), unit);
    return bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(length) << 24;
}

// Writes an entry's bytes at o (four, the last ones scratch) and returns
// the position after its own.
char* putEntry(char* o, uint32_t entry) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint32_t stored = __builtin_bswap32(entry);
#else
    const uint32_t stored = entry;
#endif
    std::memcpy(o, &stored, 4);
    return o + (entry >> 24);
}

// The index of the pair at p in pairEntries: its two bytes as a
// little-endian word, one load on the machines that are.
inline unsigned pairAt(const unsigned char* p) { return p[0] | unsigned(p[1]) << 8; }

// The UTF-8 entry of every valid two-byte character of a decoding table,
// indexed by trail << 8 | lead; 0 for anything else (a single byte with
// its trail, no mapping, a surrogate). Built once per table and shared, as
// the compact encodings are: the charset data is never unloaded.
const uint32_t* pairEntries(const int* table) {
    return qzfused::BuiltOnce(table, [table] {
        std::unique_ptr<uint32_t[]> pairs(new uint32_t[0x10000]());
        for (unsigned lead = 0x80; lead < 0x100; ++lead) {
            const int32_t entry = table[lead];
            if (!qztable::isLead(entry)) continue;
            const int32_t t = qztable::trailIndexOf(entry);
            const uint32_t floor = qztable::trailFloor(table, t);
            for (unsigned trail = floor + 1; trail < 0x100; ++trail) {
                const int32_t second = table[t - int32_t(floor) + int32_t(trail)];
                if (qztable::isChar(second) && !qzutf8::isSurrogate(qztable::unitOf(second)))
                    pairs[trail << 8 | lead] = utf8Entry(qztable::unitOf(second));
            }
        }
        return pairs;
    });
}

// Whether more than three bits of `bits` are set, without the library call
// a popcount is where the CPU baseline has no instruction for it.
inline bool moreThanThree(unsigned bits) {
    bits &= bits - 1;
    bits &= bits - 1;
    bits &= bits - 1;
    return bits != 0;
}

#ifdef I18N_TO_UTF8_SIMD

// The UTF-8 bytes of the 128 high bytes as rows of 16 for pshufb: row k
// holds bytes 80+16k to 8F+16k. A byte is looked up in each row k at its
// offset from 80 less 16k, saturated, which is negative (a zero read) for
// the rows past its own and for ASCII lanes; rows are stored xor'ed with the
// row before, so that the reads of the rows up to a byte's own xor to its
// own entry.
struct HighRows {
    alignas(16) unsigned char lead[8][16];    // the first byte, xor'ed with the byte itself
    alignas(16) unsigned char middle[8][16];  // the second of three bytes, else 0
    alignas(16) unsigned char last[8][16];    // the last of two or three bytes, else 0

    void build(const uint32_t* utf8) {
        unsigned char plain[3][128];
        for (unsigned i = 0; i < 128; ++i) {
            const uint32_t entry = utf8[0x80 + i];
            const unsigned length = entry >> 24;
            plain[0][i] = static_cast<unsigned char>(entry ^ (0x80 + i));
            plain[1][i] = length == 3 ? static_cast<unsigned char>(entry >> 8) : 0;
            plain[2][i] = length > 1 ? static_cast<unsigned char>(entry >> (8 * (length - 1))) : 0;
        }
        chain(plain[0], lead);
        chain(plain[1], middle);
        chain(plain[2], last);
    }

    static void chain(const unsigned char* plain, unsigned char (*rows)[16]) {
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned n = 0; n < 16; ++n)
                rows[k][n] = plain[16 * k + n] ^ (k ? plain[16 * k - 16 + n] : 0);
    }
};

// As qzfused::PairPacking for 4 lanes of (lead, middle, last, 0), keyed by
// the mask of one-byte lanes and, 4 bits up, that of three-byte lanes.
struct TriplePacking {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char count[256];

    TriplePacking() {
        for (unsigned key = 0; key < 256; ++key) {
            unsigned kept = 0;
            for (unsigned lane = 0; lane < 4; ++lane) {
                shuffle[key][kept++] = static_cast<unsigned char>(4 * lane);
                if (key >> lane & 1) continue;
                if (key >> (lane + 4) & 1) shuffle[key][kept++] = static_cast<unsigned char>(4 * lane + 1);
                shuffle[key][kept++] = static_cast<unsigned char>(4 * lane + 2);
            }
            count[key] = static_cast<unsigned char>(kept);
            while (kept < 16) shuffle[key][kept++] = 0x80;
        }
    }
};

const TriplePacking kTriplePacking;

#define I18N_TO_UTF8_SSSE3 __attribute__((target("ssse3")))
#define I18N_TO_UTF8_AVX2 __attribute__((target("avx2")))

I18N_TO_UTF8_SSSE3 inline __m128i row(const unsigned char (*rows)[16], int k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(rows[k]));
}

// The bytes of the 16 lanes of x (each byte less 80) in one of the tables.
I18N_TO_UTF8_SSSE3 inline __m128i lookUp(const unsigned char (*rows)[16], __m128i x) {
    __m128i r = _mm_shuffle_epi8(row(rows, 0), x);
    for (int k = 1; k < 8; ++k)
        r = _mm_xor_si128(r, _mm_shuffle_epi8(row(rows, k), _mm_subs_epi8(x, _mm_set1_epi8(char(16 * k)))));
    return r;
}

I18N_TO_UTF8_AVX2 inline __m256i lookUp(const unsigned char (*rows)[16], __m256i x) {
    __m256i r = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(row(rows, 0)), x);
    for (int k = 1; k < 8; ++k)
        r = _mm256_xor_si256(r, _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(row(rows, k)),
                                                    _mm256_subs_epi8(x, _mm256_set1_epi8(char(16 * k)))));
    return r;
}

// 8 lanes' (lead, last) pairs written to o, without the second byte of
// one-byte lanes (`ones`); 16 bytes stored. Where they end.
I18N_TO_UTF8_SSSE3 inline char* packPairs(__m128i pairs, unsigned ones, char* o) {
    const __m128i shuffle =
        _mm_load_si128(reinterpret_cast<const __m128i*>(qzfused::kPairPacking.shuffle[ones]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(pairs, shuffle));
    return o + qzfused::kPairPacking.count[ones];
}

// 4 lanes' (lead, middle, last, 0) written to o as the key says; 16 bytes
// stored. Where they end.
I18N_TO_UTF8_SSSE3 inline char* packTriples(__m128i quads, unsigned key, char* o) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kTriplePacking.shuffle[key]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(quads, shuffle));
    return o + kTriplePacking.count[key];
}

// The triple-packing key of lanes 4g to 4g+3.
inline unsigned tripleKey(unsigned ones, unsigned threes, unsigned g) {
    return (ones >> 4 * g & 15) | (threes >> 4 * g & 15) << 4;
}

// Lanes whose lead byte starts a three-byte character: E0-EF, above DF as
// signed bytes and negative.
I18N_TO_UTF8_SSSE3 inline unsigned threeByteLanes(__m128i lead) {
    return unsigned(_mm_movemask_epi8(_mm_and_si128(lead, _mm_cmpgt_epi8(lead, _mm_set1_epi8(-33)))));
}

I18N_TO_UTF8_AVX2 inline uint32_t threeByteLanes(__m256i lead) {
    return uint32_t(
        _mm256_movemask_epi8(_mm256_and_si256(lead, _mm256_cmpgt_epi8(lead, _mm256_set1_epi8(-33)))));
}

// The UTF-8 of the 16 bytes at p written to o, any mix of one-, two- and
// three-byte characters; up to 16 scratch bytes stored past it. Where it ends.
I18N_TO_UTF8_SSSE3 inline char* block16(const char* p, char* o, const HighRows& rows) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i x = _mm_xor_si128(v, _mm_set1_epi8(char(0x80)));
    const __m128i lead = _mm_xor_si128(v, lookUp(rows.lead, x));
    const __m128i last = lookUp(rows.last, x);
    const unsigned ones = ~unsigned(_mm_movemask_epi8(lead)) & 0xFFFF;
    if (const unsigned threes = threeByteLanes(lead)) {
        const __m128i middle = lookUp(rows.middle, x), zero = _mm_setzero_si128();
        const __m128i front0 = _mm_unpacklo_epi8(lead, middle), front1 = _mm_unpackhi_epi8(lead, middle);
        const __m128i back0 = _mm_unpacklo_epi8(last, zero), back1 = _mm_unpackhi_epi8(last, zero);
        o = packTriples(_mm_unpacklo_epi16(front0, back0), tripleKey(ones, threes, 0), o);
        o = packTriples(_mm_unpackhi_epi16(front0, back0), tripleKey(ones, threes, 1), o);
        o = packTriples(_mm_unpacklo_epi16(front1, back1), tripleKey(ones, threes, 2), o);
        return packTriples(_mm_unpackhi_epi16(front1, back1), tripleKey(ones, threes, 3), o);
    }
    o = packPairs(_mm_unpacklo_epi8(lead, last), ones & 0xFF, o);
    return packPairs(_mm_unpackhi_epi8(lead, last), ones >> 8, o);
}

// The same for 32 bytes. The unpacks work within 128-bit halves: the low
// halves hold lanes 0-15, the high ones lanes 16-31.
I18N_TO_UTF8_AVX2 inline char* block32(const char* p, char* o, const HighRows& rows) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i x = _mm256_xor_si256(v, _mm256_set1_epi8(char(0x80)));
    const __m256i lead = _mm256_xor_si256(v, lookUp(rows.lead, x));
    const __m256i last = lookUp(rows.last, x);
    const uint32_t ones = ~uint32_t(_mm256_movemask_epi8(lead));
    if (const uint32_t threes = threeByteLanes(lead)) {
        const __m256i middle = lookUp(rows.middle, x), zero = _mm256_setzero_si256();
        const __m256i front0 = _mm256_unpacklo_epi8(lead, middle),
                      front1 = _mm256_unpackhi_epi8(lead, middle);
        const __m256i back0 = _mm256_unpacklo_epi8(last, zero), back1 = _mm256_unpackhi_epi8(last, zero);
        const __m256i quads[4] = {_mm256_unpacklo_epi16(front0, back0), _mm256_unpackhi_epi16(front0, back0),
                                  _mm256_unpacklo_epi16(front1, back1), _mm256_unpackhi_epi16(front1, back1)};
        for (unsigned g = 0; g < 4; ++g)
            o = packTriples(_mm256_castsi256_si128(quads[g]), tripleKey(ones, threes, g), o);
        for (unsigned g = 0; g < 4; ++g)
            o = packTriples(_mm256_extracti128_si256(quads[g], 1), tripleKey(ones, threes, g + 4), o);
        return o;
    }
    const __m256i pairs0 = _mm256_unpacklo_epi8(lead, last), pairs1 = _mm256_unpackhi_epi8(lead, last);
    o = packPairs(_mm256_castsi256_si128(pairs0), ones & 0xFF, o);
    o = packPairs(_mm256_castsi256_si128(pairs1), ones >> 8 & 0xFF, o);
    o = packPairs(_mm256_extracti128_si256(pairs0, 1), ones >> 16 & 0xFF, o);
    return packPairs(_mm256_extracti128_si256(pairs1, 1), ones >> 24, o);
}

#endif

// A single-byte code page: each byte's UTF-8 precomputed, so that a
// non-ASCII byte costs one load and one store, or with SSSE3 a block of
// them a few shuffles.
class SingleByteToUtf8 final : public QZFusedKernel {
  public:
    SingleByteToUtf8(const QZQZCharsetInputCtx& decoder, const QZUTF8OutputCtx& encoder)
        : decoder(decoder), encoder(encoder) {
        const unsigned short* units = decoder.singleByteUnits();
        for (unsigned b = 0; b < 256; ++b) utf8[b] = utf8Entry(units[b]);
#ifdef I18N_TO_UTF8_SIMD
        rows.build(utf8);
#endif
    }

    bool ready() const override { return decoder.idle() && encoder.idle(); }

    // Inlined in RunWhole() too.
    __attribute__((always_inline)) const char* Run(ByteBuffer& out, const char* begin,
                                                   const char* end) override {
        const size_t count = size_t(end - begin);
        char* const start = out.tail(count * 3 + kSlack);
        char* o = start;
        const char* p = begin;
#ifdef __SSE2__
        if (count >= 16) {
            const Cursor c = blocks({p, o}, end);
            p = c.p;
            o = c.o;
        }
#endif
        // The rest (a short text is all rest): ASCII bytes go through the
        // table too, unless a run of 16 may follow or 8 of them do.
        while (p != end) {
            const unsigned char b = static_cast<unsigned char>(*p);
            if (b < 0x80 && end - p >= 8) {
                if (end - p >= 16) {
                    const size_t run = qzascii::Copy(p, size_t(end - p), o);
                    p += run;
                    o += run;
                    continue;
                }
                if (asciiWord(p, o)) {
                    p += 8;
                    o += 8;
                    continue;
                }
            }
            o = put(o, b);
            ++p;
        }
        out.commit(uint32_t(o - start));
        return end;
    }

    QZPCharTransformer* MakeTransformer(QZTransformCtxImpl* ctx) override {
        return new QZKernelTransformer<SingleByteToUtf8>(ctx, *this);
    }
    __attribute__((noinline)) const char* RunWhole(QZTransformCtxImpl& ctx, const char* begin,
                                                   const char* end) {
        return qzfused::RunWhole(*this, ctx, begin, end);
    }

  private:
    // Where the loops are, passed by value: the loops' byte stores could
    // alias anything whose address they were given.
    struct Cursor {
        const char* p;
        char* o;
    };

    char* put(char* o, unsigned char b) const { return putEntry(o, utf8[b]); }

    // The 8 bytes at p copied to o when they are all ASCII.
    static bool asciiWord(const char* p, char* o) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull) return false;
        std::memcpy(o, &word, 8);
        return true;
    }

#ifdef __SSE2__
    // A long ASCII run at p, copied at the speed of a plain copy; false
    // when the block is not the start of one.
    static bool asciiRun(const char*& p, const char* end, char*& o, unsigned high) {
        if (high || end - p < 64 || !qzascii::AsciiOnly64(p)) return false;
        const size_t run = qzascii::Copy(p, size_t(end - p), o);
        p += run;
        o += run;
        return true;
    }

    // A block of 16 with the few non-ASCII bytes `high`: copied 16 bytes
    // at a time up to each one, that byte written through the table. The
    // copies read up to 16 bytes past the block when `high` is not 0.
    char* fewInBlock(const char* p, char* o, unsigned high) const {
        const char* from = p;
        for (; high; high &= high - 1) {
            const char* at = p + __builtin_ctz(high);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            o = put(o + (at - from), static_cast<unsigned char>(*at));
            from = at + 1;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        return o + (p + 16 - from);
    }

    static unsigned highBytes(const char* p) {
        return unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }

    // Whole blocks of 16, without leaving the loop at each non-ASCII byte.
    // With the shuffles, every block that has one goes through them from
    // the first one on: their cost is the same for one non-ASCII byte as
    // for sixteen, where a loop over the bytes mispredicts its exit at
    // nearly every block of Latin text. With fewer than 32 bytes left, a
    // block of a few goes through them too, one of many (text of a
    // non-Latin script) through the table: a lone block's chain of lookups
    // takes longer than 16 independent loads. Without the shuffles a block
    // of many has every byte written through the table, without a branch.
    Cursor blocks(Cursor c, const char* end) const {
        const char* p = c.p;
        char* o = c.o;
        while (end - p >= 16) {
            const unsigned high = highBytes(p);
#ifdef I18N_TO_UTF8_SIMD
            if (high && simd != qzfused::Simd::Baseline) {
                if (end - p >= 32) {
                    const Cursor to =
                        simd >= qzfused::Simd::Avx2 ? runAvx2({p, o}, end) : runSsse3({p, o}, end);
                    p = to.p;
                    o = to.o;
                    continue;
                }
                if (!moreThanThree(high)) {
                    o = sparseBlock(p, o);
                    p += 16;
                    break;
                }
            }
#endif
            if (moreThanThree(high)) {
                for (int k = 0; k < 16; ++k) o = put(o, static_cast<unsigned char>(p[k]));
                p += 16;
            } else if (end - p < 32) {
                break;
            } else if (!asciiRun(p, end, o, high)) {
                o = fewInBlock(p, o, high);
                p += 16;
            }
        }
        return {p, o};
    }
#endif

#ifdef I18N_TO_UTF8_SIMD
    // One block through the shuffles, from the loop above (which is built
    // for the CPU baseline).
    I18N_TO_UTF8_SSSE3 char* sparseBlock(const char* p, char* o) const { return block16(p, o, rows); }

    // The shuffles' loops, while 32 bytes are left: the loop above takes
    // the rest. An ASCII block is copied, or the ASCII run it starts.
    I18N_TO_UTF8_SSSE3 Cursor runSsse3(Cursor c, const char* end) const {
        while (end - c.p >= 32) {
            const unsigned high = highBytes(c.p);
            if (high) {
                c.o = block16(c.p, c.o, rows);
            } else if (asciiRun(c.p, end, c.o, high)) {
                continue;
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(c.o),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.p)));
                c.o += 16;
            }
            c.p += 16;
        }
        return c;
    }

    I18N_TO_UTF8_AVX2 Cursor runAvx2(Cursor c, const char* end) const {
        while (end - c.p >= 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.p));
            const unsigned high = unsigned(_mm256_movemask_epi8(v));
            if (high) {
                c.o = block32(c.p, c.o, rows);
            } else if (asciiRun(c.p, end, c.o, high)) {
                continue;
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.o), v);
                c.o += 32;
            }
            c.p += 32;
        }
        return c;
    }
#endif

    const QZQZCharsetInputCtx& decoder;
    const QZUTF8OutputCtx& encoder;
    uint32_t utf8[256];  // each byte's UTF-8 entry
#ifdef I18N_TO_UTF8_SIMD
    const qzfused::Simd simd = qzfused::SimdLevel();
    HighRows rows;
#endif
};

// A double-byte code page: one- and two-byte characters looked up in the
// decoding table directly. A trail byte that breaks its sequence, a longer
// sequence and a lead byte cut by the end go to the decoder, whose rules
// (an ASCII trail read again, U+FFFD at Flush) then apply.
class DoubleByteToUtf8 final : public QZFusedKernel {
  public:
    DoubleByteToUtf8(const QZQZCharsetInputCtx& decoder, const QZUTF8OutputCtx& encoder)
        : decoder(decoder), encoder(encoder), table(decoder.decodingTable()), pairs(pairEntries(table)) {}

    bool ready() const override { return decoder.idle() && encoder.idle(); }

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        char* const start = out.tail(size_t(end - begin) * 3 + kSlack);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        Cursor c = {reinterpret_cast<const unsigned char*>(begin), start};
#ifdef __SSE2__
        if (e - c.p >= kShortText && !longText(c, e)) return done(out, start, c);
#endif
        return done(out, start, characters(c, e));
    }

    QZPCharTransformer* MakeTransformer(QZTransformCtxImpl* ctx) override {
        return new QZKernelTransformer<DoubleByteToUtf8>(ctx, *this);
    }
    __attribute__((noinline)) const char* RunWhole(QZTransformCtxImpl& ctx, const char* begin,
                                                   const char* end) {
        return qzfused::RunWhole(*this, ctx, begin, end);
    }

  private:
    struct Cursor {
        const unsigned char* p;
        char* o;
    };

    static const char* done(ByteBuffer& out, char* start, Cursor c) {
        out.commit(uint32_t(c.o - start));
        return reinterpret_cast<const char*>(c.p);
    }

    // The text's characters one at a time up to e or to one for the decoder.
    Cursor characters(Cursor c, const unsigned char* e) const {
        const uint32_t* const entries = pairs;  // not read again after each store
        const unsigned char* p = c.p;
        char* o = c.o;
        while (p != e) {
            if (*p < 0x80) {
                // A lone space or digit between characters is common: it is
                // copied before the run of more is looked for.
                *o++ = char(*p++);
                if (p != e && *p < 0x80) {
                    const size_t run = qzascii::Copy(reinterpret_cast<const char*>(p), size_t(e - p), o);
                    p += run;
                    o += run;
                }
                continue;
            }
            // Most characters are whole pairs: one load, one store.
            if (e - p >= 2) {
                if (const uint32_t entry = entries[pairAt(p)]) {
                    o = putEntry(o, entry);
                    p += 2;
                    continue;
                }
            }
            Cursor at = {p, o};
            if (!other(at, e)) break;
            p = at.p;
            o = at.o;
        }
        return {p, o};
    }

    // A non-ASCII character at c.p without a pair entry written, c moved
    // past it; false when the decoder must take it.
    bool other(Cursor& c, const unsigned char* e) const {
        unsigned short unit;
        const size_t length = character(c.p, size_t(e - c.p), &unit);
        // Surrogates would be paired by the encoder across characters.
        if (!length || qzutf8::isSurrogate(unit)) return false;
        c.p += length;
        c.o += qzutf8::encodeTo(c.o, unit);
        return true;
    }

#ifdef __SSE2__
    static constexpr ptrdiff_t kBlock = 64;
    static constexpr ptrdiff_t kReach = kBlock + 16;  // what a block may read
    // Texts shorter than this take no block: the character loop alone is
    // faster on a message converted again and again, whose branches the
    // predictor then knows.
    static constexpr ptrdiff_t kShortText = 128;

    static uint64_t highBytes(const unsigned char* p) {
        uint64_t high = 0;
        for (int k = 0; k < 4; ++k)
            high |= uint64_t(unsigned(
                        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)))))
                    << 16 * k;
        return high;
    }

    // The lead bytes among the high bytes of a block that starts with a
    // character, read as if every byte from 80 up led a pair: in each run
    // of them the bytes at even offsets from its start, the byte after an
    // odd run its trail. Adding a run's first bit clears the run, so the
    // runs that start at an even offset are found without a loop (the
    // carry trick for runs of backslashes).
    static uint64_t leadsOf(uint64_t high) {
        constexpr uint64_t kEven = 0x5555555555555555ull;
        const uint64_t first = high & ~(high << 1);
        const uint64_t even = high & ~(high + (first & kEven));
        return (even & kEven) | (high & ~even & ~kEven);
    }

    static void copy16(const unsigned char* from, char* o) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }

    // A long text's blocks, up to the last that may be read whole; false
    // when they stopped at a character for the decoder. Out of line, so
    // that a short text's call saves no more registers than its loop needs.
    __attribute__((noinline)) bool longText(Cursor& c, const unsigned char* e) const {
        while (e - c.p >= kReach) {
            c = blocks(c, e);
            // The blocks stop at a character the pair table lacks: a single
            // byte of its own, taken here, or one for the decoder.
            if (e - c.p >= kReach && !other(c, e)) return false;
        }
        return true;
    }

    // The ASCII bytes [from, to) copied to o, 16 bytes read and written
    // whatever their number. Where they end.
    static char* copyAscii(const unsigned char* from, const unsigned char* to, char* o) {
        const ptrdiff_t n = to - from;
        copy16(from, o);
        if (n > 16)
            for (ptrdiff_t k = 16; k < n; k += 16) copy16(from + k, o + k);
        return o + n;
    }

    // Blocks of 64 bytes while more than that and a copy's reach is left,
    // their lead bytes found at once: a pair costs one table load and one
    // store, the ASCII before it one copy, without a branch between the
    // two. A byte read as a lead that is none (a single byte, a trail the
    // reading got wrong) has no entry: the blocks stop there, the bytes
    // before it right.
    Cursor blocks(Cursor c, const unsigned char* e) const { return bmi ? blocksBmi(c, e) : blocksOf(c, e); }

    __attribute__((target("avx2,bmi,bmi2"))) Cursor blocksBmi(Cursor c, const unsigned char* e) const {
        return blocksOf(c, e);
    }

    __attribute__((always_inline)) Cursor blocksOf(Cursor c, const unsigned char* e) const {
        const uint32_t* const entries = pairs;
        const unsigned char* p = c.p;
        char* o = c.o;
        while (e - p >= kReach) {
            const uint64_t high = highBytes(p);
            if (!high) {
                const size_t run = qzascii::Copy(reinterpret_cast<const char*>(p), size_t(e - p), o);
                p += run;
                o += run;
                continue;
            }
            uint64_t leads = leadsOf(high);
            const unsigned char* const next = p + kBlock + (leads >> 63);
            const unsigned char* from = p;
            for (; leads; leads &= leads - 1) {
                const unsigned char* at = p + __builtin_ctzll(leads);
                o = copyAscii(from, at, o);
                const uint32_t entry = entries[pairAt(at)];
                if (!entry) return {at, o};
                o = putEntry(o, entry);
                from = at + 2;
            }
            o = copyAscii(from, next, o);
            p = next;
        }
        return {p, o};
    }
#endif

    // The character a non-ASCII byte at p starts, as the decoder reads it
    // when whole and valid: its length, or 0 when the decoder must decide.
    size_t character(const unsigned char* p, size_t avail, unsigned short* unit) const {
        const int32_t entry = table[*p];
        if (qztable::isChar(entry)) {
            *unit = qztable::unitOf(entry);
            return 1;
        }
        if (!qztable::isLead(entry)) {
            *unit = kReplacement;  // a byte without mapping
            return 1;
        }
        if (avail < 2) return 0;
        const int32_t t = qztable::trailIndexOf(entry);
        const uint32_t floor = qztable::trailFloor(table, t);
        const unsigned b = p[1];
        const int32_t second = b > floor ? table[t - int32_t(floor) + int32_t(b)] : 0;
        if (!qztable::isChar(second)) return 0;
        *unit = qztable::unitOf(second);
        return 2;
    }

    const QZQZCharsetInputCtx& decoder;
    const QZUTF8OutputCtx& encoder;
    const int* table;
    const uint32_t* pairs;
#ifdef __SSE2__
    // Every CPU with AVX2 has BMI1 and BMI2 so far; asked all the same.
    const bool bmi = qzfused::SimdLevel() >= qzfused::Simd::Avx2 && __builtin_cpu_supports("bmi") &&
                     __builtin_cpu_supports("bmi2");
#endif
};

}  // namespace

bool qzfused::HasSurrogate(const unsigned short* units) {
    for (unsigned b = 0; b < 256; ++b)
        if (qzutf8::isSurrogate(units[b])) return true;
    return false;
}

std::unique_ptr<QZFusedKernel> qzfused::ToUtf8(QZInputCtx* decoder, QZOutputCtx* encoder) {
    const auto* table = dynamic_cast<const QZQZCharsetInputCtx*>(decoder);
    const auto* utf8 = dynamic_cast<const QZUTF8OutputCtx*>(encoder);
    if (!table || !utf8 || !table->decodesAscii()) return nullptr;
    if (const unsigned short* units = table->singleByteUnits()) {
        if (HasSurrogate(units)) return nullptr;
        return std::unique_ptr<QZFusedKernel>(new SingleByteToUtf8(*table, *utf8));
    }
    return std::unique_ptr<QZFusedKernel>(new DoubleByteToUtf8(*table, *utf8));
}
