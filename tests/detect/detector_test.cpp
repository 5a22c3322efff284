// The detector's answers at the edges (empty, ASCII, marks, UTF-8 and
// UTF-16 text, binary data, cut characters), its independence from how the
// text is split, its prefix, its names and its use from many threads.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "detect_corpus.h"
#include "i18n/catalog.h"
#include "i18n/detect.h"
#include "support/icu.h"

namespace {

using Detector = std::unique_ptr<QZCharsetDetector>;
using qztest::IcuConvert;

// Holds copies of the name and the ranking, so an answer can still be compared after its detector
// was reset or destroyed.
struct Answer {
    std::string name;  // "" for none
    std::vector<QZDetectedCharset> ranking;
};

// Feeds the text in pieces that end at the given offsets, then the remainder. The cuts must ascend
// and stay within the text; a cut at 0 gives an empty piece, and no cuts give the text in one
// call. The Reset lets one detector serve many texts.
Answer detectPieces(QZCharsetDetector& d, const std::string& text, const std::vector<std::size_t>& cuts) {
    d.Reset();
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        d.Feed(text.data() + from, text.data() + cut);
        from = cut;
    }
    d.Feed(text.data() + from, text.data() + text.size());
    unsigned count = 0;
    const QZDetectedCharset* r = d.Ranking(count);
    // Name() is null when there is no answer, and a std::string cannot be made from null.
    return {d.Name() ? d.Name() : "", std::vector<QZDetectedCharset>(r, r + count)};
}

Answer detect(const std::string& text) {
    Detector d(QZCharsetDetector::Create());
    return detectPieces(*d, text, {});
}

std::string icuName(unsigned codePage) { return "windows-" + std::to_string(codePage); }
// The detector's name for a code page, which differs from ICU's converter name for 949 alone among
// the samples.
std::string nameOf(unsigned codePage) { return codePage == 949 ? "KS_C_5601_1987" : icuName(codePage); }

// Loaded on the first call and kept, so the tests share one copy.
const std::vector<detect_corpus::Sample>& samples() {
    static const auto s = detect_corpus::load(DETECT_HELDOUT, 1024);
    return s;
}

// The seed fixes the bytes: mt19937 gives the same sequence with any standard library, so a
// failure can be repeated.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

