// Accuracy on the held-out translations, with ICU's and uchardet's on the
// same samples beside it.
#include <gtest/gtest.h>

#include "detect_corpus.h"

namespace {

struct Case {
    std::size_t size;
    double least;  // percent right, per code page and overall
};

class Accuracy : public testing::TestWithParam<Case> {};

TEST_P(Accuracy, PerCodePage) {
    const auto samples = detect_corpus::load(DETECT_HELDOUT, GetParam().size);
    ASSERT_GT(samples.size(), 100u);
    const auto ours = detect_corpus::measure(samples, detect_corpus::library());
    std::cout << GetParam().size << "-byte samples\n"
              << detect_corpus::table({"i18n", "ICU", "uchardet"},
                                      {ours, detect_corpus::measure(samples, detect_corpus::icu()),
                                       detect_corpus::measure(samples, detect_corpus::uchardet())});
    for (const auto& s : ours) EXPECT_GE(s.second.percent(), GetParam().least) << "code page " << s.first;
}

INSTANTIATE_TEST_SUITE_P(Samples, Accuracy, testing::Values(Case{1024, 98}, Case{256, 90}),
                         [](const testing::TestParamInfo<Case>& c) {
                             return std::to_string(c.param.size) + "Bytes";
                         });

}  // namespace
