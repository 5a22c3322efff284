// The character iterators of every charset that has one, on any bytes.
//
// Input: charset, then the text (its own zero bytes included; the walk
// stops at the zero byte the text is given).
// Invariants: the forward walk moves by at least one byte, never passes the
// terminator, and meets the characters the decoder writes (a character
// beyond one code unit counts as U+FFFD); the inline fast path agrees; the
// backward walk from the end, with a walk state and without, meets the same
// boundaries and characters and reads nothing before the text (the text
// sits at the start of its own heap block, so AddressSanitizer sees such a
// read).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "i18n/charset.h"
#include "i18n/iterator.h"
#include "i18n/transform.h"
#include "i18n/transformer.h"
#include "text/utf8.h"

namespace {

const char* const kNames[] = {
    "windows-874",  "windows-932",  "Shift-JIS",    "windows-936",  "KS_C_5601_1987", "windows-950",
    "windows-1250", "windows-1251", "windows-1252", "ISO-8859-1",   "windows-1253",   "windows-1254",
    "windows-1255", "ISO-8859-8-I", "windows-1256", "windows-1257", "windows-1258",   "UTF-8",
};
constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

struct Walker {
    std::unique_ptr<QZCharset> charset;
    std::unique_ptr<QZPCharIterator> iterator;
    std::unique_ptr<QZToUnicodeTransform> decoding;
    std::unique_ptr<QZToUnicodePCharTransformer> decoder;
};

// Kept for the life of the process: the library's exit clean-up deletes
// the catalogue the charsets' records belong to.
std::vector<Walker>& walkers() {
    static std::vector<Walker>* all = new std::vector<Walker>;
    return *all;
}

// The decoder's units, a surrogate pair taken as one U+FFFD.
std::vector<unsigned short> decode(Walker& w, const char* begin, const char* end) {
    const unsigned short* u = (*w.decoder)(begin, end);
    const unsigned n = w.decoder->size();
    std::vector<unsigned short> out;
    for (unsigned i = 0; i < n; ++i) {
        const bool pair = qzutf8::isHighSurrogate(u[i]) && i + 1 < n && qzutf8::isLowSurrogate(u[i + 1]);
        out.push_back(pair ? qzutf8::kReplacement : u[i]);
        if (pair) ++i;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* name : kNames) {
        Walker w;
        w.charset.reset(QZCharset::Create(name));
        w.iterator.reset(QZPCharIterator::Create(w.charset.get()));
        w.decoding.reset(QZToUnicodeTransform::Create(w.charset.get(), 0));
        w.decoder.reset(QZToUnicodePCharTransformer::Create(w.decoding.get()));
        FUZZ_CHECK(w.iterator && w.decoder);
        walkers().push_back(std::move(w));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    Walker& w = walkers()[in.byte() % kCount];
    const std::string text = in.rest();

    std::unique_ptr<char[]> block(new char[text.size() + 1]);
    std::memcpy(block.get(), text.data(), text.size());
    block[text.size()] = '\0';
    const char* const begin = block.get();
    const char* const end = begin + text.size();

    std::vector<const char*> starts;
    std::vector<unsigned short> forward;
    for (const char* p = begin; p < end;) {
        starts.push_back(p);
        const char* quick = p;
        const unsigned short q = w.iterator->QuickGetUnicodeChar(quick);
        forward.push_back(w.iterator->GetUnicodeChar(p));
        FUZZ_CHECK(p > starts.back() && p <= end);
        FUZZ_CHECK(quick == p && q == forward.back());
    }
    FUZZ_CHECK(forward == decode(w, begin, end));

    for (bool withState : {false, true}) {
        QZPrevCharWalk walk;
        const auto back = [&](const char*& at) {
            return withState ? w.iterator->GetPrevUnicodeChar(at, begin, walk)
                             : w.iterator->GetPrevUnicodeChar(at, begin);
        };
        const char* p = end;
        for (size_t i = forward.size(); i-- > 0;) {
            const unsigned short u = back(p);
            FUZZ_CHECK(p == starts[i]);
            FUZZ_CHECK(u == forward[i]);
        }
        FUZZ_CHECK(back(p) == 0 && p == begin);
    }
    return 0;
}
