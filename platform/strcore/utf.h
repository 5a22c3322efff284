// UTF-8 <-> UTF-16 conversion used by the string types.
#ifndef STRCORE_UTF_H
#define STRCORE_UTF_H

#include <string>

namespace strcore_detail {

// Appends the UTF-16 of [begin, end). Each maximal ill-formed subpart
// (overlong forms, encoded surrogates, values past U+10FFFF, truncated
// sequences, stray continuation bytes) gives one U+FFFD.
void AppendUtf8AsUtf16(std::u16string& out, const char* begin, const char* end);

// Appends the UTF-8 of [begin, end). A surrogate pair becomes one 4-byte
// sequence; a lone surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(std::string& out, const char16_t* begin, const char16_t* end);

}  // namespace strcore_detail

#endif
