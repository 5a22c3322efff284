// Growable output buffers: the output of every conversion stage and of the
// text helpers beside this one.
//
// Storage starts at 128 elements and doubles up to 32 MiB, then grows by
// 32 MiB at a time; one element always stays free after an append so that a
// driver can write a terminating zero at `length` without growing. Emptying
// keeps the storage, so a reused context allocates nothing once its buffers
// are large enough.
//
// Growth goes through realloc: storage that large is a mapping of its own,
// which the C library moves with mremap instead of copying, so the old and
// the new storage never exist side by side. With the steps, a whole-buffer
// conversion of any size holds at most its output and 32 MiB.
#ifndef I18N_TEXT_BUFFER_H
#define I18N_TEXT_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

template <typename T>
class GrowBuffer {
    static_assert(std::is_trivially_copyable<T>::value, "storage is moved by realloc");

  public:
    T* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;

    GrowBuffer() = default;
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    ~GrowBuffer() { std::free(data); }

    void clear() { length = 0; }

    void append(T value) {
        if (length + 1 >= capacity) grow();
        data[length++] = value;
    }

    // Makes room for `total` elements in all, with one still free afterwards.
    void reserve(uint32_t total) {
        uint64_t wanted = capacity ? capacity : 128;
        while (wanted <= total) wanted = next(wanted);
        if (wanted > capacity) reallocate(wanted);
    }

    // Room for `count` more elements; returns where they go. The caller
    // writes them and then calls commit() with the number actually written.
    T* tail(size_t count) {
        // Room already there, as for every call of a reused context once its
        // buffer is large enough: one test.
        if (__builtin_expect(count < size_t(capacity - length), 1)) return data + length;
        if (count >= UINT32_MAX - length) throw std::length_error("conversion buffer too large");
        reserve(length + uint32_t(count));
        return data + length;
    }
    void commit(uint32_t count) { length += count; }

    // The contents followed by a zero element, which the free element after
    // `length` holds; a buffer never used gets its first storage here.
    T* terminated() {
        if (!data) reserve(1);
        data[length] = T(0);
        return data;
    }

    void append(const T* values, uint32_t count) {
        T* to = tail(count);
        if (count) std::memcpy(to, values, count * sizeof(T));  // values may be null when count is 0
        length += count;
    }

  private:
    static constexpr uint64_t kStep = (uint64_t(32) << 20) / sizeof(T);

    static uint64_t next(uint64_t current) { return current < kStep ? current * 2 : current + kStep; }

    void grow() { reallocate(capacity ? next(capacity) : 128); }

    void reallocate(uint64_t newCapacity) {
        if (newCapacity > UINT32_MAX) throw std::length_error("conversion buffer too large");
        T* fresh = static_cast<T*>(std::realloc(data, newCapacity * sizeof(T)));
        if (!fresh) throw std::bad_alloc();
        data = fresh;
        capacity = uint32_t(newCapacity);
    }
};

using ByteBuffer = GrowBuffer<char>;
using UnitBuffer = GrowBuffer<unsigned short>;

#endif
