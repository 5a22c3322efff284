/*
 * Builds benchmark texts from small vocabularies and a generator with a fixed seed. Each text
 * function gives fill a lambda that returns one random token, and fill joins tokens up to the
 * requested size. French tokens begin as UTF-8 and are then re-encoded or turned into references,
 * while Japanese and Chinese ones are composed directly as byte pairs of their code page. The
 * bytes depend on the order and number of random draws, so changing a threshold, a word list or a
 * draw changes the text from there on. RecodeUtf8 and NonAsciiShare work on finished texts.
 */
#include "text.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include <unicode/ucnv.h>

#include "text/utf8.h"

namespace bench {
namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
  public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next() {
        // Unsigned arithmetic wraps by definition, which keeps the sequence identical on every
        // platform.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be zero. The result runs from 0 to n - 1; the bias of the remainder is negligible
    // for ranges this small.
    unsigned below(unsigned n) { return unsigned(next() % n); }

  private:
    uint64_t state;
};

std::string icuConvert(const std::string& text, const char* to, const char* from) {
    UErrorCode status = U_ZERO_ERROR;
    // Four output bytes per input byte, plus some slack. If that were too little, ICU would report
    // an overflow, which U_FAILURE turns into an exception rather than a cut text.
    std::string out(text.size() * 4 + 16, '\0');
    int32_t n =
        ucnv_convert(to, from, out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
    out.resize(size_t(n));
    return out;
}

// Common words, about a third of them with an accented letter.
const char* const kWords[] = {
    "le", "la", "les", "de", "des", "du", "un", "une", "et", "est", "en", "que", "qui", "dans", "pour", "pas",
    "sur", "au", "avec", "ce", "il", "elle", "nous", "vous", "ils", "sont", "plus", "par", "mais", "comme",
    "on", "tout", "nos", "leur", "fait", "ville", "temps", "jour", "monde", "maison", "travail", "petit",
    "grand", "homme", "femme", "enfant", "pays", "rue", "livre", "table", "main", "soir", "matin", "chose",
    "chemin", "été", "très", "après", "déjà", "où", "même", "là", "être", "année", "français", "société",
    "économie", "développement", "problème", "première", "système", "général", "café", "hôtel", "forêt",
    "élève", "père", "mère", "frère", "fenêtre", "théâtre", "garçon", "leçon", "ça", "côté", "île", "août",
    "cœur", "début", "réponse", "vérité", "qualité", "école", "église", "à", "voilà",
    // plain words again, so that accented letters make about 5% of the bytes
    "le", "la", "les", "de", "des", "du", "un", "une", "et", "est", "en", "que", "qui", "dans", "pour", "pas",
    "sur", "au", "avec", "ce", "il", "elle", "nous", "vous", "ils", "sont", "plus", "par", "mais", "comme",
    "on", "tout", "nos", "leur", "fait", "ville", "temps", "jour", "monde", "maison", "travail", "petit",
    "grand", "homme", "femme", "enfant", "pays", "rue", "livre", "table", "main", "soir", "matin", "chose",
    "chemin", "question", "nombre", "moment", "pouvoir", "certain", "toujours", "encore", "place", "heure",
    "parole"};
// Letters outside windows-1252, rare, for the fallback mappings.
const char* const kForeign[] = {"Łódź", "Ōsaka", "Kraków", "Dvořák", "Erdős"};

// Keys are whole UTF-8 characters. A non-ASCII character added to the vocabulary needs an entry
// here, or toEntities writes "&#63;" for it.
const std::map<std::string, std::string>& entityNames() {
    static const std::map<std::string, std::string> names = {
        {"é", "&eacute;"}, {"è", "&egrave;"}, {"ê", "&ecirc;"}, {"à", "&agrave;"}, {"â", "&acirc;"},
        {"ç", "&ccedil;"}, {"î", "&icirc;"},  {"ô", "&ocirc;"}, {"û", "&ucirc;"},  {"ù", "&ugrave;"},
        {"«", "&laquo;"},  {"»", "&raquo;"},  {"œ", "&#339;"},  {"€", "&#8364;"},  {"ï", "&#xEF;"},
        {"’", "&rsquo;"},  {"–", "&ndash;"}};
    return names;
}

// Replaces each non-ASCII UTF-8 character by its reference.
std::string toEntities(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        size_t len;
        // Called only for len, the size of the character at i; the loop advances by nothing else.
        qzutf8::decodeAt(reinterpret_cast<const unsigned char*>(utf8.data()) + i, utf8.size() - i, len);
        std::string ch = utf8.substr(i, len);
        auto found = entityNames().find(ch);
        // ASCII is copied as it is, markup characters included, so the caller must escape those
        // first. "&#63;" is a question mark.
        out += len == 1 ? ch : found != entityNames().end() ? found->second : "&#63;";
        i += len;
    }
    return out;
}

// One French token (a word with its separator) in UTF-8.
std::string frenchToken(Random& random, French form) {
    // One roll picks the token, and each band's width is its share in thousandths: 12 to 22 gives
    // "€ ", or 1.1%. The tests must stay in ascending order, since each relies on the earlier ones
    // having returned.
    unsigned roll = random.below(1000);
    // The 5 is the size of kForeign and must follow it. In the other forms these rolls fall into
    // the next band.
    if (form == French::Utf8 && roll < 3) return std::string(kForeign[random.below(5)]) + " ";
    if (roll < 6) return "« ";
    if (roll < 12) return "» ";
    if (roll < 23) return "€ ";
    if (roll < 60) return ", ";
    if (roll < 75) return ". ";
    if (roll < 80) return "\n";
    // Only the markup forms use rolls 80 to 94. Elsewhere they drop through to "l’", which then
    // covers 80 to 96 instead of just 95 and 96.
    if (form == French::Cp1252Markup || form == French::HtmlEntities) {
        if (roll < 85) return "& ";
        if (roll < 88) return "<b>";
        if (roll < 91) return "</b> ";
        if (roll < 95) return "\"";
    }
    // No space after it, as the elision joins the next word.
    if (roll < 97) return "l’";
    if (roll < 99) return "– ";
    // The count comes from the array itself, and a word listed twice is twice as likely.
    return std::string(kWords[random.below(sizeof kWords / sizeof *kWords)]) + " ";
}

// Appends tokens until the next one would pass `bytes`, then pads.
template <class Next>
std::string fill(size_t bytes, Next next) {
    std::string text;
    text.reserve(bytes);
    for (;;) {
        std::string token = next();
        // The token that does not fit is dropped, not cut, so no character is split. With bytes =
        // 8, "dans " fits, "pour " would make 10, and three spaces fill the rest.
        if (text.size() + token.size() > bytes) break;
        text += token;
    }
    // Cannot underflow, since the loop never lets text grow past bytes.
    text.append(bytes - text.size(), ' ');
    return text;
}

void putPair(std::string& out, unsigned lead, unsigned trail) {
    out += char(lead);
    out += char(trail);
}

// A windows-932 kanji of JIS level 1 (leads 88-97; lead 88 starts at 9F).
void kanji(Random& random, std::string& out) {
    unsigned lead = 0x88 + random.below(16);
    unsigned trail;
    if (lead == 0x88) {
        // Gives 9F to FC, the part of this row that holds kanji.
        trail = 0x9F + random.below(0xFD - 0x9F);
    } else {
        // 188 values, 40 to FB, which the step below spreads over 40-7E and 80-FC.
        trail = 0x40 + random.below(188);
        if (trail >= 0x7F) ++trail;  // 7F is no trail byte
    }
    putPair(out, lead, trail);
}

// The callers draw with below(8), so that number must follow the length of this list.
const char* const kAscii[] = {"2024", "CPU", "OK", "Tokyo", "15", "PDF", "Web", "3.5"};

}  // namespace