TEST(Detector, Edges) {
    const std::string french =
        "Le fichier \xAB caf\xE9 \xBB n'a pas \xE9t\xE9 trouv\xE9 dans le r\xE9pertoire.\n";
    // Literals that hold NUL bytes are given with their length, since they would end at the first
    // NUL otherwise. Others are split after a hex escape when the next letter is a hex digit:
    // "\xE9" followed by "cision" in one literal would take the c into the escape.
    const struct {
        const char* what;
        std::string text;
        const char* name;  // "" for no answer
    } cases[] = {
        {"ASCII alone", "plain text, 7 bits\r\n\tand a tab", "US-ASCII"},
        {"UTF-8 mark", "\xEF\xBB\xBFplain", "UTF-8"},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "UTF-8"},
        {"UTF-16LE mark", std::string("\xFF\xFEh\0i\0", 6), "UCS-2LE"},
        {"UTF-16BE mark", std::string("\xFE\xFF\0h\0i", 6), "UCS-2BE"},
        {"UTF-8 without mark", "na\xC3\xAFve caf\xC3\xA9", "UTF-8"},
        {"UTF-8 cut at the end", "caf\xC3\xA9 \xE6\x97\xA5\xE6", "UTF-8"},
        {"UTF-8 cut at the start", "\xA5\xE6\x97\xA5 caf\xC3\xA9", "UTF-8"},
        {"one accented letter",
         "Pr\xE9"
         "cision",
         "windows-1252"},
        {"English with quotes and a dash",
         "It\x92s the \x93"
         "default\x94 \x96"
         " as shipped.",
         "windows-1252"},
        {"French", french, "windows-1252"},
        {"French cut before its last byte", french.substr(0, 30), "windows-1252"},
        {"French in UTF-16LE", IcuConvert(french, "windows-1252", "UTF-16LE"), "UCS-2LE"},
        {"French in UTF-16BE", IcuConvert(french, "windows-1252", "UTF-16BE"), "UCS-2BE"},
        {"NUL bytes in ASCII", std::string("abc\0\0\0\x01\x02\x03 def", 13), ""},
        {"random bytes", randomBytes(4096, 1), ""},
        {"random high bytes",
         [] {
             std::string s = randomBytes(4096, 2);
             // With the top bit set in each byte there is no ASCII and no zero byte left, so the
             // text has to be refused on other grounds than the plain random bytes.
             for (char& c : s) c |= '\x80';
             return s;
         }(),
         ""},
        {"control bytes", std::string(200, '\x01') + french, ""},
    };
    for (const auto& c : cases) {
        const Answer a = detect(c.text);
        EXPECT_EQ(a.name, c.name) << c.what;
        // Text without a name still has a ranking, only a weak one. Stopping here also keeps
        // ranking[0] below from reading an empty vector.
        ASSERT_FALSE(a.ranking.empty()) << c.what;
        if (!*c.name) {
            EXPECT_LT(a.ranking[0].confidence, 0.1) << c.what;
        }
        double sum = 0;
        for (std::size_t i = 0; i < a.ranking.size(); ++i) {
            sum += a.ranking[i].confidence;
            // The ranking runs from the most to the least likely; equal neighbours are allowed.
            if (i) {
                EXPECT_GE(a.ranking[i - 1].confidence, a.ranking[i].confidence) << c.what;
            }
        }
        // The confidences share out at most 1 between them; the small margin is for rounding in
        // the sum.
        EXPECT_LE(sum, 1.0 + 1e-9) << c.what;
    }
    // Without any bytes even the ranking is empty, unlike the nameless cases above.
    const Answer empty = detect("");
    EXPECT_EQ(empty.name, "");
    EXPECT_TRUE(empty.ranking.empty());
}

TEST(Detector, ExecutableIsNoText) {
    // The running test program itself, as Linux shows it. If it could not be opened, the text
    // would be empty, and the check for a ranking would fail.
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Answer a = detect(exe);
    EXPECT_EQ(a.name, "");
    ASSERT_FALSE(a.ranking.empty());
    EXPECT_LT(a.ranking[0].confidence, 0.1);
}

