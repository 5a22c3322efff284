/*
 * Converts .reg file bytes and stored hive text to and from UTF-16 strings, the common form
 * between the encodings: a caller decodes with one function and encodes with another. The work on
 * single characters is left to the code page 1252 and UTF-8 helpers.
 */
#include "textcodec.h"

#include "text/cp1252.h"
#include "text/utf8.h"

namespace qzreg_detail {

std::u16string FromCp1252(const std::string& bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (unsigned char b : bytes) text += qzcp1252::Decode(b);
    return text;
}

std::string ToCp1252(const std::u16string& text, std::size_t* lost) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int b = qzcp1252::Encode(text[i]);
        if (b < 0) {
            if (lost) ++*lost;
            // A surrogate pair counts as one lost character; a lone surrogate also gives one '?',
            // but consumes only its own unit.
            bool pair = qzutf8::isHighSurrogate(text[i]) && i + 1 < text.size() && qzutf8::isLowSurrogate(text[i + 1]);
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
    // An odd last byte is dropped: 5 bytes give 2 units. The unsigned casts stop bytes from 0x80
    // up from being sign-extended into the other half.
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

std::string ToUtf16le(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        // Low byte first: 0x20AC is written as 0xAC, 0x20.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::u16string FromUtf8(const std::string& text) {
    std::u16string units;
    qzutf8::AppendUtf16(units, text.data(), text.data() + text.size());
    return units;
}

std::string ToUtf8(const std::u16string& text) {
    std::string bytes;
    qzutf8::AppendUtf8(bytes, text.data(), text.data() + text.size());
    return bytes;
}

bool IsValidUtf8(const std::string& text) { return qzutf8::IsValidUtf8(text.data(), text.data() + text.size()); }

std::u16string StoredText(const std::string& text) {
    return FromUtf8(qzcp1252::StoredTextToUtf8(text.data(), text.size()));
}

}  // namespace qzreg_detail
