// The charset detector: every language model scores the prefix as it comes,
// the ranking weighs their scores against the marks and patterns of UTF-8
// and UTF-16.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/codepages.h"
#include "detect/model.h"
#include "detect/unicode_scan.h"
#include "i18n/detect.h"

namespace detect {
namespace {

constexpr unsigned kUtf8 = 65001, kUcs2le = 1200, kUcs2be = 1201, kAscii = 20127;

const char* nameOf(unsigned codePage) {
    if (const qzcp::CodePageInfo* cp = qzcp::findCodePage(codePage)) return cp->name;
    switch (codePage) {
        case kUtf8:
            return "UTF-8";
        case kUcs2le:
            return "UCS-2LE";
        case kUcs2be:
            return "UCS-2BE";
        default:
            return "US-ASCII";
    }
}

// Scores are likelihoods; as the bytes of a text are not independent
// evidence, a bit of cost difference counts for half a bit of confidence.
constexpr double kEvidencePerBit = 0.5;
// Each well-formed multi-byte sequence makes UTF-8 this many bits likelier
// than a legacy code page, whose text rarely forms one by chance.
constexpr double kBitsPerSequence = 6;
// Text costs about its language's typical cost per byte (held-out samples:
// at most 1.35 times that in 256 bytes, 1.75 in 64); bytes that cost more
// than kPlainRatio times that look less and less like text, and not at all
// from kNoTextRatio (random bytes: 2.3 and more).
constexpr double kPlainRatio = 1.5, kNoTextRatio = 2.2;
// The confidence in UTF-16 found by its characters alone.
constexpr double kUtf16WithoutSpaces = 0.9;
// Text that looks less like text than this has no answer.
constexpr double kAnswer = 0.5;
// Every kPruneEvery bytes of the text, models more than kPruneBits behind
// the best stop reading: their weight would be below 2^-1000 and later text
// hardly makes up for that. At fixed positions, so that any split gives the
// same answer.
constexpr std::uint64_t kPruneEvery = 4096;
constexpr std::uint64_t kPruneBits = 2048;

bool isControl(unsigned b) {
    return (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D && b != 0x1A && b != 0x1B) ||
           b == 0x7F;
}

struct SingleByteState {
    unsigned previous = SingleByteModel::kOther;
    std::uint64_t cost = 0;
    bool active = true;
};

// A double-byte text read from its first byte, and read from its second in
// case the prefix starts inside a character.
struct DoubleByteState {
    int lead[2] = {-1, -1};
    std::uint64_t cost[2] = {0, 0};
    bool active = true;
    std::uint64_t best() const { return std::min(cost[0], cost[1]); }
};

class Detector final : public QZCharsetDetector {
  public:
    Detector(const Model& model, unsigned prefix)
        : model(model), prefix(prefix), single(model.singleByte.size()), dbcs(model.doubleByte.size()) {
        ranking.reserve(model.singleByte.size() + model.doubleByte.size() + 2);
        Reset();
    }

    void Reset() override {
        fed = high = controls = 0;
        zeros[0] = zeros[1] = 0;
        mark = 0;
        utf8 = Utf8Scan();
        utf16[0] = Utf16Scan(false);
        utf16[1] = Utf16Scan(true);
        std::fill(single.begin(), single.end(), SingleByteState());
        std::fill(dbcs.begin(), dbcs.end(), DoubleByteState());
    }

    bool Feed(const char* begin, const char* end) override {
        if (!begin || end <= begin) return fed < prefix;
        const auto* p = reinterpret_cast<const unsigned char*>(begin);
        std::uint64_t left = std::min<std::uint64_t>(end - begin, prefix - fed);
        while (left) {
            const std::uint64_t n = std::min(left, kPruneEvery - fed % kPruneEvery);
            score(p, n);
            p += n;
            left -= n;
            if (fed % kPruneEvery == 0) prune();
        }
        return fed < prefix;
    }

    const QZDetectedCharset* Ranking(unsigned& count) override {
        rank();
        count = static_cast<unsigned>(ranking.size());
        return ranking.data();
    }

    const char* Name() override {
        rank();
        return answer;
    }