std::string FrenchText(French form, size_t bytes) {
    // Seeded anew on each call, so equal arguments give equal texts, and a longer text of the same
    // form starts with the same tokens as a shorter one.
    Random random(0x1252);
    std::map<std::string, std::string> encoded;  // token cache: the vocabulary is small
    return fill(bytes, [&]() -> std::string {
        std::string token = frenchToken(random, form);
        if (form == French::Utf8) return token;
        if (form == French::HtmlEntities) {
            // The references of the markup itself, as a page would carry them.
            if (token == "& ") return "&amp; ";
            // The markup tokens are matched whole before toEntities, which would let their ASCII
            // through unescaped.
            if (token == "<b>") return "&lt;b&gt;";
            if (token == "</b> ") return "&lt;/b&gt; ";
            if (token == "\"") return "&quot;";
            return toEntities(token);
        }
        // Each distinct token goes through ICU once. fill then counts windows-1252 bytes: "été "
        // takes 4, not the 6 of UTF-8.
        auto found = encoded.find(token);
        if (found == encoded.end())
            found = encoded.emplace(token, icuConvert(token, "windows-1252", "UTF-8")).first;
        return found->second;
    });
}

std::string JapaneseCp932(size_t bytes) {
    Random random(0x932);
    return fill(bytes, [&]() {
        std::string token;
        // The bands are percentages of tokens, not of bytes: kanji runs take 40% of the rolls,
        // hiragana runs 35%, katakana runs 10%.
        unsigned roll = random.below(100);
        if (roll < 40) {
            for (unsigned n = 1 + random.below(3); n; --n) kanji(random, token);
        } else if (roll < 75) {
            // Trails 9F to F1, the 83 hiragana of row 82.
            for (unsigned n = 1 + random.below(5); n; --n) putPair(token, 0x82, 0x9F + random.below(0x53));
        } else if (roll < 85) {
            for (unsigned n = 2 + random.below(5); n; --n) {
                // 86 katakana: values from 7F up move one further, since 7F is no trail byte, so
                // the trails are 40-7E and 80-96.
                unsigned trail = 0x40 + random.below(0x56);
                putPair(token, 0x83, trail >= 0x7F ? trail + 1 : trail);
            }
        } else if (roll < 92) {
            token = kAscii[random.below(8)];
        } else if (roll < 96) {
            putPair(token, 0x81, 0x41);  // 、
        } else if (roll < 99) {
            putPair(token, 0x81, 0x42);  // 。
        } else {
            putPair(token, 0x81, 0x42);
            token += "\r\n";
        }
        return token;
    });
}

