// UTF-8 to a table-driven code page in one loop: ASCII runs copied 16 bytes
// at a time, every whole two- or three-byte character decoded and looked up
// in the encoding table at once. The same kernel serves single- and
// double-byte targets: the table entry carries the byte count.
#include "codec/ascii.h"
#include "codec/compact_encoding.h"
#include "codec/fused.h"
#include "codec/table_codec.h"
#include "codec/tables.h"
#include "codec/utf8_codec.h"

namespace {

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
          compact(qztable::CompactEncoding(encoder.encodingIndex(), encoder.encodingEntries())) {}

    // The encoder keeps no state.
    bool ready() const override { return decoder.idle(); }

    const char* Run(ByteBuffer& out, const char* begin, const char* end) override {
        // A two-byte character may take three bytes; the slack covers the
        // scratch bytes of the 16-byte copies.
        char* const start = out.tail(size_t(end - begin) * 2 + 16);
        char* o = start;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
        const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
        const uint16_t* const table = compact;  // kept in a register: the byte stores could alias the member
        while (p != e) {
            if (*p < 0x80) {
                const size_t run = qzascii::Copy(reinterpret_cast<const char*>(p), size_t(e - p), o);
                p += run;
                o += run;
                continue;
            }
            unsigned short unit;
            if (const size_t length = qzutf8::decodeWhole(p, size_t(e - p), &unit)) {
                p += length;
                o = encode(o, unit, table);
                continue;
            }
            // The decoder gives a surrogate pair, whose halves the encoder
            // writes one by one.
            const uint32_t cp = decodeFour(p, size_t(e - p));
            if (!cp) break;
            p += 4;
            o = encode(o, static_cast<unsigned short>(0xD7C0 + (cp >> 10)), table);
            o = encode(o, static_cast<unsigned short>(0xDC00 | (cp & 0x3FF)), table);
        }
        out.commit(uint32_t(o - start));
        return reinterpret_cast<const char*>(p);
    }

private:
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

}  // namespace

std::unique_ptr<QZFusedKernel> qzfused::FromUtf8(QZInputCtx* decoder, QZOutputCtx* encoder) {
    const auto* utf8 = dynamic_cast<const QZUTF8InputCtx*>(decoder);
    const auto* table = dynamic_cast<const QZQZCharsetOutputCtx*>(encoder);
    if (!utf8 || !table || !table->encodesAscii()) return nullptr;
    return std::unique_ptr<QZFusedKernel>(new Utf8ToTable(*utf8, *table));
}
