// The URI coders on any bytes.
// Invariants: decoding the encoding gives the bytes back; the encoding holds
// only unreserved characters, '+' and "%XX" escapes; decoding any text never
// grows it, and in chunks gives what it gives in one piece.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/uri.h"
#include "fuzz_support.h"

namespace {

bool isEncodedByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!'()-._~+%", c) != nullptr;
}

std::string decodeChunked(const std::string& text, const std::vector<size_t>& lengths) {
    QZUriDecoderCtx ctx;
    ctx.Reset();
    fuzz::forEachChunk(text, lengths, [&](const char* b, const char* e) { ctx.Convert(b, e); });
    ctx.Flush();
    return std::string(ctx.result.data ? ctx.result.data : "", ctx.result.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::vector<size_t> lengths = fuzz::chunkLengths(in);
    const std::string text = in.rest();

    std::unique_ptr<QZUriEncoder> encoder(QZUriEncoder::Create());
    std::unique_ptr<QZUriDecoder> decoder(QZUriDecoder::Create());
    FUZZ_CHECK(encoder && decoder);

    const std::string encoded((*encoder)(text.data(), text.data() + text.size()), encoder->size());
    for (char c : encoded) FUZZ_CHECK(isEncodedByte(c));
    const std::string back((*decoder)(encoded.data(), encoded.data() + encoded.size()), decoder->size());
    FUZZ_CHECK(back == text);

    const std::string decoded((*decoder)(text.data(), text.data() + text.size()), decoder->size());
    FUZZ_CHECK(decoded.size() <= text.size());
    FUZZ_CHECK(decodeChunked(text, lengths) == decoded);
    return 0;
}
