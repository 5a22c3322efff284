// Many threads taking and giving back the standard charsets and transforms
// and converting through transformers of their own. Run under TSan by the
// sanitizer build (label "threads").
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/registry.h"
#include "i18n/group.h"
#include "i18n/helper.h"
#include "os/acp.h"

namespace {

struct Case {
    QZTransformID id;
    const char* in;
    const char* out;
};

const Case kCases[] = {
    {QZTR_CP_TO_UTF8, "caf\xe9 \x80", "caf\xc3\xa9 \xe2\x82\xac"},
    {QZTR_UTF8_TO_CP, "caf\xc3\xa9 \xe2\x82\xac", "caf\xe9 \x80"},
    {QZTR_CP_TO_HTML, "<\xe9&\x80>", "&lt;\xe9&amp;&#8364;&gt;"},
    {QZTR_HTML_TO_CP, "&lt;&eacute;&#8364;", "<\xe9\x80"},
    {QZTR_CPHTML_TO_WEB, "<b>\x80</b>", "<b>&#8364;</b>"},
};

// One thread's work; returns the number of wrong results.
int work(unsigned seed, int rounds) {
    std::mt19937 rng(seed);
    int wrong = 0;
    for (int round = 0; round < rounds; ++round) {
        const Case& c = kCases[rng() % 5];
        switch (rng() % 4) {
            case 0: {  // a standard transform and a transformer of our own
                QZTransform* t = QZTransform::GetTransform(c.id);
                std::unique_ptr<QZPCharTransformer> x(QZPCharTransformer::Create(t));
                if (!x || std::string((*x)(c.in)) != c.out) ++wrong;
                QZTransform::ReleaseTransform(c.id);
                break;
            }
            case 1: {  // a standard charset held across a conversion
                QZCharsetID id = QZCharsetID(rng() % 3);
                QZCharset* charset = QZCharset::GetCharset(id);
                std::unique_ptr<QZTransform> t(QZTransform::Create(charset, 0, charset, 0));
                std::unique_ptr<QZPCharTransformer> x(QZPCharTransformer::Create(t.get()));
                if (!x || std::string((*x)("plain text")) != "plain text") ++wrong;
                QZCharset::ReleaseCharset(id);
                break;
            }
            case 2: {  // a helper over the registries
                qz_i18n_helper helper;
                if (std::string(helper.qz_2_utf8()("\xe9")) != "\xc3\xa9") ++wrong;
                if (std::string(helper.html_2_qz()("&euro;")) != "\x80") ++wrong;
                break;
            }
            default: {  // a group of its own
                std::unique_ptr<QZCharsetGroup> group(QZCharsetGroup::Create(1252));
                std::unique_ptr<QZPCharTransformer> x(
                    group ? QZPCharTransformer::Create(group->GetTransform(c.id)) : nullptr);
                if (!x || std::string((*x)(c.in)) != c.out) ++wrong;
                break;
            }
        }
    }
    return wrong;
}

TEST(RegistryThreads, ManyThreadsTakeReleaseAndConvert) {
    qzos::SetACPForTesting(1252);
    qz_init_i18n();
    {
        std::unique_ptr<QZCharset> data(QZCharset::Create("ISO-8859-1"));
        ASSERT_STREQ(data->GetName(), "ISO-8859-1") << "charset data libraries not found";
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 8; ++i) threads.emplace_back([i, &wrong] { wrong += work(i + 1, 300); });
    for (std::thread& t : threads) t.join();
    qz_exit_i18n();
    EXPECT_EQ(wrong.load(), 0);
    // Everything taken was given back: both registries are empty again.
    EXPECT_FALSE(qzcore::TransformRegistryState().ready);
    EXPECT_FALSE(qzcore::CharsetRegistryState().ready);
    EXPECT_EQ(qzcore::TransformRegistryState().count, 0);
    EXPECT_EQ(qzcore::CharsetRegistryState().count, 0);
}

}  // namespace
