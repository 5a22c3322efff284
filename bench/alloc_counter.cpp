/*
 * Replaces the C allocation functions so that each request adds one to a process-wide counter
 * before glibc serves it; a caller measures a stretch of work by subtracting two readings of
 * AllocationCount.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>

// glibc's allocator under its internal names; operator new and every
// library reach the replacements below, which count and forward.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Constant-initialised, so allocations made before static constructors run are counted too.
std::atomic<uint64_t> allocations{0};
// Relaxed is enough: only the total matters, and it orders no other memory.
void count() { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

extern "C" {
void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, size_t alignment, size_t n) {
    count();
    *p = __libc_memalign(alignment, n);
    return *p ? 0 : 12;  // ENOMEM
}
void free(void* p) { __libc_free(p); }
}

uint64_t bench::AllocationCount() { return allocations.load(std::memory_order_relaxed); }
