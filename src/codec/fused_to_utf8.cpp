// Table-driven code page to UTF-8 in one loop: ASCII runs copied 16 bytes at
// a time, every other character looked up and written as UTF-8 at once.
#include <cstring>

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

// A single-byte code page: each byte's UTF-8 precomputed, so that a
// non-ASCII byte costs one load and one store.
class SingleByteToUtf8 final : public QZFusedKernel {
public:
    SingleByteToUtf8(const QZQZCharsetInputCtx& decoder, const QZUTF8OutputCtx& encoder)
        : decoder(decoder), encoder(encoder) {
        const unsigned short* units = decoder.singleByteUnits();
        for (unsigned b = 0; b < 256; ++b) {
            unsigned char bytes[4] = {};
            const size_t length = qzutf8::encodeTo(reinterpret_cast<char*>(bytes), units[b]);
            // A BMP unit takes three bytes at most.
            utf8[b] = bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(length) << 24;
        }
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
        // without a branch.
        for (; end - p >= 32; p += 16) {
            unsigned high = unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
            if (__builtin_popcount(high) > 3) {
                for (int k = 0; k < 16; ++k) o = put(o, static_cast<unsigned char>(p[k]));
                continue;
            }
            const char* from = p;
            for (; high; high &= high - 1) {
                const char* at = p + __builtin_ctz(high);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
                o = put(o + (at - from), static_cast<unsigned char>(*at));
                from = at + 1;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            o += p + 16 - from;
        }
#endif
        while (p != end) {
            const size_t run = qzascii::Copy(p, size_t(end - p), o);
            p += run;
            o += run;
            if (p == end) break;
            o = put(o, static_cast<unsigned char>(*p++));
        }
        out.commit(uint32_t(o - start));
        return end;
    }

private:
    // Four bytes are stored at once; the length says how many count (the
    // fourth, the length itself, is overwritten by what follows).
    char* put(char* o, unsigned char b) const {
        const uint32_t entry = utf8[b];
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        const uint32_t stored = __builtin_bswap32(entry);
#else
        const uint32_t stored = entry;
#endif
        std::memcpy(o, &stored, 4);
        return o + (entry >> 24);
    }

    const QZQZCharsetInputCtx& decoder;
    const QZUTF8OutputCtx& encoder;
    uint32_t utf8[256];  // each byte's UTF-8 from the low byte up, its length in the top byte
};

// A double-byte code page: one- and two-byte characters looked up in the
// decoding table directly. A trail byte that breaks its sequence, a longer
// sequence and a lead byte cut by the end go to the decoder, whose rules
// (an ASCII trail read again, U+FFFD at Flush) then apply.
class DoubleByteToUtf8 final : public QZFusedKernel {
public:
    DoubleByteToUtf8(const QZQZCharsetInputCtx& decoder, const QZUTF8OutputCtx& encoder)
        : decoder(decoder), encoder(encoder), table(decoder.decodingTable()) {}

    bool ready() const override { return decoder.idle() && encoder.idle(); }

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        char* const start = out.tail(size_t(end - begin) * 3 + kSlack);
        char* o = start;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        while (p != e) {
            if (*p < 0x80) {
                const size_t run = qzascii::Copy(reinterpret_cast<const char*>(p), size_t(e - p), o);
                p += run;
                o += run;
                continue;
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
