#include "textcodec.h"

#include "strcore/strcore.h"

namespace qzreg_detail {
namespace {

// 0x80-0x9F; the five bytes Windows leaves undefined map to the C1 controls.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int cp1252ByteOf(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

}  // namespace

std::u16string FromCp1252(const std::string& bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (unsigned char b : bytes) text += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    return text;
}

std::string ToCp1252(const std::u16string& text, std::size_t* lost) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int b = cp1252ByteOf(text[i]);
        if (b < 0) {
            if (lost) ++*lost;
            bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                        text[i + 1] <= 0xDFFF;
            if (pair) ++i;  // one '?' for one character
            b = '?';
        }
        bytes += static_cast<char>(b);
    }
    return bytes;
}

std::u16string FromUtf16le(const char* bytes, std::size_t size) {
    std::u16string text;
    text.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

std::string ToUtf16le(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string FromUtf8(const std::string& text) {
    return ucs2string(qz_utf8string(text.data(), text.size())).str();
}

std::string ToUtf8(const std::u16string& text) {
    return qz_utf8string(ucs2string(text)).str();
}

bool IsValidUtf8(const std::string& text) {
    // Decoding replaces every ill-formed subpart, so only valid text comes back unchanged.
    return ToUtf8(FromUtf8(text)) == text;
}

std::u16string StoredText(const std::string& text) {
    return IsValidUtf8(text) ? FromUtf8(text) : FromCp1252(text);
}

}  // namespace qzreg_detail
