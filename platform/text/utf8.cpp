#include "text/utf8.h"

namespace qzutf8 {

void AppendUtf16(std::u16string& out, const char* begin, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
    const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
    out.reserve(out.size() + size_t(e - p));
    while (p < e) {
        const uint32_t cp = decodeNext(p, e);
        if (cp == kIllFormed) {
            out += char16_t(kReplacement);
        } else if (cp < 0x10000) {
            out += char16_t(cp);
        } else {
            out += char16_t(0xD7C0 + (cp >> 10));
            out += char16_t(0xDC00 | (cp & 0x3FF));
        }
    }
}

void AppendUtf8(std::string& out, const char16_t* begin, const char16_t* end) {
    out.reserve(out.size() + size_t(end - begin));
    char bytes[4];
    for (const char16_t* p = begin; p < end; ++p) {
        uint32_t cp = *p;
        if (isSurrogate(*p)) {
            const bool pair = isHighSurrogate(*p) && p + 1 < end && isLowSurrogate(p[1]);
            cp = pair ? combineSurrogates(p[0], p[1]) : kReplacement;
            p += pair;
        }
        out.append(bytes, encodeTo(bytes, cp));
    }
}

bool IsValidUtf8(const char* begin, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
    const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
    while (p < e)
        if (decodeNext(p, e) == kIllFormed) return false;
    return true;
}

}  // namespace qzutf8
