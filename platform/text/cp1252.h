// Code page 1252, the 8-bit text of the registry and of .reg files, without
// the charset data libraries: the registry is read before any is loaded.
#ifndef I18N_TEXT_CP1252_H
#define I18N_TEXT_CP1252_H

#include <cstddef>
#include <string>

namespace qzcp1252 {

// The character of a byte; the five bytes Windows leaves undefined (81, 8D,
// 8F, 90, 9D) are the C1 controls of the same value, as Windows reads them.
char16_t Decode(unsigned char byte);
// The byte of a UTF-16 code unit, or -1 when code page 1252 lacks it.
int Encode(char16_t unit);

std::u16string ToUtf16(const std::string& bytes);
// Characters code page 1252 lacks become '?' (a surrogate pair one '?'),
// counted in *lost when lost is not null.
std::string FromUtf16(const std::u16string& text, std::size_t* lost);

// Stored text as UTF-8: text that is valid UTF-8 is taken as it is, any
// other bytes are read as code page 1252.
std::string StoredTextToUtf8(const char* bytes, std::size_t size);

}  // namespace qzcp1252

#endif
