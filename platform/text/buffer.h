// Growable output buffers: the output of every conversion stage and of the
// text helpers beside this one.
//
// Storage starts at 128 elements and doubles; one element always stays free
// after an append so that a driver can write a terminating zero at `length`
// without growing. Emptying keeps the storage, so a reused context allocates
// nothing once its buffers are large enough.
#ifndef I18N_TEXT_BUFFER_H
#define I18N_TEXT_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

template <typename T>
class GrowBuffer {
public:
    T* data = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;

    GrowBuffer() = default;
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    ~GrowBuffer() { delete[] data; }

    void clear() { length = 0; }

    void append(T value) {
        if (length + 1 >= capacity) grow();
        data[length++] = value;
    }

    // Makes room for `total` elements in all, with one still free afterwards.
    void reserve(uint32_t total) {
        uint64_t wanted = capacity ? capacity : 128;
        while (wanted <= total) wanted *= 2;
        if (wanted > capacity) reallocate(wanted);
    }

    // Room for `count` more elements; returns where they go. The caller
    // writes them and then calls commit() with the number actually written.
    T* tail(size_t count) {
        if (count >= UINT32_MAX - length) throw std::length_error("conversion buffer too large");
        reserve(length + uint32_t(count));
        return data + length;
    }
    void commit(uint32_t count) { length += count; }

    void append(const T* values, uint32_t count) {
        T* to = tail(count);
        if (count) std::memcpy(to, values, count * sizeof(T));  // values may be null when count is 0
        length += count;
    }

private:
    void grow() { reallocate(capacity ? uint64_t(capacity) * 2 : 128); }

    void reallocate(uint64_t newCapacity) {
        if (newCapacity > UINT32_MAX) throw std::length_error("conversion buffer too large");
        T* fresh = new T[newCapacity];
        if (length) std::memcpy(fresh, data, length * sizeof(T));
        delete[] data;
        data = fresh;
        capacity = uint32_t(newCapacity);
    }
};

using ByteBuffer = GrowBuffer<char>;
using UnitBuffer = GrowBuffer<unsigned short>;

#endif
