/*
 * Implements the UTF-8 and UTF-16 string types and the conversions between them. Constructors
 * convert straight into their new member, while converting assignments fill a local string and
 * swap it in. Null pointers count as empty text. Comparison of both types runs through one
 * template, and lengths are in bytes or code units, not characters.
 */
#include "strcore/strcore.h"

#include "text/utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstring>
#include <ostream>

using qzutf8::AppendUtf16;
using qzutf8::AppendUtf8;

namespace {

// With "abc", pos 1 and n 1, only "b" is compared. A pos of 9 is cut to 3, leaving an empty range
// that equals an empty other and sorts before the rest. An n past the end is clipped by
// std::string itself.
template <class S>
int compareRange(const S& self, const S& other, std::size_t pos, std::size_t n) {
    if (pos > self.size()) pos = self.size();  // std::string would throw here
    int r = self.compare(pos, n, other);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Counts units, not bytes. Null gives 0, so callers form an empty range from it.
template <class Unit>
std::size_t zeroTerminatedLength(const Unit* p) {
    std::size_t n = 0;
    if (p)
        while (p[n]) ++n;
    return n;
}

// As wcwidth() counts, from ICU's properties so that the answer does not
// depend on the C library's locale. The soft hyphen and the marks that
// prepend a number (U+0600) show as one; the vowel and final jamo of Hangul
// join the syllable their leading consonant opens.
std::size_t columnsOf(UChar32 c) {
    // Must come before the switch: these are format characters and would count as 0 there.
    if (c == 0xAD || u_hasBinaryProperty(c, UCHAR_PREPENDED_CONCATENATION_MARK)) return 1;
    switch (u_charType(c)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR:
        case U_CONTROL_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return 0;
        default:
            break;
    }
    // Decomposed U+1112 U+1161 U+11AB counts 2 + 0 + 0, the same as the composed syllable U+D55C.
    const int jamo = u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE);
    if (jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO) return 0;
    const int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    // Characters of ambiguous width fall in with the narrow ones.
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

// The in-class initializers are only declarations; binding npos to a reference needs these
// definitions.
const std::size_t qz_utf8string::npos;
const std::size_t ucs2string::npos;

qz_utf8string::qz_utf8string(const char* text) {
    if (text) m_text = text;
}

// The length is taken as given, so the bytes may include zeros.
qz_utf8string::qz_utf8string(const char* bytes, std::size_t length) {
    if (bytes) m_text.assign(bytes, length);
}

qz_utf8string::qz_utf8string(const ucs2string& text) {
    AppendUtf8(m_text, text.data(), text.data() + text.size());
}

qz_utf8string::qz_utf8string(const char16_t* ucs2) {
    AppendUtf8(m_text, ucs2, ucs2 + zeroTerminatedLength(ucs2));
}

qz_utf8string::qz_utf8string(const unsigned short* ucs2) {
    // unsigned short and char16_t have the same size and representation.
    const char16_t* units = reinterpret_cast<const char16_t*>(ucs2);
    AppendUtf8(m_text, units, units + zeroTerminatedLength(ucs2));
}

qz_utf8string& qz_utf8string::operator=(const ucs2string& text) {
    std::string converted;
    AppendUtf8(converted, text.data(), text.data() + text.size());
    // Swapping last means that a conversion that throws leaves the old text intact.
    m_text.swap(converted);
    return *this;
}

qz_utf8string& qz_utf8string::operator=(const char* text) {
    if (text)
        m_text.assign(text);  // safe even when text points into m_text
    else
        m_text.clear();
    return *this;
}

qz_utf8string& qz_utf8string::assign(const char* bytes, std::size_t length) {
    if (bytes)
        m_text.assign(bytes, length);
    else
        m_text.clear();
    return *this;
}

qz_utf8string& qz_utf8string::operator+=(const char* text) {
    if (text) m_text.append(text);
    return *this;
}

// Goes through UTF-16 because ICU's macro reads that. Two wide ideographs are 6 bytes, 2 units and
// 4 columns.
std::size_t qz_utf8string::columns() const {
    std::u16string units;
    AppendUtf16(units, m_text.data(), m_text.data() + m_text.size());
    std::size_t n = 0;
    for (int32_t i = 0, length = int32_t(units.size()); i < length;) {
        UChar32 c;
        // The macro advances i itself, by two over a surrogate pair, so the loop header has no
        // increment.
        U16_NEXT(units.data(), i, length, c);
        n += columnsOf(c);
    }
    return n;
}

int qz_utf8string::compare_helper(const qz_utf8string& other, std::size_t pos, std::size_t n) const {
    // char_traits<char> compares as unsigned char, so this is byte order.
    return compareRange(m_text, other.m_text, pos, n);
}

qz_utf8string operator+(const qz_utf8string& a, const qz_utf8string& b) {
    qz_utf8string r(a);
    r += b;
    return r;
}

qz_utf8string operator+(const qz_utf8string& a, const char* b) {
    qz_utf8string r(a);
    r += b;
    return r;
}

// A null a becomes an empty string in the constructor, so the result is just b.
qz_utf8string operator+(const char* a, const qz_utf8string& b) {
    qz_utf8string r(a);
    r += b;
    return r;
}

// An unformatted write: embedded zeros are kept, and a stream width set with setw does not pad the
// text.
std::ostream& operator<<(std::ostream& os, const qz_utf8string& text) {
    return os.write(text.c_str(), static_cast<std::streamsize>(text.size()));
}

ucs2string::ucs2string(const qz_utf8string& text) {
    AppendUtf16(m_units, text.c_str(), text.c_str() + text.size());
}

ucs2string& ucs2string::assign(const unsigned char* utf8) {
    const char* text = reinterpret_cast<const char*>(utf8);
    // strlen must not see null; the null is passed on and clears the string.
    return assign(text, text ? std::strlen(text) : 0);
}

ucs2string& ucs2string::assign(const char* utf8, std::size_t length) {
    std::u16string converted;
    if (utf8) AppendUtf16(converted, utf8, utf8 + length);
    m_units.swap(converted);
    return *this;
}

int ucs2string::compare_helper(const ucs2string& other, std::size_t pos, std::size_t n) const {
    return compareRange(m_units, other.m_units, pos, n);
}
