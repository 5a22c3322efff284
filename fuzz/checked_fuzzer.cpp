// The checked stream transformer for every charset and mode, in pieces the
// input chooses, against the plain transformer and itself.
//
// Input: source charset, target charset, modes (bit 5: leave replacements
// out), a piece size, then the text.
// Invariants: kept, the output is the plain transformer's; count and first
// offset do not depend on the pieces; the text before the first offset
// converts without a replacement; dropped, the count is the same.
#include <memory>
#include <string>
#include <vector>

#include "charsets.h"
#include "fuzz_support.h"
#include "i18n/replacements.h"
#include "i18n/transform.h"
#include "i18n/transformer.h"
#include "os/acp.h"

namespace {

const char* const kNames[] = {
    "windows-874",  "windows-932", "windows-936",  "KS_C_5601_1987", "windows-950",  "windows-1250",
    "windows-1252", "ISO-8859-1",  "windows-1253", "ISO-8859-8-I",   "windows-1258", "UTF-8",
};

struct Checked {
    std::string out;
    QZReplacementCount found;
};

Checked convert(const QZTransform* t, bool drop, const std::string& text, size_t piece) {
    std::unique_ptr<QZCheckedStreamTransformer> s(QZCheckedStreamTransformer::Create(t, drop));
    FUZZ_CHECK(s);
    Checked r;
    for (size_t at = 0; at < text.size(); at += piece) {
        const char* out = s->Convert(text.data() + at, text.data() + std::min(text.size(), at + piece));
        r.out.append(out, s->size());
    }
    const char* out = s->Flush();
    r.out.append(out, s->size());
    r.found = s->GetReplacements();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qzos::SetACPForTesting(1252);
    fuzz::charsets().open(kNames);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    QZCharset* source = fuzz::charsets().pick(in);
    QZCharset* target = fuzz::charsets().pick(in);
    const uint8_t modes = in.byte();
    const size_t piece = 1 + in.byte() * 64u;
    const std::string text = in.rest();
    std::unique_ptr<QZTransform> t(QZTransform::Create(source, modes & 3, target, (modes >> 2) & 7));
    FUZZ_CHECK(t);

    const Checked whole = convert(t.get(), false, text, text.size() + 1),
                  cut = convert(t.get(), false, text, piece);
    std::unique_ptr<QZPCharTransformer> plain(QZPCharTransformer::Create(t.get()));
    const char* out = (*plain)(text.data(), text.data() + text.size());
    FUZZ_CHECK(whole.out == std::string(out, plain->size()) && cut.out == whole.out);
    FUZZ_CHECK(cut.found.count == whole.found.count);
    if (whole.found.count) {
        FUZZ_CHECK(cut.found.firstOffset == whole.found.firstOffset && whole.found.firstOffset < text.size());
        FUZZ_CHECK(convert(t.get(), false, text.substr(0, whole.found.firstOffset), piece).found.count == 0);
    }
    FUZZ_CHECK(convert(t.get(), modes & 0x20, text, piece).found.count == whole.found.count);
    return 0;
}