  private:
    void score(const unsigned char* p, std::uint64_t n) {
        scanUnicode(p, n);
        for (std::size_t i = 0; i < single.size(); ++i)
            if (single[i].active) scoreSingle(model.singleByte[i], single[i], p, n);
        for (std::size_t i = 0; i < dbcs.size(); ++i)
            if (dbcs[i].active) scoreDouble(model.doubleByte[i], dbcs[i], p, n);
        fed += n;
    }

    void prune() {
        std::uint64_t least = UINT64_MAX;
        for (const auto& s : single)
            if (s.active) least = std::min(least, s.cost);
        for (const auto& d : dbcs)
            if (d.active) least = std::min(least, d.best());
        const std::uint64_t limit = least + kPruneBits * kCostsPerBit;
        for (auto& s : single) s.active = s.active && s.cost <= limit;
        for (auto& d : dbcs) d.active = d.active && d.best() <= limit;
    }

    void scanUnicode(const unsigned char* p, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const unsigned b = p[i];
            const std::uint64_t at = fed + i;
            if (at < 3) mark |= b << (8 * at);
            high += b >> 7;
            controls += isControl(b);
            zeros[at & 1] += b == 0;
            utf8.add(b);
            utf16[0].add(b, at);
            utf16[1].add(b, at);
        }
    }

    static void scoreSingle(const SingleByteModel& m, SingleByteState& s, const unsigned char* p,
                            std::uint64_t n) {
        unsigned previous = s.previous;
        std::uint64_t cost = s.cost;
        for (std::uint64_t i = 0; i < n; ++i) {
            const unsigned c = m.classOf[p[i]];
            cost += m.pairCost[previous * SingleByteModel::kClasses + c] + m.byteCost[p[i]];
            previous = c;
        }
        s.previous = previous;
        s.cost = cost;
    }

    void scoreDouble(const DoubleByteModel& m, DoubleByteState& s, const unsigned char* p,
                     std::uint64_t n) const {
        for (int a = 0; a < 2; ++a) {
            const std::uint64_t skip = a == 1 && fed == 0 ? 1 : 0;
            int lead = s.lead[a];
            std::uint64_t cost = s.cost[a];
            for (std::uint64_t i = skip; i < n; ++i) {
                const unsigned b = p[i];
                if (lead >= 0) {
                    const unsigned c = m.pairCost(static_cast<unsigned>(lead), b);
                    cost += c;
                    lead = -1;
                    if (c < kMaxCost) continue;
                    // Not a character: the lead is paid for, the byte read again.
                }
                if (m.isLead[b])
                    lead = static_cast<int>(b);
                else
                    cost += m.singleCost[b];
            }
            s.lead[a] = lead;
            s.cost[a] = cost;
        }
    }

    void add(unsigned codePage, double confidence) {
        ranking.push_back(QZDetectedCharset{nameOf(codePage), codePage, confidence});
    }

    void only(unsigned codePage, double confidence = 1.0) {
        add(codePage, confidence);
        answer = ranking.front().name;
    }

    // A byte-order mark, or UTF-16 by its pattern: zero bytes on the side of
    // each unit's high byte (spaces, line breaks, Latin letters) and fewer on
    // the other (U+0300, U+0400...), and units that are characters of text.
    unsigned unicodeForm() const {
        if (fed >= 3 && mark == 0xBFBBEF) return kUtf8;
        if (fed >= 2 && (mark & 0xFFFF) == 0xFEFF) return kUcs2le;
        if (fed >= 2 && (mark & 0xFFFF) == 0xFFFE) return kUcs2be;
        for (int big = 0; big < 2; ++big) {
            const Utf16Scan& u = utf16[big];
            const std::uint64_t highZeros = zeros[big ? 0 : 1], lowZeros = zeros[big ? 1 : 0];
            if (u.unitCount() >= 2 && highZeros > 0 && lowZeros * 4 <= highZeros &&
                u.textUnitCount() * 100 >= u.unitCount() * 95 && u.spaceCount() > 0)
                return big ? kUcs2be : kUcs2le;
        }
        return 0;
    }

    // UTF-16 without the zero bytes of spaces and Latin letters (Chinese,
    // Japanese, Korean): nearly every unit of one byte order, and not of the
    // other, a character of text. Asked only of bytes no code page explains.
    unsigned utf16WithoutSpaces() const {
        auto text = [](const Utf16Scan& u) {
            return u.unitCount() >= 16 && u.textUnitCount() * 100 >= u.unitCount() * 99;
        };
        if (text(utf16[0]) != text(utf16[1])) return text(utf16[0]) ? kUcs2le : kUcs2be;
        return 0;
    }

