// Any transform between any two charsets, with any modes, on any bytes.
//
// Input: source charset, target charset, modes, chunk lengths, then the text.
// Invariants:
//  - converting in chunks (stream transformer) gives the whole conversion;
//  - output in UTF-8 is well-formed, whatever the input;
//  - the round-trip characters of a table-driven code page, taken from the
//    text, come back unchanged from code page -> UTF-8 -> code page.
#include <memory>
#include <string>
#include <vector>

#include "codec/tables.h"
#include "core/charsets.h"
#include "charsets.h"
#include "fuzz_support.h"
#include "i18n/catalog.h"
#include "i18n/stream.h"
#include "i18n/transform.h"
#include "i18n/transformer.h"
#include "os/acp.h"
#include "text/utf8.h"

namespace {

// Every charset name the catalogue knows, UTF-8 and the system default
// charset (here code page 932 through iconv, a double-byte one).
const char* const kNames[] = {
    "windows-874",  "windows-932",  "Shift-JIS",    "windows-936",  "KS_C_5601_1987",
    "windows-950",  "windows-1250", "windows-1251", "windows-1252", "ISO-8859-1",
    "windows-1253", "windows-1254", "windows-1255", "ISO-8859-8-I", "windows-1256",
    "windows-1257", "windows-1258", "UTF-8",        "default",
};
constexpr size_t kUtf8 = sizeof kNames / sizeof kNames[0] - 2;

std::string convertWhole(const QZTransform* t, const std::string& text) {
    std::unique_ptr<QZPCharTransformer> tr(QZPCharTransformer::Create(t));
    FUZZ_CHECK(tr);
    const char* out = (*tr)(text.data(), text.data() + text.size());
    FUZZ_CHECK(out && out[tr->size()] == '\0');
    return std::string(out, tr->size());
}

std::string convertChunked(const QZTransform* t, const std::string& text,
                           const std::vector<size_t>& lengths) {
    std::unique_ptr<QZStreamTransformer> st(QZStreamTransformer::Create(t));
    FUZZ_CHECK(st);
    std::string out;
    fuzz::forEachChunk(text, lengths, [&](const char* b, const char* e) {
        const char* piece = st->Convert(b, e);
        out.append(piece, st->size());
    });
    const char* last = st->Flush();
    out.append(last, st->size());
    return out;
}

// The characters of `text` that the code page maps both ways (decode entry
// and a non-fallback encode entry giving the same bytes back), in order.
std::string roundTripCharacters(const cs_data& d, const std::string& text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    std::string kept;
    while (p < end) {
        int32_t entry = d.decodeTable[*p];
        size_t n = 1;
        while (qztable::isLead(entry) && p + n < end) {
            const int32_t trail = qztable::trailIndexOf(entry);
            const uint32_t floor = qztable::trailFloor(d.decodeTable, trail);
            entry = p[n] > floor ? d.decodeTable[trail - int32_t(floor) + p[n]] : 0;
            ++n;
        }
        if (qztable::isChar(entry) && n <= 3) {
            uint32_t e = qztable::encodeEntry(d.encodeIndex, d.encodeEntries, qztable::unitOf(entry));
            uint32_t bytes = 0;
            for (size_t i = 0; i < n; ++i) bytes = (bytes << 8) | p[i];
            if (qztable::byteCount(e) == n && !qztable::isFallback(e) && (e & 0xFFFFFF) == bytes)
                kept.append(reinterpret_cast<const char*>(p), n);
        }
        p += n;
    }
    return kept;
}

void checkRoundTrip(QZCharset* codePage, QZCharset* utf8, const std::string& text) {
    const auto* table = dynamic_cast<const QZQZCharsetCharset*>(QZCharsetBase::From(codePage));
    if (!table) return;
    const std::string kept = roundTripCharacters(*table->Data(), text);
    std::unique_ptr<QZTransform> there(QZTransform::Create(codePage, 0, utf8, 0));
    std::unique_ptr<QZTransform> back(QZTransform::Create(utf8, 0, codePage, 0));
    const std::string viaUtf8 = convertWhole(there.get(), kept);
    FUZZ_CHECK(qzutf8::IsValidUtf8(viaUtf8));
    FUZZ_CHECK(convertWhole(back.get(), viaUtf8) == kept);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qzos::SetACPForTesting(932);
    fuzz::charsets().open(kNames);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    QZCharset* source = fuzz::charsets().pick(in);
    QZCharset* target = fuzz::charsets().pick(in);
    const uint8_t modes = in.byte();
    const int sourceMode = modes & 3;
    const int targetMode = (modes >> 2) & 7;
    const std::vector<size_t> lengths = fuzz::chunkLengths(in);
    const std::string text = in.rest();

    std::unique_ptr<QZTransform> t(QZTransform::Create(source, sourceMode, target, targetMode));
    FUZZ_CHECK(t);
    const std::string whole = convertWhole(t.get(), text);
    FUZZ_CHECK(convertChunked(t.get(), text, lengths) == whole);
    if (std::string(target->GetName()) == "UTF-8") FUZZ_CHECK(qzutf8::IsValidUtf8(whole));

    checkRoundTrip(source, fuzz::charsets().at(kUtf8), text);
    return 0;
}
