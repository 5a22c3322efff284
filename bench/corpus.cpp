/*
 * Builds benchmark text from the installed gettext catalogues. ReadScript parses a language's .mo
 * files, keeps the translations that the script's ICU converter can encode, and repeats them up to
 * the wanted size, once in the code page and once in UTF-8. Sample cuts a short string from that
 * UTF-8 text, so it needs a ScriptText made for the same Script. AsciiText takes the source
 * strings instead of the translations. A language without catalogues gives empty text, which
 * callers must be ready for.
 */
#include "corpus.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/uset.h>

#include "text/utf8.h"

namespace bench {
namespace {

// A .mo catalogue's (original, translation) pairs, the header left out.
std::vector<std::pair<std::string, std::string>> readCatalogue(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<std::string, std::string>> messages;
    // Reads past the end give 0, so a table entry lying wholly beyond the file becomes an empty
    // string; memcpy copes with unaligned offsets.
    auto word = [&](size_t at, bool swap) -> uint32_t {
        uint32_t w = 0;
        if (at + 4 <= data.size()) std::memcpy(&w, data.data() + at, 4);
        return swap ? __builtin_bswap32(w) : w;
    };
    // Five 32-bit header words make up these bytes, the last at 16 to 19.
    if (data.size() < 20) return messages;
    // A magic number that fails to match is tried again byte-swapped; a file matching neither way
    // yields no messages.
    const bool swap = word(0, false) != 0x950412de;
    if (swap && word(0, true) != 0x950412de) return messages;
    const uint32_t count = word(8, swap), originals = word(12, swap), translations = word(16, swap);
    // Each table entry is 8 bytes, length then offset: entry 2 of a table at 28 has them at 44 and
    // 48. The sum is taken in 64 bits so that a huge offset cannot wrap past the bounds check.
    auto string = [&](uint32_t table, uint32_t i) {
        const uint32_t length = word(table + 8 * i, swap), offset = word(table + 8 * i + 4, swap);
        if (uint64_t(offset) + length > data.size()) return std::string();
        std::string s = data.substr(offset, length);
        std::replace(s.begin(), s.end(), '\0', '\n');  // plural forms
        return s;
    };
    for (uint32_t i = 0; i < count; ++i) {
        std::string original = string(originals, i);
        if (!original.empty()) messages.emplace_back(std::move(original), string(translations, i));
    }
    return messages;
}

// Every catalogue of the language, files in name order.
std::vector<std::pair<std::string, std::string>> readLanguage(const std::string& language) {
    std::vector<std::filesystem::path> files;
    // With an error code the iterator does not throw on a missing directory; it starts at its end
    // and the result stays empty.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/usr/share/locale/" + language + "/LC_MESSAGES", error))
        if (entry.path().extension() == ".mo") files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the text the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& file : files) {
        auto messages = readCatalogue(file);
        all.insert(all.end(), messages.begin(), messages.end());
    }
    return all;
}

// Genesis 1:1-5 with its vowel points, for the pointed Hebrew the
// catalogues hardly have.
const char* const kPointedHebrew[] = {"בְּרֵאשִׁית בָּרָא אֱלֹהִים אֵת הַשָּׁמַיִם וְאֵת הָאָרֶץ׃",
                                      "וְהָאָרֶץ הָיְתָה תֹהוּ וָבֹהוּ וְחֹשֶׁךְ עַל־פְּנֵי תְהוֹם וְרוּחַ אֱלֹהִים מְרַחֶפֶת עַל־פְּנֵי הַמָּיִם׃",
                                      "וַיֹּאמֶר אֱלֹהִים יְהִי אוֹר וַיְהִי־אוֹר׃",
                                      "וַיַּרְא אֱלֹהִים אֶת־הָאוֹר כִּי־טוֹב וַיַּבְדֵּל אֱלֹהִים בֵּין הָאוֹר וּבֵין הַחֹשֶׁךְ׃",
                                      "וַיִּקְרָא אֱלֹהִים לָאוֹר יוֹם וְלַחֹשֶׁךְ קָרָא לָיְלָה וַיְהִי־עֶרֶב וַיְהִי־בֹקֶר יוֹם אֶחָד׃"};

// One code page's converter and the characters it maps both ways.
class Encoder {
  public:
    explicit Encoder(const char* icu) {
        UErrorCode status = U_ZERO_ERROR;
        converter = ucnv_open(icu, &status);
        set = uset_openEmpty();
        // ICU calls do nothing once status holds a failure, so one check after both is enough. The
        // round-trip set leaves out one-way fallback mappings.
        ucnv_getUnicodeSet(converter, set, UCNV_ROUNDTRIP_SET, &status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("ICU: ") + icu + ": " + u_errorName(status));
    }
    ~Encoder() {
        uset_close(set);
        ucnv_close(converter);
    }
    bool encodes(UChar32 c) const { return uset_contains(set, c); }
    bool encodes(const icu::UnicodeString& s) const {
        return uset_containsAllCodePoints(set, s.getBuffer(), s.length());
    }
    std::string encode(const icu::UnicodeString& s) const {
        std::string out(size_t(s.length()) * 4 + 4, '\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t n =
            ucnv_fromUChars(converter, out.data(), int32_t(out.size()), s.getBuffer(), s.length(), &status);
        // A failed conversion gives an empty string, which keep() takes as a rejection.
        out.resize(U_SUCCESS(status) ? size_t(n) : 0);
        return out;
    }

  private:
    UConverter* converter;
    USet* set;
};

// Vietnamese as windows-1258 writes it: the letters it has whole (with
// their circumflex, breve or horn) and the tone marks combining after them.
icu::UnicodeString composeFor(const Encoder& encoder, const icu::UnicodeString& text) {
    // Decomposes fully, then joins each letter with its marks while the result is still encodable.
    // U+1EA5 becomes a, U+0302, U+0301; the first two join as U+00E2, but adding U+0301 gives
    // U+1EA5 again, which windows-1258 lacks, so the tone mark stays separate.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        for (;;) {
            if (i >= decomposed.length()) break;
            const UChar32 mark = decomposed.char32At(i);
            const UChar32 both = nfc->composePair(c, mark);
            if (both < 0 || !encoder.encodes(both)) break;
            c = both;
            i += U16_LENGTH(mark);
        }
        out.append(c);
    }
    return out;
}

