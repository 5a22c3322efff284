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
#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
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

}  // namespace fuzz

#endif