    // The cost of the best language of each code page still reading.
    struct Best {
        unsigned codePage;
        double cost, typical;
    };
    static constexpr unsigned kMaxPages = 16;

    unsigned bestOfEachCodePage(Best* best) const {
        unsigned pages = 0;
        auto offer = [&](unsigned cp, std::uint64_t cost, double typical) {
            for (unsigned i = 0; i < pages; ++i)
                if (best[i].codePage == cp) {
                    if (cost < best[i].cost) best[i] = Best{cp, double(cost), typical};
                    return;
                }
            if (pages < kMaxPages) best[pages++] = Best{cp, double(cost), typical};
        };
        for (std::size_t i = 0; i < single.size(); ++i)
            if (single[i].active)
                offer(model.singleByte[i].codePage, single[i].cost, model.singleByte[i].typicalCost);
        for (std::size_t i = 0; i < dbcs.size(); ++i)
            if (dbcs[i].active)
                offer(model.doubleByte[i].codePage, dbcs[i].best(), model.doubleByte[i].typicalCost);
        return pages;
    }

    void rank() {
        ranking.clear();
        answer = nullptr;
        if (fed == 0) return;
        if (const unsigned form = unicodeForm()) return only(form);
        const bool binary = zeros[0] + zeros[1] > 0 || controls * 50 > fed;
        if (high == 0 && !binary) return only(kAscii);

        Best best[kMaxPages];
        const unsigned pages = bestOfEachCodePage(best);
        const Best* top = std::min_element(best, best + pages,
                                           [](const Best& a, const Best& b) { return a.cost < b.cost; });

        double weights[kMaxPages], total = 0;
        for (unsigned i = 0; i < pages; ++i)
            total += weights[i] = std::exp2(-(best[i].cost - top->cost) / kCostsPerBit * kEvidencePerBit);
        const bool utf8Text = utf8.isValid() && utf8.sequences() > 0;
        const double utf8Weight =
            utf8Text ? std::exp2(std::min(1000.0, kBitsPerSequence * utf8.sequences())) : 0;
        total += utf8Weight;

        // How much the best legacy reading looks like text at all.
        const double ratio = top->cost / fed / top->typical;
        double plausible =
            utf8Text ? 1.0
                     : std::min(1.0, std::max(0.0, (kNoTextRatio - ratio) / (kNoTextRatio - kPlainRatio)));
        if (binary) plausible = std::min(plausible, 0.05);

        if (!utf8Text && plausible < kAnswer) {
            if (const unsigned form = utf16WithoutSpaces()) return only(form, kUtf16WithoutSpaces);
        }
        if (utf8Text) add(kUtf8, utf8Weight / total * plausible);
        for (unsigned i = 0; i < pages; ++i) {
            const double confidence = weights[i] / total * plausible;
            if (confidence >= 0.001 || &best[i] == top) add(best[i].codePage, confidence);
        }
        // A total order, so that no sorting buffer is needed for a stable one.
        std::sort(ranking.begin(), ranking.end(), [](const QZDetectedCharset& a, const QZDetectedCharset& b) {
            return a.confidence != b.confidence ? a.confidence > b.confidence : a.codePage < b.codePage;
        });
        if (!binary && plausible >= kAnswer) answer = ranking.front().name;
    }

    const Model& model;
    const std::uint64_t prefix;
    std::uint64_t fed, high, controls, zeros[2];
    unsigned mark;
    Utf8Scan utf8;
    Utf16Scan utf16[2] = {Utf16Scan(false), Utf16Scan(true)};
    std::vector<SingleByteState> single;
    std::vector<DoubleByteState> dbcs;
    std::vector<QZDetectedCharset> ranking;
    const char* answer = nullptr;
};

}  // namespace
}  // namespace detect

QZCharsetDetector::~QZCharsetDetector() = default;

QZCharsetDetector* QZCharsetDetector::Create(unsigned int prefixBytes) {
    try {
        return new detect::Detector(detect::builtinModel(),
                                    prefixBytes ? prefixBytes : static_cast<unsigned>(kDefaultPrefix));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
