/*
 * Times a plain and a checked stream transformer over the same texts and prints one row for each
 * conversion. PrintCheckedTable builds the texts first, then makes both transformers from one
 * shared transform, so the two differ only in the stream layer. speed() drives either one through
 * the same interface, feeding 64 KiB pieces and flushing inside the timed span.
 */
#include "checked.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "i18n/replacements.h"
#include "text.h"

namespace bench {

namespace {

constexpr std::size_t kPiece = 64 * 1024;  // what qzi18n reads at a time

// MB/s of converting `text` piece by piece with `s`, median of `rounds`.
double speed(QZStreamTransformer& s, const std::string& text, int rounds) {
    std::vector<double> times;
    std::size_t written = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        s.Reset();
        for (std::size_t at = 0; at < text.size(); at += kPiece) {
            // The last piece may be short: 100,000 bytes go in as 65,536 and then 34,464.
            s.Convert(text.data() + at, text.data() + std::min(text.size(), at + kPiece));
            written += s.size();
        }
        s.Flush();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // No output gives 0, and zero rounds end there too, before times is indexed; an even count
    // takes the upper middle.
    return written ? double(text.size()) / times[times.size() / 2] / 1e6 : 0;
}

}  // namespace

void PrintCheckedTable(std::size_t bytes, int rounds) {
    const struct {
        const char *name, *from, *to;
        int toMode;
        std::string text;
    } cases[] = {
        {"UTF-8 -> windows-1252", "UTF-8", "windows-1252", QZMODE_OUT_FALLBACK,
         FrenchText(French::Utf8, bytes)},
        {"windows-1252 -> UTF-8", "windows-1252", "UTF-8", 0, FrenchText(French::Cp1252, bytes)},
        {"windows-932 -> UTF-8", "windows-932", "UTF-8", 0, JapaneseCp932(bytes)},
    };
    std::printf(
        "\n| counting replacements (64 KiB pieces) | stream | checked | checked/stream "
        "|\n|---|---:|---:|---:|\n");
    for (const auto& c : cases) {
        // Declaration order matters: destruction runs backwards, so the streams go before the
        // transform, and the transform before its charsets.
        std::unique_ptr<QZCharset> from(QZCharset::Create(c.from)), to(QZCharset::Create(c.to));
        std::unique_ptr<QZTransform> transform(QZTransform::Create(from.get(), 0, to.get(), c.toMode));
        std::unique_ptr<QZStreamTransformer> plain(QZStreamTransformer::Create(transform.get()));
        std::unique_ptr<QZCheckedStreamTransformer> checked(
            QZCheckedStreamTransformer::Create(transform.get(), false));
        const double p = speed(*plain, c.text, rounds), k = speed(*checked, c.text, rounds);
        std::printf("| %s | %.0f | %.0f | %.2fx |\n", c.name, p, k, k / p);
    }
}

}  // namespace bench