// Every held-out sample in UTF-8 and UTF-16 (without a mark), converted by
// ICU; and cut inside a character at both ends.
TEST(Detector, UnicodeFormsAndCutCharacters) {
    const auto isHigh = [](char c) { return (c & 0x80) != 0; };
    // Both top bits set mark the first byte of a UTF-8 character of several bytes; the bytes after
    // it have 10 there.
    const auto isLead = [](char c) { return (c & 0xC0) == 0xC0; };
    for (const auto& s : samples()) {
        const std::string where = s.language + " " + std::to_string(s.codePage);
        const std::string utf8 = IcuConvert(s.bytes, icuName(s.codePage).c_str(), "UTF-8");
        const bool ascii = std::none_of(utf8.begin(), utf8.end(), isHigh);
        EXPECT_EQ(detect(utf8).name, ascii ? "US-ASCII" : "UTF-8") << where;
        EXPECT_EQ(detect(IcuConvert(s.bytes, icuName(s.codePage).c_str(), "UTF-16LE")).name, "UCS-2LE")
            << where;
        EXPECT_EQ(detect(IcuConvert(s.bytes, icuName(s.codePage).c_str(), "UTF-16BE")).name, "UCS-2BE")
            << where;
        // UTF-16 of the characters beyond Latin, Greek and Cyrillic alone:
        // no zero bytes of spaces to tell it by.
        std::string wide;
        const std::string le = IcuConvert(s.bytes, icuName(s.codePage).c_str(), "UTF-16LE");
        // In UTF-16LE the second byte of a unit is its high one. Units below U+3000 are left out:
        // a space (20 00) goes, U+3042 (42 30) stays.
        for (std::size_t i = 0; i + 1 < le.size(); i += 2)
            if (static_cast<unsigned char>(le[i + 1]) >= 0x30) wide += le.substr(i, 2);
        // Asks for at least 32 units, so that a text with only a few such characters is not
        // judged.
        if (wide.size() >= 64) {
            EXPECT_EQ(detect(wide).name, "UCS-2LE") << where;
            EXPECT_EQ(detect(IcuConvert(wide, "UTF-16LE", "UTF-16BE")).name, "UCS-2BE") << where;
        }
        // UTF-8 cut inside its first and last characters, a whole one left.
        if (std::count_if(utf8.begin(), utf8.end(), isLead) >= 3) {
            const std::size_t lead = std::find_if(utf8.begin(), utf8.end(), isLead) - utf8.begin();
            const std::size_t last =
                utf8.size() - (std::find_if(utf8.rbegin(), utf8.rend(), isLead) - utf8.rbegin()) - 1;
            // Runs from just after the first lead byte up to and including the last one. For C3 A9
            // 20 C3 A9 20 C3 A9 these are at 0 and 6, so bytes 1 to 6 remain: a stray A9, a whole
            // character and a lone C3.
            EXPECT_EQ(detect(utf8.substr(lead + 1, last - lead)).name, "UTF-8") << where;
        }
        // A legacy text that starts with the second byte of a character.
        const std::size_t high = std::find_if(s.bytes.begin(), s.bytes.end(), isHigh) - s.bytes.begin();
        // Without a high byte find_if gives the end, and there is nothing to cut.
        if (high < s.bytes.size()) {
            const std::string rest = s.bytes.substr(high + 1);
            // The byte dropped may have been the only high one; what is left is then plain ASCII
            // and must be named so.
            const bool restAscii = std::none_of(rest.begin(), rest.end(), isHigh);
            EXPECT_EQ(detect(rest).name, restAscii ? "US-ASCII" : nameOf(s.codePage)) << where;
        }
    }
}

// Any split of a text gives the same ranking, to the last bit of each
// confidence.
TEST(Detector, SameAnswerForAnySplit) {
    // One detector takes each text whole and in pieces, so anything that Reset left behind would
    // show as a difference too.
    Detector d(QZCharsetDetector::Create());
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < samples().size(); i += 7) texts.push_back(samples()[i].bytes);
    texts.push_back(randomBytes(3000, 3));
    std::string languages;  // past the positions where unlikely models stop reading
    for (std::size_t i = 0; i < samples().size(); i += 3) languages += samples()[i].bytes;
    texts.push_back(languages.substr(0, 70000));
    // Starts at a fixed offset, wherever that falls in a line or character. substr throws if the
    // joined samples are shorter than 30000 bytes, which takes 30 of them at 1024 bytes each.
    texts.push_back(languages.substr(30000, 12000));
    texts.push_back(std::string("\xFF\xFEh\0i\0", 6));
    for (const std::string& text : texts) {
        const Answer whole = detectPieces(*d, text, {});
        for (int round = 0; round < 8; ++round) {
            std::vector<std::size_t> cuts;
            // Rounds 0 to 3 use pieces of 1 to 3 bytes, which split characters and marks; rounds 4
            // to 7 use pieces of up to 300. The first cut is at 0, so each round also begins with
            // an empty Feed.
            for (std::size_t at = 0; at < text.size(); at += 1 + random() % (round < 4 ? 3 : 300))
                cuts.push_back(at);
            const Answer split = detectPieces(*d, text, cuts);
            EXPECT_EQ(split.name, whole.name);
            ASSERT_EQ(split.ranking.size(), whole.ranking.size());
            for (std::size_t i = 0; i < split.ranking.size(); ++i) {
                EXPECT_STREQ(split.ranking[i].name, whole.ranking[i].name);
                // Compared without a tolerance: a sum whose rounding depended on where the pieces
                // end would fail here.
                EXPECT_EQ(split.ranking[i].confidence, whole.ranking[i].confidence);
            }
        }
    }
}

