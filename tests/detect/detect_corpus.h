// The held-out samples of the detector's languages and the peers it is
// measured against, shared by the accuracy test and the benchmark.
#ifndef I18N_TESTS_DETECT_CORPUS_H
#define I18N_TESTS_DETECT_CORPUS_H

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace detect_corpus {

struct Sample {
    std::string language;
    unsigned codePage;
    std::string bytes;
};

// Translations the model was not built from, one file per language
// (<language>-<code page>.txt, in that code page, one string a line), cut
// into samples of `size` bytes that start at a line; the last character of
// a sample may be cut.
std::vector<Sample> load(const std::string& directory, std::size_t size);

// A detector under measure: the Windows code page it names for the bytes,
// 0 for none.
using Detect = std::function<unsigned(const std::string&)>;
Detect library();
Detect icu();       // ucsdet_detect
Detect uchardet();  // uchardet_handle_data

struct Score {
    unsigned right = 0, total = 0;
    double percent() const { return total ? 100.0 * right / total : 0; }
};
// Per code page, and overall under code page 0. For a sample in ASCII alone,
// US-ASCII and UTF-8 are right too.
std::map<unsigned, Score> measure(const std::vector<Sample>& samples, const Detect& detect);

// The per-code-page table of several detectors' scores, for printing.
std::string table(const std::vector<std::string>& names,
                  const std::vector<std::map<unsigned, Score>>& scores);

}  // namespace detect_corpus

#endif
