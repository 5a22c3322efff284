#include "codec/compact_encoding.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "codec/tables.h"

uint16_t qztable::CompactEntry(uint32_t entry) {
    const unsigned count = byteCount(entry);
    if (isFallback(entry)) return 0;
    if (count == 1 && (entry & 0xFF) != 0) return uint16_t(entry & 0xFF);
    if (count == 2 && (entry & 0xFF00) != 0) return uint16_t(entry & 0xFFFF);
    return 0;
}

// Built on first use under a lock; the arrays are never freed, so a kernel
// may keep its pointer for as long as it lives, whatever the order of static
// destruction at exit.
const uint16_t* qztable::CompactEncoding(const uint32_t* index, const uint32_t* entries) {
    using Key = std::pair<const uint32_t*, const uint32_t*>;
    static std::mutex lock;
    static auto* built = new std::map<Key, std::unique_ptr<uint16_t[]>>;
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<uint16_t[]>& compact = (*built)[Key(index, entries)];
    if (!compact) {
        compact.reset(new uint16_t[0x10000]);
        for (uint32_t u = 0; u < 0x10000; ++u)
            compact[u] = CompactEntry(encodeEntry(index, entries, uint16_t(u)));
    }
    return compact.get();
}
