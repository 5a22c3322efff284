// The encoding of the BMP in 2-byte entries, one flat array per encoding
// table, built once and shared by every context that encodes to it.
//
// The kernels that encode whole texts read this instead of the two-level
// table of 4-byte entries: one load instead of two, and half the cache
// footprint (what a text of kanji touches shrinks from about 84 KB to 42 KB).
// An entry is
//   0            none here: the full table decides (no mapping, a fallback
//                mapping, three bytes, or the byte 0x00);
//   0x01-0xFF    that single byte;
//   0x100 and up two bytes, the first in the high half.
#ifndef I18N_CODEC_COMPACT_ENCODING_H
#define I18N_CODEC_COMPACT_ENCODING_H

#include <cstdint>

namespace qztable {

// The entries for the table (index, entries) as tables.h lays it out. The
// array lives as long as the process: the charset data it is built from is
// never unloaded once registered.
const uint16_t* CompactEncoding(const uint32_t* index, const uint32_t* entries);

// The entry for one code unit's full encoding entry.
uint16_t CompactEntry(uint32_t entry);

}  // namespace qztable

#endif