// Appends messages in turn until the next would pass `bytes`, then pads.
std::string fill(const std::vector<std::string>& messages, size_t bytes) {
    std::string text;
    if (messages.empty()) return text;
    text.reserve(bytes);
    // Ends only because no message is empty: each carries a newline. With messages of 5 and 7
    // bytes and room for 20, it takes 5, 7 and 5, then pads 3 spaces.
    for (size_t i = 0;; i = (i + 1) % messages.size()) {
        if (text.size() + messages[i].size() > bytes) break;
        text += messages[i];
    }
    text.append(bytes - text.size(), ' ');
    return text;
}

}  // namespace

ScriptText ReadScript(const Script& script, size_t bytes) {
    const Encoder encoder(script.icu);
    const bool vietnamese = std::strcmp(script.language, "vi") == 0;
    const bool hebrew = std::strcmp(script.language, "he") == 0;
    std::vector<std::string> codePage, utf8;
    // Adds to both lists or to neither, so they hold the same messages in the same order.
    auto keep = [&](const std::string& message) {
        icu::UnicodeString text = icu::UnicodeString::fromUTF8(message + "\n");
        if (vietnamese) text = composeFor(encoder, text);
        if (!encoder.encodes(text)) return false;
        std::string encoded = encoder.encode(text), back;
        if (encoded.empty()) return false;
        codePage.push_back(std::move(encoded));
        utf8.push_back(text.toUTF8String(back));
        return true;
    };
    // Only Hebrew advances this; at 4 the verse index is 1, at 20 it wraps to 0.
    size_t kept = 0;
    for (const auto& [original, translation] : readLanguage(script.language)) {
        if (translation.empty() || translation == original || !keep(translation)) continue;
        // A pointed verse after every fourth message.
        if (hebrew && ++kept % 4 == 0) keep(kPointedHebrew[kept / 4 % std::size(kPointedHebrew)]);
    }
    if (codePage.empty()) return {};
    return {fill(codePage, bytes), fill(utf8, bytes)};
}

std::string Sample(const Script& script, const ScriptText& text, size_t bytes, bool inCodePage) {
    const Encoder encoder(script.icu);
    // From the start of a message some way in, whole characters while they fit.
    size_t at = text.utf8.find('\n', std::min<size_t>(4096, text.utf8.size() / 2));
    at = at == std::string::npos ? 0 : at + 1;
    std::string sample;
    for (size_t end = at; end < text.utf8.size();) {
        do ++end;
        while (end < text.utf8.size() && qzutf8::isContinuation(static_cast<unsigned char>(text.utf8[end])));
        const std::string piece = text.utf8.substr(at, end - at);
        const std::string encoded = inCodePage ? encoder.encode(icu::UnicodeString::fromUTF8(piece)) : piece;
        // sample keeps the last piece that fitted: with 8 bytes and three-byte characters it holds
        // 6, and 2 spaces follow.
        if (encoded.size() > bytes) break;
        sample = encoded;
    }
    sample.append(bytes - sample.size(), ' ');
    return sample;
}

// Pure 7-bit text is the same bytes in windows-1252 and UTF-8, so one string can feed both
// directions.
std::string AsciiText(size_t bytes) {
    std::vector<std::string> messages;
    for (const auto& message : readLanguage("fr")) {
        const std::string& original = message.first;
        if (std::all_of(original.begin(), original.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            messages.push_back(original + "\n");
    }
    return fill(messages, bytes);
}

}  // namespace bench
