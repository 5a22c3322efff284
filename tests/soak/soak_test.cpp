// Soak: for a fixed time, many threads convert through transformers of
// their own over transforms and charset groups they share, take and give
// back the standard charsets and transforms (so the registry builds and
// destroys them again and again), and make and drop groups and helpers of
// their own. Every result is checked against the one computed on a single
// thread beforehand, and resident memory must not grow between the first
// and the last quarter of the run.
//
// I18N_SOAK_SECONDS sets the duration (20 by default); the figures are
// printed at the end and recorded as test properties.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/core_support.h"
#include "i18n/group.h"
#include "i18n/helper.h"
#include "i18n/stream.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define I18N_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define I18N_SOAK_SANITIZED 1
#endif
#endif

// Texts in UTF-8 for the code pages the shared groups serve; markup and
// characters the code page lacks included, so every mode has work to do.
struct Sample {
    unsigned codePage;
    const char* utf8;
};
const Sample kSamples[] = {
    {932,
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 <a "
     "href='x'>&</a> \xEF\xBD\xB6\xEF\xBE\x85 \xE2\x82\xAC"},
    {936,
     "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC <p>\"\xE6\xB1\x89\xE5\xAD\x97\"</p> \xF0\x9F\x98\x80"},
    {949, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x85\x8D\xEC\x8A\xA4\xED\x8A\xB8 <b>&amp;</b>"},
    {1251,
     "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 "
     "\xE2\x84\x96 <i>'</i>"},
    {1252,
     "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
     "e \xE2\x82\xAC 10 <script>x&y</script> \xE2\x80\x9Cquoted\xE2\x80\x9D"},
};
constexpr size_t kSampleCount = sizeof kSamples / sizeof kSamples[0];
const unsigned kAnsiSample = 4;  // the ANSI code page is 1252

std::string convert(const QZTransform* t, const std::string& in) {
    std::unique_ptr<QZPCharTransformer> x(QZPCharTransformer::Create(t));
    if (!x) return "<no transformer>";
    const char* out = (*x)(in.data(), in.data() + in.size());
    return std::string(out, x->size());
}

// What one group and its code page's sample give, on one thread.
struct Shared {
    std::unique_ptr<QZCharsetGroup> group;
    QZTransform* transforms[5] = {};
    std::unique_ptr<QZTransform> toNcr;  // UTF-8 -> code page with references, made by us
    std::string utf8, codePage, expected[5], expectedNcr;
};

void prepare(Shared& s, const Sample& sample) {
    s.group.reset(QZCharsetGroup::Create(sample.codePage));
    ASSERT_NE(s.group, nullptr) << sample.codePage;
    for (int id = 0; id < 5; ++id) s.transforms[id] = s.group->GetTransform(QZTransformID(id));
    s.toNcr.reset(QZTransform::Create(s.group->GetCharset(QZCS_UTF8), 0, s.group->GetCharset(QZCS_CODEPAGE),
                                      QZMODE_OUT_NCR));
    s.utf8 = sample.utf8;
    s.codePage = convert(s.transforms[QZTR_UTF8_TO_CP], s.utf8);
    const std::string inputs[5] = {s.codePage, s.utf8, s.codePage,
                                   convert(s.transforms[QZTR_CP_TO_HTML], s.codePage), s.codePage};
    for (int id = 0; id < 5; ++id) s.expected[id] = convert(s.transforms[id], inputs[id]);
    s.expected[QZTR_HTML_TO_CP] = convert(s.transforms[QZTR_HTML_TO_CP], s.expected[QZTR_CP_TO_HTML]);
    s.expectedNcr = convert(s.toNcr.get(), s.utf8);
}

const std::string& inputOf(const Shared& s, int id) {
    switch (id) {
        case QZTR_UTF8_TO_CP:
            return s.utf8;
        case QZTR_HTML_TO_CP:
            return s.expected[QZTR_CP_TO_HTML];
        default:
            return s.codePage;
    }
}

struct Counters {
    std::atomic<long> conversions{0};
    std::atomic<long> wrong{0};
    std::mutex mutex;
    std::string firstWrong;  // what went wrong first, for the failure message

    void note(bool bad, const char* what, unsigned codePage, int id) {
        if (!bad) return;
        std::lock_guard<std::mutex> lock(mutex);
        if (firstWrong.empty())
            firstWrong = std::string(what) + ", code page " + std::to_string(codePage) + ", transform " +
                         std::to_string(id);
    }
};

// One thread's loop until `stop`.
void work(const std::vector<Shared>& shared, unsigned seed, const std::atomic<bool>& stop,
          Counters& counters) {
    std::mt19937 rng(seed);
    // Transformers of our own over the shared transforms, reused throughout.
    std::vector<std::unique_ptr<QZPCharTransformer>> mine;
    for (const Shared& s : shared)
        for (QZTransform* t : s.transforms) mine.emplace_back(QZPCharTransformer::Create(t));
    long done = 0, wrong = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        const size_t which = rng() % shared.size();
        const Shared& s = shared[which];
        const int id = int(rng() % 5);
        switch (rng() % 8) {
            default: {  // the common case: our transformer, a shared transform
                QZPCharTransformer& x = *mine[which * 5 + size_t(id)];
                const std::string& in = inputOf(s, id);
                const char* out = x(in.data(), in.data() + in.size());
                const bool bad = std::string(out, x.size()) != s.expected[id];
                counters.note(bad, "own transformer", kSamples[which].codePage, id);
                wrong += bad;
                break;
            }
            case 1: {  // a standard transform taken, used and given back
                const Shared& ansi = shared[kAnsiSample];
                QZTransform* t = QZTransform::GetTransform(QZTransformID(id));
                const bool bad = !t || convert(t, inputOf(ansi, id)) != ansi.expected[id];
                counters.note(bad, "standard transform", 1252, id);
                wrong += bad;
                QZTransform::ReleaseTransform(QZTransformID(id));
                break;
            }
            case 2: {  // a standard charset held across a conversion
                const QZCharsetID cs = QZCharsetID(rng() % 3);
                QZCharset* c = QZCharset::GetCharset(cs);
                const bool bad =
                    !c || (cs == QZCS_UTF8 && std::string(c->GetName()) != "UTF-8") ||
                    convert(shared[kAnsiSample].transforms[id], inputOf(shared[kAnsiSample], id)) !=
                        shared[kAnsiSample].expected[id];
                counters.note(bad, "standard charset", 1252, id);
                wrong += bad;
                QZCharset::ReleaseCharset(cs);
                break;
            }
            case 3: {  // a transform we made, shared; a chunked conversion through it
                std::unique_ptr<QZStreamTransformer> st(QZStreamTransformer::Create(s.toNcr.get()));
                const size_t cut = rng() % (s.utf8.size() + 1);
                std::string out;
                const char* piece = st->Convert(s.utf8.data(), s.utf8.data() + cut);
                out.append(piece, st->size());
                piece = st->Convert(s.utf8.data() + cut, s.utf8.data() + s.utf8.size());
                out.append(piece, st->size());
                piece = st->Flush();
                out.append(piece, st->size());
                counters.note(out != s.expectedNcr, "chunked", kSamples[which].codePage, id);
                wrong += out != s.expectedNcr;
                break;
            }
            case 4:
                if (rng() % 16 == 0) {  // now and then a group or a helper of our own
                    std::unique_ptr<QZCharsetGroup> g(QZCharsetGroup::Create(kSamples[which].codePage));
                    const bool bad =
                        !g || convert(g->GetTransform(QZTransformID(id)), inputOf(s, id)) != s.expected[id];
                    counters.note(bad, "group of our own", kSamples[which].codePage, id);
                    wrong += bad;
                } else if (rng() % 16 == 0) {
                    qz_i18n_helper helper;
                    const std::string& in = shared[kAnsiSample].codePage;
                    const bool bad = std::string(helper.qz_2_utf8()(in.c_str())) !=
                                     shared[kAnsiSample].expected[QZTR_CP_TO_UTF8];
                    counters.note(bad, "helper", 1252, QZTR_CP_TO_UTF8);
                    wrong += bad;
                }
                break;
        }
        ++done;
    }
    counters.conversions += done;
    counters.wrong += wrong;
}

long residentKiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

long median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int soakSeconds() {
    const char* s = std::getenv("I18N_SOAK_SECONDS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 20;
}

class Soak : public coretest::RegistryFixture {};

TEST_F(Soak, ThreadsConvertTakeAndReleaseWithStableMemory) {
    std::vector<Shared> shared(kSampleCount);
    for (size_t i = 0; i < kSampleCount; ++i) {
        prepare(shared[i], kSamples[i]);
        if (HasFatalFailure()) return;
    }
    // The standard transforms of the ANSI code page (1252) give what the
    // 1252 group gives: one expectation serves both.
    for (int id = 0; id < 5; ++id) {
        QZTransform* t = QZTransform::GetTransform(QZTransformID(id));
        ASSERT_EQ(convert(t, inputOf(shared[kAnsiSample], id)), shared[kAnsiSample].expected[id]) << id;
        QZTransform::ReleaseTransform(QZTransformID(id));
    }

    const unsigned threads = std::max(8u, std::min(16u, std::thread::hardware_concurrency()));
    const int seconds = soakSeconds();
    std::atomic<bool> stop{false};
    Counters counters;
    std::vector<std::thread> pool;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back(work, std::cref(shared), 1000 + i, std::cref(stop), std::ref(counters));

    // Resident memory sampled every 100 ms.
    std::vector<long> samples;
    const auto end = start + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        samples.push_back(residentKiB());
    }
    stop = true;
    for (std::thread& t : pool) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const size_t quarter = std::max<size_t>(1, samples.size() / 4);
    const long first = median(std::vector<long>(samples.begin(), samples.begin() + quarter));
    const long last = median(std::vector<long>(samples.end() - quarter, samples.end()));
    std::printf(
        "soak: %u threads, %ld conversions in %.1f s, resident memory %ld KiB (first quarter) -> %ld KiB "
        "(last quarter)\n",
        threads, counters.conversions.load(), elapsed, first, last);
    RecordProperty("threads", int(threads));
    RecordProperty("conversions", std::to_string(counters.conversions.load()));
    RecordProperty("first_quarter_kib", int(first));
    RecordProperty("last_quarter_kib", int(last));

    EXPECT_EQ(counters.wrong.load(), 0) << "first: " << counters.firstWrong;
    EXPECT_GT(counters.conversions.load(), long(threads));
    ASSERT_GT(first, 0);
#ifndef I18N_SOAK_SANITIZED
    // Steady state: no more than 10% (at least 4 MiB) above the first quarter.
    EXPECT_LE(last, first + std::max(first / 10, 4096L)) << "resident memory grew";
#else
    // The sanitizers keep freed memory in quarantine and shadow memory of
    // their own, so resident memory says nothing here; LeakSanitizer and
    // ThreadSanitizer check the run instead.
#endif
}

}  // namespace
