// Counts the heap allocations of the whole process (the library, ICU and
// iconv alike): malloc and its siblings are replaced in this program and
// forward to glibc's own allocator.
#ifndef I18N_BENCH_ALLOC_COUNTER_H
#define I18N_BENCH_ALLOC_COUNTER_H

#include <cstdint>

namespace bench {

// Allocations (malloc, calloc, realloc, aligned forms) since the start.
uint64_t AllocationCount();

}  // namespace bench

#endif
