// Layout of the decoding and encoding tables of a table-driven code page.
// Shared by the codecs, the iterators, the catalogue and the generator of the
// charset data libraries, so that all of them read one definition.
//
// Decoding table: signed 32-bit entries; entries 0..255 are indexed by a
// single byte or the first byte of a sequence. An entry is, tested in order:
//   bit 28 set   a character, UCS-2 code unit in the low 16 bits;
//   bit 31 set   a lead byte, its trail table at index (entry & 0x0FFFFFFF);
//   otherwise    no mapping.
// A trail table at index t starts with a header whose low 16 bits are H, the
// byte just below the lowest valid trail; trail byte b > H has entry
// t - H + b, of the same three kinds (a lead entry opens a further table).
//
// Encoding table: a 1024-entry index (code unit >> 6) into an entry array;
// the entry for u is entries[index[u >> 6] + (u & 63)]. Bits 24-25 hold the
// byte count (0 = no mapping), bit 26 marks a fallback (one-way) mapping, and
// the bytes sit most significant first in bits 0-23.
#ifndef I18N_CODEC_TABLES_H
#define I18N_CODEC_TABLES_H

#include <cstdint>

namespace qztable {

constexpr int32_t kCharBit = 1 << 28;
constexpr uint32_t kLeadBit = 0x80000000u;
constexpr int32_t kTrailIndexMask = 0x0FFFFFFF;

inline bool isChar(int32_t e) { return (e & kCharBit) != 0; }
inline bool isLead(int32_t e) { return !isChar(e) && e < 0; }
inline unsigned short unitOf(int32_t e) { return static_cast<unsigned short>(e & 0xFFFF); }
inline int32_t trailIndexOf(int32_t e) { return e & kTrailIndexMask; }
inline uint32_t trailFloor(const int32_t* table, int32_t trail) {  // H
    return static_cast<uint32_t>(table[trail]) & 0xFFFF;
}
inline int32_t makeChar(unsigned short unit) { return kCharBit | unit; }
inline int32_t makeLead(int32_t trailIndex) { return static_cast<int32_t>(kLeadBit | uint32_t(trailIndex)); }

constexpr unsigned kIndexSize = 1024;
constexpr uint32_t kFallbackBit = 1u << 26;

inline uint32_t encodeEntry(const uint32_t* index, const uint32_t* entries, unsigned short u) {
    return entries[index[u >> 6] + (u & 63)];
}
inline unsigned byteCount(uint32_t e) { return (e >> 24) & 3; }
inline bool isFallback(uint32_t e) { return (e & kFallbackBit) != 0; }
inline uint32_t makeEncode(unsigned count, uint32_t bytes, bool fallback) {
    return (uint32_t(count) << 24) | bytes | (fallback ? kFallbackBit : 0);
}

// Writes the `count` (1-3) bytes of an encoding entry at o, most significant
// first, and returns the position after them.
inline char* putBytes(char* o, uint32_t entry, unsigned count) {
    switch (count) {
        case 3:
            *o++ = char(entry >> 16);
            [[fallthrough]];
        case 2:
            *o++ = char(entry >> 8);
            [[fallthrough]];
        default:
            *o++ = char(entry);
    }
    return o;
}

// Whether U+0000-U+007F encode to the bytes 0x00-0x7F, as the ASCII fast
// paths of the encoders assume.
inline bool encodesAsciiToItself(const uint32_t* index, const uint32_t* entries) {
    for (unsigned short u = 0; u < 0x80; ++u)
        if (encodeEntry(index, entries, u) != makeEncode(1, u, false)) return false;
    return true;
}

}  // namespace qztable

#endif
