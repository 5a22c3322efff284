// UTF-16LE bytes: two per code unit, the low byte first (UCS-2LE files and
// pipes, .reg files of REGEDIT 5).
#ifndef I18N_TEXT_UTF16LE_H
#define I18N_TEXT_UTF16LE_H

#include <cstddef>
#include <string>

namespace qzutf16le {

inline char16_t UnitOf(char low, char high) {
    return static_cast<char16_t>(static_cast<unsigned char>(low) | static_cast<unsigned char>(high) << 8);
}
inline void Store(char* to, char16_t unit) {
    to[0] = static_cast<char>(unit & 0xFF);
    to[1] = static_cast<char>(unit >> 8);
}

// The code units of [bytes, bytes + size); an odd byte at the end is left out.
inline std::u16string Decode(const char* bytes, std::size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) text += UnitOf(bytes[i], bytes[i + 1]);
    return text;
}
inline std::string Encode(const std::u16string& text) {
    std::string bytes(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) Store(&bytes[2 * i], text[i]);
    return bytes;
}

}  // namespace qzutf16le

#endif
