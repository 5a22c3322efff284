// Decoder and encoder of the table-driven code pages (layouts in tables.h).
//
// One decoder and one encoder serve every such code page: the tables carry
// all knowledge of it. The decoder writes U+FFFD for each byte without a
// mapping and for each broken sequence; a trail byte that breaks a sequence
// is consumed with it unless it is ASCII, which is read again as a character
// of its own (so a broken sequence never swallows markup such as '<'). A lead
// byte cut by the end of the input gives U+FFFD at Flush(). The encoder writes
// "?" for a code unit without a mapping and, when strict, for one that has
// only a fallback (one-way) mapping.
#ifndef I18N_CODEC_TABLE_CODEC_H
#define I18N_CODEC_TABLE_CODEC_H

#include <cstdint>

#include "codec/stages.h"
#include "codec/tables.h"

class QZQZCharsetInputCtx final : public QZInputCtx {
  public:
    explicit QZQZCharsetInputCtx(const int* decodingTable);
    void Reset() override;
    void Convert(UnitBuffer& out, const char* begin, const char* end) override;
    void Flush(UnitBuffer& out) override;

    // What the fused kernels read: the table, whether ASCII is itself, the
    // 256 units of a single-byte table (null otherwise), and whether a
    // sequence is under way.
    const int* decodingTable() const { return table; }
    bool decodesAscii() const { return asciiIdentity; }
    const unsigned short* singleByteUnits() const { return singleByte ? units : nullptr; }
    bool idle() const { return state == 0; }

  private:
    void countMapped(unsigned short* units, uint32_t count) const;

    const int* table;    // borrowed from the charset data
    uint32_t state = 0;  // 1: a trail byte is due
    uint32_t trail = 0;  // index of the trail table in use
    bool asciiIdentity;  // bytes 0x00-0x7F decode to U+0000-U+007F
    // A table without lead bytes, ASCII to itself, is decoded through
    // `units`: its 256 code units (U+FFFD for a byte without mapping).
    bool singleByte;
    unsigned short units[256];
};

class QZQZCharsetOutputCtx final : public QZOutputCtx {
  public:
    QZQZCharsetOutputCtx(const unsigned int* index, const unsigned int* entries, bool strict);
    void Reset() override;
    void Convert(ByteBuffer& out, const unsigned short* begin, const unsigned short* end) override;
    void Flush(ByteBuffer& out) override;

    // What the fused kernels read; the encoder keeps no state.
    const unsigned int* encodingIndex() const { return index; }
    const unsigned int* encodingEntries() const { return entries; }
    bool isStrict() const { return strict; }
    bool encodesAscii() const { return asciiIdentity; }

    // One code unit as Convert() writes it: its 1-3 bytes, or "?" without a
    // mapping (or with only a fallback one when strict). Deleting it could
    // join its neighbours into markup.
    char* putUnit(char* o, unsigned short u) const {
        const uint32_t entry = qztable::encodeEntry(index, entries, u);
        const unsigned count = qztable::byteCount(entry);
        if (count == 0 || (strict && qztable::isFallback(entry))) {
            if (!writeReplacementFor(u)) return o;
            *o = '?';
            return o + 1;
        }
        return qztable::putBytes(o, entry, count);
    }

  private:
    const unsigned int* index;    // borrowed from the charset data
    const unsigned int* entries;  // borrowed from the charset data
    bool strict;
    bool asciiIdentity;  // U+0000-U+007F encode to the bytes 0x00-0x7F
};

#endif
