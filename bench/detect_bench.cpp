// i18n_detect_bench: the charset detector against ICU's (ucsdet) and
// uchardet: accuracy on the held-out translations (samples of 1 KiB, 256
// and 64 bytes) and the time to detect a 1 KiB sample and a 1 MiB file,
// medians of the rounds. The library's detector reads its 64 KiB prefix of the
// file; the peers read all of what they are given.
//
//   i18n_detect_bench [HELDOUT_DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "detect_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median time of one call of `detect` on `text`, in microseconds.
double microseconds(const detect_corpus::Detect& detect, const std::string& text) {
    const int calls = std::max(1, static_cast<int>((4u << 20) / text.size()));
    std::vector<double> rounds;
    for (int r = 0; r < 9; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) detect(text);
        rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

std::string repeated(const std::string& text, std::size_t size) {
    std::string s;
    while (s.size() < size) s += text;
    s.resize(size);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : I18N_DETECT_HELDOUT;
    const std::vector<std::string> names = {"i18n", "ICU", "uchardet"};
    const std::vector<detect_corpus::Detect> detectors = {detect_corpus::library(), detect_corpus::icu(),
                                                          detect_corpus::uchardet()};
    for (std::size_t size : {1024u, 256u, 64u}) {
        const auto samples = detect_corpus::load(dir, size);
        if (samples.empty()) {
            std::fprintf(stderr, "no held-out samples in %s\n", dir.c_str());
            return 1;
        }
        std::vector<std::map<unsigned, detect_corpus::Score>> scores;
        for (const auto& d : detectors) scores.push_back(detect_corpus::measure(samples, d));
        std::printf("Right answers on %zu-byte samples\n%s\n", size,
                    detect_corpus::table(names, scores).c_str());
    }

    const auto sample = detect_corpus::load(dir, 1024);
    const std::string french = sample.front().bytes;
    std::string japanese;
    for (const auto& s : sample)
        if (s.codePage == 932) japanese += s.bytes;
    std::printf("Time per detection, microseconds (median of 9 rounds)\n%-28s", "input");
    for (const auto& n : names) std::printf(" %10s", n.c_str());
    std::printf("\n");
    const struct {
        const char* what;
        std::string text;
    } inputs[] = {
        {"1 KiB sample", french},
        {"1 MiB file, 1250 Czech", repeated(sample.front().bytes, 1u << 20)},
        {"1 MiB file, 932 Japanese", repeated(japanese, 1u << 20)},
    };
    for (const auto& in : inputs) {
        std::printf("%-28s", in.what);
        for (const auto& d : detectors) std::printf(" %10.1f", microseconds(d, in.text));
        std::printf("\n");
    }
    const std::uint64_t before = bench::AllocationCount();
    for (int i = 0; i < 100; ++i) detectors[0](inputs[1].text);
    std::printf("\nAllocations per detection (i18n, detector reused): %.2f\n",
                double(bench::AllocationCount() - before) / 100);
    return 0;
}
