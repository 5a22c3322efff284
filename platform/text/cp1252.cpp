/*
 * Maps code page 1252 to and from UTF-16 with one table for 0x80-0x9F, and brings stored text of
 * either encoding to UTF-8.
 */
#include "text/cp1252.h"

#include "text/utf8.h"

namespace qzcp1252 {
namespace {

// 0x80-0x9F; every other byte is the code point of its value.
const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char16_t Decode(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte);
}

// Finds the table index for units outside the directly mapped ranges: 0x20AC is entry 0 and gives
// 0x80. A unit in neither place, such as 0x0100, gives -1.
int Encode(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == unit) return 0x80 + i;
    return -1;
}

std::u16string ToUtf16(const std::string& bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (unsigned char b : bytes) text += Decode(b);
    return text;
}

std::string FromUtf16(const std::u16string& text, std::size_t* lost) {
    std::string bytes;
    bytes.reserve(text.size());
    const char16_t* const end = text.data() + text.size();
    for (const char16_t* p = text.data(); p < end;) {
        const uint32_t cp = qzutf8::takeScalar(p, end);  // one '?' for a pair
        // The range test comes before the narrowing; without it 0x10041 would be cut to 0x41 and
        // written as 'A'.
        int b = cp < 0x10000 ? Encode(char16_t(cp)) : -1;
        if (b < 0) {
            if (lost) ++*lost;
            b = '?';
        }
        bytes += static_cast<char>(b);
    }
    return bytes;
}

std::string StoredTextToUtf8(const char* bytes, std::size_t size) {
    // The choice covers the whole text: a single invalid byte makes every byte count as code page
    // 1252, so 0xC3 0xA9 0xFF becomes three characters.
    if (qzutf8::IsValidUtf8(bytes, bytes + size)) return std::string(bytes, size);
    return qzutf8::Utf8Of(ToUtf16(std::string(bytes, size)));
}

}  // namespace qzcp1252
