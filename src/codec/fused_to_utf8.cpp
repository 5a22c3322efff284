// Table-driven code page to UTF-8 in one loop: ASCII runs copied 16 bytes at
// a time, every other character looked up and written as UTF-8 at once.
#include <cstring>
#include <memory>

#include "codec/ascii.h"
#include "codec/fused.h"
#include "codec/table_codec.h"
#include "codec/tables.h"
#include "codec/utf8_codec.h"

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

// The UTF-8 entry of every valid two-byte character of a decoding table,
// indexed by lead << 8 | trail; 0 for anything else (a single byte with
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
                    pairs[lead << 8 | trail] = utf8Entry(qztable::unitOf(second));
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

// A single-byte code page: each byte's UTF-8 precomputed, so that a
// non-ASCII byte costs one load and one store.
class SingleByteToUtf8 final : public QZFusedKernel {
  public:
    SingleByteToUtf8(const QZQZCharsetInputCtx& decoder, const QZUTF8OutputCtx& encoder)
        : decoder(decoder), encoder(encoder) {
        const unsigned short* units = decoder.singleByteUnits();
        for (unsigned b = 0; b < 256; ++b) utf8[b] = utf8Entry(units[b]);
    }

    bool ready() const override { return decoder.idle() && encoder.idle(); }

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        const size_t count = size_t(end - begin);
        char* const start = out.tail(count * 3 + kSlack);
        char* o = start;
        const char* p = begin;
#ifdef __SSE2__
        // Whole blocks of 16, without leaving the loop at each non-ASCII
        // byte. A block of a few is copied 16 bytes at a time up to each
        // one, that byte written through the table; a block of many (text
        // of a non-Latin script) has every byte written through the table,
        // without a branch. The copies read up to 16 bytes past their block:
        // with fewer than 32 bytes left, only a block of many is taken (a
        // 20-byte message of a non-Latin script is one and 4 bytes).
        while (end - p >= 16) {
            unsigned high = unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
            if (end - p < 32) {
                if (!moreThanThree(high)) break;
                for (int k = 0; k < 16; ++k) o = put(o, static_cast<unsigned char>(p[k]));
                p += 16;
                continue;
            }
            if (!high && end - p >= 64 && qzascii::AsciiOnly64(p)) {
                // A long ASCII run, copied at the speed of a plain copy.
                const size_t run = qzascii::Copy(p, size_t(end - p), o);
                p += run;
                o += run;
                continue;
            }
            p += 16;
            if (__builtin_popcount(high) > 3) {
                for (int k = -16; k < 0; ++k) o = put(o, static_cast<unsigned char>(p[k]));
                continue;
            }
            const char* from = p - 16;
            for (; high; high &= high - 1) {
                const char* at = p - 16 + __builtin_ctz(high);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
                o = put(o + (at - from), static_cast<unsigned char>(*at));
                from = at + 1;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            o += p - from;
        }
#endif
        // The rest (a short text is all rest): ASCII bytes go through the
        // table too, unless a run of 16 may follow.
        while (p != end) {
            if (static_cast<unsigned char>(*p) < 0x80 && end - p >= 16) {
                const size_t run = qzascii::Copy(p, size_t(end - p), o);
                p += run;
                o += run;
            } else {
                o = put(o, static_cast<unsigned char>(*p++));
            }
        }
        out.commit(uint32_t(o - start));
        return end;
    }

  private:
    char* put(char* o, unsigned char b) const { return putEntry(o, utf8[b]); }

    const QZQZCharsetInputCtx& decoder;
    const QZUTF8OutputCtx& encoder;
    uint32_t utf8[256];  // each byte's UTF-8 entry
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
        char* o = start;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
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
                if (const uint32_t entry = pairs[unsigned(*p) << 8 | p[1]]) {
                    o = putEntry(o, entry);
                    p += 2;
                    continue;
                }
            }
            unsigned short unit;
            const size_t length = character(p, size_t(e - p), &unit);
            // Surrogates would be paired by the encoder across characters.
            if (!length || qzutf8::isSurrogate(unit)) break;
            p += length;
            o += qzutf8::encodeTo(o, unit);
        }
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

  private:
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
