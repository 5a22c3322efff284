// Deterministic test texts, generated on every run (no downloads): the same
// seed gives the same bytes on every machine.
#ifndef I18N_BENCH_TEXT_H
#define I18N_BENCH_TEXT_H

#include <cstddef>
#include <string>

namespace bench {

enum class French {
    Cp1252,        // windows-1252 bytes
    Utf8,          // UTF-8, with a few letters outside windows-1252 (fallbacks)
    Cp1252Markup,  // windows-1252 with quotes, '&', '<', '>' and line breaks to escape
    HtmlEntities   // ASCII, every accented letter a named or numeric reference
};

// French-like prose, about 5% non-ASCII bytes in windows-1252; exactly
// `bytes` long, cut at a word boundary and padded with spaces.
std::string FrenchText(French form, size_t bytes);

// Japanese-like windows-932 text: kanji, hiragana, katakana, punctuation and
// some ASCII words and numbers.
std::string JapaneseCp932(size_t bytes);

// Chinese-like windows-936 text: GB2312 hanzi, punctuation, some ASCII.
std::string ChineseCp936(size_t bytes);

// `text` converted with ICU, then cut at a character boundary (UTF-8
// targets only) to at most `bytes` and padded with spaces to exactly that.
std::string RecodeUtf8(const std::string& text, const char* from, size_t bytes);

// Share of bytes >= 0x80.
double NonAsciiShare(const std::string& text);

}  // namespace bench

#endif
