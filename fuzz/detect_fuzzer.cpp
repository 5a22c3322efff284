// The charset detector on any bytes in any pieces.
// Invariants: the ranking is the same, to the bit, whether the text comes
// in one piece or in chunks (a piece of the input repeated up to 32 times), with a small prefix as with the
// default; it is sorted, its confidences lie in [0, 1] and add up to at most 1; the name is the first
// candidate's or none.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "i18n/detect.h"

namespace {

struct Answer {
    const char* name;
    std::vector<QZDetectedCharset> ranking;
};

Answer detect(QZCharsetDetector& d, const std::string& text, const std::vector<size_t>& lengths) {
    d.Reset();
    fuzz::forEachChunk(text, lengths, [&](const char* b, const char* e) { d.Feed(b, e); });
    unsigned count = 0;
    const QZDetectedCharset* r = d.Ranking(count);
    return {d.Name(), std::vector<QZDetectedCharset>(r, r + count)};
}

void check(const Answer& a) {
    double sum = 0;
    for (std::size_t i = 0; i < a.ranking.size(); ++i) {
        const double c = a.ranking[i].confidence;
        FUZZ_CHECK(c >= 0 && c <= 1);
        FUZZ_CHECK(i == 0 || a.ranking[i - 1].confidence >= c);
        sum += c;
    }
    FUZZ_CHECK(sum <= 1 + 1e-9);
    FUZZ_CHECK(!a.name || (!a.ranking.empty() && a.name == a.ranking[0].name));
}

bool same(const Answer& a, const Answer& b) {
    if (a.name != b.name || a.ranking.size() != b.ranking.size()) return false;
    for (std::size_t i = 0; i < a.ranking.size(); ++i)
        if (a.ranking[i].codePage != b.ranking[i].codePage ||
            a.ranking[i].confidence != b.ranking[i].confidence)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const unsigned prefix = 1 + in.byte() * 4;
    const unsigned repeat = 1 + in.byte() % 32;  // long texts too, past where models stop reading
    std::vector<size_t> lengths = fuzz::chunkLengths(in);
    const std::string piece = in.rest();
    std::string text;
    for (unsigned i = 0; i < repeat; ++i) text += piece;
    for (size_t& n : lengths) n *= repeat;

    std::unique_ptr<QZCharsetDetector> whole(QZCharsetDetector::Create());
    FUZZ_CHECK(whole);
    const Answer one = detect(*whole, text, {});
    check(one);
    FUZZ_CHECK(same(one, detect(*whole, text, lengths)));
    FUZZ_CHECK(one.ranking.empty() == text.empty());

    std::unique_ptr<QZCharsetDetector> small(QZCharsetDetector::Create(prefix));
    FUZZ_CHECK(small);
    const Answer head = detect(*small, text.substr(0, prefix), {});
    check(head);
    FUZZ_CHECK(same(head, detect(*small, text, lengths)));
    return 0;
}
