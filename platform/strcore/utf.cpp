/*
 * Converts between UTF-8 and UTF-16 one code point at a time, appending to the caller's string.
 * Ill-formed input never stops a conversion: it yields U+FFFD and reading goes on. No state is
 * kept between calls, so a sequence split over two calls is decoded as broken pieces.
 */
#include "utf.h"

namespace strcore_detail {
namespace {

const char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bounds of the second byte after a lead, which exclude overlongs,
// surrogates and values past U+10FFFF; later bytes are any continuation.
struct Lead {
    int trail;  // continuation bytes that follow; -1: not a lead byte
    unsigned char low, high;
    // Selects the bits of the lead byte that belong to the code point.
    unsigned mask;
};

Lead leadOf(unsigned char b) {
    // C0 and C1 could only begin overlong forms, so they fall through to the last return with
    // continuation bytes and F5 to FF.
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF, 0x1F};
    if (b == 0xE0) return {2, 0xA0, 0xBF, 0x0F};
    // Tested before the E1 to EF range, whose wider bounds would let encoded surrogates through.
    if (b == 0xED) return {2, 0x80, 0x9F, 0x0F};
    if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF, 0x0F};
    if (b == 0xF0) return {3, 0x90, 0xBF, 0x07};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF, 0x07};
    if (b == 0xF4) return {3, 0x80, 0x8F, 0x07};
    return {-1, 0, 0, 0};
}

void appendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D, the lower ten bits 0x200 give
        // DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// U+20AC becomes E2 82 AC. The value is not checked here, so callers must pass no surrogate and
// nothing above U+10FFFF.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

void AppendUtf8AsUtf16(std::u16string& out, const char* begin, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
    // Enough for the whole input: no sequence gives more units than it has bytes.
    out.reserve(out.size() + static_cast<size_t>(e - p));
    while (p < e) {
        unsigned char b = *p;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++p;
            continue;
        }
        Lead lead = leadOf(b);
        // Consuming the lead before any check guarantees progress on bad input.
        ++p;
        if (lead.trail < 0) {
            out += kReplacement;
            continue;
        }
        char32_t cp = b & lead.mask;
        bool complete = true;
        for (int i = 0; i < lead.trail; ++i) {
            // The end is tested before the byte is read. For E2 82 41 the third byte doesn't fit,
            // giving U+FFFD and then 'A'.
            bool fits = p < e && (i == 0 ? (*p >= lead.low && *p <= lead.high) : isContinuation(*p));
            if (!fits) {
                complete = false;  // the byte that broke the sequence is read again
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
            ++p;
        }
        if (complete)
            appendCodePoint(out, cp);
        else
            out += kReplacement;
    }
}

void AppendUtf16AsUtf8(std::string& out, const char16_t* begin, const char16_t* end) {
    // Only a lower bound, as one unit may need three bytes; the string grows when required.
    out.reserve(out.size() + static_cast<size_t>(end - begin));
    for (const char16_t* p = begin; p < end; ++p) {
        char32_t u = *p;
        // The p + 1 test keeps a high surrogate at the end from reading past it; it is then
        // treated as lone.
        if (u >= 0xD800 && u <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (p[1] - 0xDC00));
            ++p;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
}

}  // namespace strcore_detail