// Only the prefix counts: what follows it changes nothing.
TEST(Detector, ReadsItsPrefixOnly) {
    const std::string text = samples().front().bytes;
    const std::string zeros(4, '\0'), latin = "b\xE9";
    for (unsigned prefix : {1u, 100u, 1024u}) {
        Detector d(QZCharsetDetector::Create(prefix));
        Detector shortened(QZCharsetDetector::Create());
        const std::string head = text.substr(0, prefix);
        // False means that the detector wants no more. This holds for 1024 too, where the text
        // fills the prefix exactly.
        EXPECT_EQ(d->Feed(text.data(), text.data() + text.size()), false);
        // Zero bytes weigh heavily in telling text from binary data and UTF-16, so they would
        // likely change the name if they were read.
        EXPECT_EQ(d->Feed(zeros.data(), zeros.data() + zeros.size()), false);
        // The same first bytes given to a detector with the default prefix must lead to the same
        // name.
        shortened->Feed(head.data(), head.data() + head.size());
        EXPECT_STREQ(d->Name(), shortened->Name()) << prefix;
    }
    Detector d(QZCharsetDetector::Create());
    // One byte short of the prefix, so Feed still asks for more. Of the two bytes that follow, 'b'
    // takes the last place and \xE9 falls outside, which leaves pure ASCII.
    std::string big(QZCharsetDetector::kDefaultPrefix - 1, 'a');
    EXPECT_TRUE(d->Feed(big.data(), big.data() + big.size()));
    EXPECT_FALSE(d->Feed(latin.data(), latin.data() + latin.size()));
    EXPECT_STREQ(d->Name(), "US-ASCII");
}

// The names are those of the catalogue.
TEST(Detector, NamesAreTheCatalogues) {
    QZCharsetCatalog* catalog = QZCharsetCatalog::GetInstance();
    for (const auto& s : samples()) {
        unsigned count = 0;
        Detector d(QZCharsetDetector::Create());
        d->Feed(s.bytes.data(), s.bytes.data() + s.bytes.size());
        const QZDetectedCharset* r = d->Ranking(count);
        // Checks each entry of the ranking, not only the winner, as a caller may show the others
        // as well.
        for (unsigned i = 0; i < count; ++i) {
            if (r[i].codePage == 20127) continue;  // ASCII, which is no code page of the catalogue
            const char* name = nullptr;
            const char* webName = nullptr;
            ASSERT_TRUE(catalog->GetCPGroupNames(r[i].codePage, name, webName)) << r[i].codePage;
            EXPECT_STREQ(r[i].name, name);
        }
    }
}

// Detectors on many threads share the model and answer as one alone does.
TEST(Detector, ManyThreads) {
    std::vector<std::string> expected;
    for (const auto& s : samples()) expected.push_back(detect(s.bytes).name);
    std::vector<std::thread> threads;
    // One int for each thread, written by that thread alone. A vector<bool> would pack the flags
    // into shared bytes, and the threads would race.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &expected, &wrong] {
            Detector d(QZCharsetDetector::Create());
            // Even threads take the even samples and odd threads the odd ones, so from sample 6 on
            // four threads work on each.
            for (std::size_t i = t; i < samples().size(); i += 2)
                wrong[t] += detectPieces(*d, samples()[i].bytes, {}).name != expected[i];
        });
    // The threads hold references to `expected` and `wrong`, so they must end before the counts
    // are read and the vectors go away.
    for (auto& t : threads) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
