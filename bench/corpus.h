// Real text of each code page's script: the translated messages of the
// gettext catalogues the system has installed (/usr/share/locale), read
// straight from the .mo files, so that the benchmark runs offline on text
// people wrote, in its natural mix of letters, spaces, digits, punctuation
// and the odd ASCII word.
#ifndef I18N_BENCH_CORPUS_H
#define I18N_BENCH_CORPUS_H

#include <cstddef>
#include <string>

namespace bench {

struct Script {
    const char* language;  // the catalogues' directory under /usr/share/locale
    const char* label;     // the code page as the tables name it
    const char* charset;   // the library's name of it
    const char* icu;       // ICU's converter for it
    const char* iconv;     // glibc's name
    const char* note;      // what the text is
};

// The same messages in the code page and in UTF-8, each exactly `bytes`
// long (cut at a message, padded with spaces). Only messages the code page
// encodes whole are kept. Empty when the system has no catalogue for the
// language.
struct ScriptText {
    std::string codePage, utf8;
};
ScriptText ReadScript(const Script& script, size_t bytes);

// A piece of the text, whole characters from the start of a message, in the
// code page or in UTF-8, padded with spaces to exactly `bytes`.
std::string Sample(const Script& script, const ScriptText& text, size_t bytes, bool inCodePage);

// ASCII prose: the English originals of the French catalogues.
std::string AsciiText(size_t bytes);

}  // namespace bench

#endif