std::string ChineseCp936(size_t bytes) {
    Random random(0x936);
    return fill(bytes, [&]() {
        std::string token;
        unsigned roll = random.below(100);
        if (roll < 85) {
            for (unsigned n = 1 + random.below(4); n; --n) {
                // Leads B0 to D6 with trails A1 to FE. Row D7 is left out because its last five
                // cells are unassigned in GB2312.
                unsigned lead = 0xB0 + random.below(0xD7 - 0xB0);
                putPair(token, lead, 0xA1 + random.below(0x5E));
            }
        } else if (roll < 92) {
            token = kAscii[random.below(8)];
        } else if (roll < 96) {
            putPair(token, 0xA3, 0xAC);  // ，
        } else if (roll < 99) {
            putPair(token, 0xA1, 0xA3);  // 。
        } else {
            putPair(token, 0xA1, 0xA3);
            token += "\r\n";
        }
        return token;
    });
}

std::string RecodeUtf8(const std::string& text, const char* from, size_t bytes) {
    std::string utf8 = icuConvert(text, "UTF-8", from);
    // Cuts only a text that is too long, and between characters: with bytes = 10 and three-byte
    // characters, 9 bytes stay and one space follows.
    if (utf8.size() > bytes) utf8.resize(qzutf8::CompleteLength(utf8.data(), bytes));
    // The cut above guarantees size() <= bytes, so the unsigned subtraction cannot wrap.
    utf8.append(bytes - utf8.size(), ' ');
    return utf8;
}

double NonAsciiShare(const std::string& text) {
    size_t high = 0;
    // char may be signed, so without the cast bytes from 0x80 up could compare as negative. "été"
    // scores 2/3 in windows-1252 and 4/5 in UTF-8.
    for (char c : text) high += static_cast<unsigned char>(c) >= 0x80;
    // An empty text counts as 0, which avoids dividing zero by zero.
    return text.empty() ? 0 : double(high) / double(text.size());
}

}  // namespace bench
