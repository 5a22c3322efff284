// Shared pieces of the fuzz targets: reading choices out of the input, and
// failing loudly when an invariant breaks.
#ifndef I18N_FUZZ_SUPPORT_H
#define I18N_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// An invariant that must hold; libFuzzer saves the input that breaks it.
#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

// Takes choices from the front of the input; the rest is the text.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p(data), end(data + size) {}

    // The next byte, 0 once the input is used up.
    uint8_t byte() { return p < end ? *p++ : 0; }
    bool empty() const { return p >= end; }
    // Everything not taken yet.
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(p), size_t(end - p));
        p = end;
        return s;
    }
    // Up to n bytes.
    std::string take(size_t n) {
        if (n > size_t(end - p)) n = size_t(end - p);
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }

private:
    const uint8_t* p;
    const uint8_t* end;
};

// Up to seven chunk lengths read from the input; the text then splits into
// those chunks and a last one with whatever is left (empty chunks included).
inline std::vector<size_t> chunkLengths(Input& in) {
    std::vector<size_t> lengths(in.byte() % 8);
    for (size_t& n : lengths) n = in.byte();
    return lengths;
}

// Calls f(begin, end) for each chunk of `text` split by `lengths`.
template <class Unit, class F>
void forEachChunk(const std::basic_string<Unit>& text, const std::vector<size_t>& lengths, F f) {
    size_t at = 0;
    for (size_t n : lengths) {
        if (n > text.size() - at) n = text.size() - at;
        f(text.data() + at, text.data() + at + n);
        at += n;
    }
    f(text.data() + at, text.data() + text.size());
}

// Well-formed UTF-8: shortest forms only, no encoded surrogates, nothing
// beyond U+10FFFF.
inline bool isWellFormedUtf8(const std::string& s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    while (p < end) {
        unsigned char b = *p++;
        if (b < 0x80) continue;
        unsigned due;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            due = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            due = 2;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            due = 3;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        for (; due; --due, low = 0x80, high = 0xBF) {
            if (p == end || *p < low || *p > high) return false;
            ++p;
        }
    }
    return true;
}

}  // namespace fuzz

#endif
