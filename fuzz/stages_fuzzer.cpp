// A bytes-to-bytes transform, fused kernel or not, against its own stages
// built apart: decoding to UCS-2 with the source charset and mode, then
// encoding with the target charset and mode, for every charset and mode.
//
// Input: source charset, target charset, modes (bit 6: the kernels without
// the instructions beyond the baseline), then the text.
// Invariant: the transform's output is the encoder's output for the
// decoder's output, byte for byte.
#include <memory>
#include <string>
#include <vector>

#include "codec/fused.h"
#include "charsets.h"
#include "fuzz_support.h"
#include "i18n/transform.h"
#include "i18n/transformer.h"
#include "os/acp.h"

namespace {

const char* const kNames[] = {
    "windows-874",  "windows-932",  "Shift-JIS",    "windows-936",  "KS_C_5601_1987",
    "windows-950",  "windows-1250", "windows-1251", "windows-1252", "ISO-8859-1",
    "windows-1253", "windows-1254", "windows-1255", "ISO-8859-8-I", "windows-1256",
    "windows-1257", "windows-1258", "UTF-8",        "default",
};

std::string transformed(QZCharset* source, int sourceMode, QZCharset* target, int targetMode,
                        const std::string& text) {
    std::unique_ptr<QZTransform> t(QZTransform::Create(source, sourceMode, target, targetMode));
    FUZZ_CHECK(t);
    std::unique_ptr<QZPCharTransformer> tr(QZPCharTransformer::Create(t.get()));
    FUZZ_CHECK(tr);
    const char* out = (*tr)(text.data(), text.data() + text.size());
    return std::string(out, tr->size());
}

std::string staged(QZCharset* source, int sourceMode, QZCharset* target, int targetMode,
                   const std::string& text) {
    std::unique_ptr<QZToUnicodeTransform> in(QZToUnicodeTransform::Create(source, sourceMode));
    std::unique_ptr<QZFromUnicodeTransform> out(QZFromUnicodeTransform::Create(target, targetMode));
    FUZZ_CHECK(in && out);
    std::unique_ptr<QZToUnicodePCharTransformer> decode(QZToUnicodePCharTransformer::Create(in.get()));
    std::unique_ptr<QZFromUnicodePCharTransformer> encode(QZFromUnicodePCharTransformer::Create(out.get()));
    FUZZ_CHECK(decode && encode);
    const unsigned short* units = (*decode)(text.data(), text.data() + text.size());
    const char* bytes = (*encode)(units, units + decode->size());
    return std::string(bytes, encode->size());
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
    const std::string text = in.rest();

    qzfused::LimitSimd(modes & 0x40 ? qzfused::Simd::Baseline : qzfused::Simd::Ssse3);
    FUZZ_CHECK(transformed(source, sourceMode, target, targetMode, text) ==
               staged(source, sourceMode, target, targetMode, text));
    return 0;
}
