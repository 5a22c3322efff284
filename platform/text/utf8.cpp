/*
 * Converts whole texts between UTF-8 and UTF-16 a character at a time, and validates with the same
 * decoding step as the conversion. No state is kept between calls, so a caller reading in pieces
 * must hold back the bytes CompleteLength leaves out.
 */
#include "text/utf8.h"

namespace qzutf8 {

void AppendUtf16(std::u16string& out, const char* begin, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
    const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
    // Enough for any input: no byte yields more than one unit, and four-byte sequences yield two.
    out.reserve(out.size() + size_t(e - p));
    for (size_t length; p < e; p += length) {
        const uint32_t cp = decodeAt(p, size_t(e - p), length);
        if (cp == kIllFormed) {
            out += char16_t(kReplacement);
        } else if (cp < 0x10000) {
            out += char16_t(cp);
        } else {
            out += char16_t(highSurrogateOf(cp));
            out += char16_t(lowSurrogateOf(cp));
        }
    }
}

void AppendUtf8(std::string& out, const char16_t* begin, const char16_t* end) {
    out.reserve(out.size() + size_t(end - begin));
    char bytes[4];
    // takeScalar advances p itself, by two units for a pair.
    for (const char16_t* p = begin; p < end;) out.append(bytes, encodeTo(bytes, takeScalar(p, end)));
}

bool IsValidUtf8(const char* begin, const char* end) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(begin);
    const unsigned char* const e = reinterpret_cast<const unsigned char*>(end);
    for (size_t length; p < e; p += length)
        if (decodeAt(p, size_t(e - p), length) == kIllFormed) return false;
    return true;
}

std::size_t CompleteLength(const char* data, std::size_t size) {
    const unsigned char* const end = reinterpret_cast<const unsigned char*>(data) + size;
    // A cut sequence has at most three bytes present.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const unsigned char* const start = end - back;
        if (isContinuation(*start)) continue;
        const Lead lead = classifyLead(*start);
        // For E2 82, back is 2 and due is 2, so size - 2 is returned; E2 82 AC gives 2 < 3 and
        // stays whole.
        if (lead.due < back) return size;  // ASCII, not a lead, or a whole sequence
        // E0 80 can never become a character, so it is not held back.
        const bool fits = back == 1 || (start[1] >= lead.lower && start[1] <= lead.upper);
        return fits ? size - back : size;  // later bytes are continuations already
    }
    return size;
}

}  // namespace qzutf8
