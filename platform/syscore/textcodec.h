// The text conversions of .reg files: code page 1252 and UTF-16LE to and
// from the hives' UTF-8.
#ifndef SYSCORE_TEXTCODEC_H
#define SYSCORE_TEXTCODEC_H

#include <string>

namespace qzreg_detail {

std::u16string FromCp1252(const std::string& bytes);
// Characters code page 1252 lacks become '?', counted in *lost.
std::string ToCp1252(const std::u16string& text, std::size_t* lost);

std::u16string FromUtf16le(const char* bytes, std::size_t size);
std::string ToUtf16le(const std::u16string& text);

std::u16string FromUtf8(const std::string& text);
std::string ToUtf8(const std::u16string& text);
bool IsValidUtf8(const std::string& text);

// Stored text as characters: UTF-8 when it is valid, else code page 1252.
std::u16string StoredText(const std::string& text);

}  // namespace qzreg_detail

#endif
