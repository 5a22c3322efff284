#include "pipeline.h"

#include <strings.h>

#include "cli_error.h"
#include "i18n/stream.h"
#include "i18n/transformer.h"
#include "text/utf16le.h"
#include "text/utf8.h"

namespace {

std::string_view view(const char* data, unsigned int size) { return {data, size}; }

// Byte charset to byte charset through the library's stream transformer.
class TransformStage final : public Stage {
public:
    TransformStage(QZCharset* source, int sourceMode, QZCharset* target, int targetMode) {
        std::unique_ptr<QZTransform> transform(QZTransform::Create(source, sourceMode, target, targetMode));
        stream.reset(QZStreamTransformer::Create(transform.get()));
        if (!stream) throw CliError(EXIT_INTERNAL, "cannot create the conversion");
    }
    void reset() override { stream->Reset(); }
    std::string_view convert(std::string_view piece) override {
        const char* out = stream->Convert(piece.data(), piece.data() + piece.size());
        return view(out, stream->size());
    }
    std::string_view flush() override {
        const char* out = stream->Flush();
        return view(out, stream->size());
    }

private:
    std::unique_ptr<QZStreamTransformer> stream;
};

// UCS-2LE bytes to a byte charset. Encoders are stateless per code unit
// except for a surrogate pair, which is one character: a piece that ends in
// a high surrogate (or in half a code unit) keeps it for the next piece.
class Ucs2LeInStage final : public Stage {
public:
    Ucs2LeInStage(QZCharset* target, int targetMode) {
        std::unique_ptr<QZFromUnicodeTransform> transform(QZFromUnicodeTransform::Create(target, targetMode));
        encoder.reset(QZFromUnicodePCharTransformer::Create(transform.get()));
        if (!encoder) throw CliError(EXIT_INTERNAL, "cannot create the conversion from UCS-2LE");
    }
    void reset() override {
        oddByte = -1;
        heldHigh = 0;
    }
    std::string_view convert(std::string_view piece) override {
        units.clear();
        takeHeld();
        std::size_t i = 0;
        if (oddByte >= 0 && !piece.empty()) {
            units.push_back(qzutf16le::UnitOf(char(oddByte), piece[0]));
            oddByte = -1;
            i = 1;
        }
        for (; i + 1 < piece.size(); i += 2) units.push_back(qzutf16le::UnitOf(piece[i], piece[i + 1]));
        if (i < piece.size()) oddByte = static_cast<unsigned char>(piece[i]);
        if (!units.empty() && qzutf8::isHighSurrogate(units.back())) {
            heldHigh = units.back();
            units.pop_back();
        }
        return encode();
    }
    // A lone high surrogate at the end goes to the encoder, which replaces
    // it; half a code unit is a broken character.
    std::string_view flush() override {
        units.clear();
        takeHeld();
        if (oddByte >= 0) units.push_back(qzutf8::kReplacement);
        oddByte = -1;
        return encode();
    }

private:
    void takeHeld() {
        if (heldHigh) units.push_back(heldHigh);
        heldHigh = 0;
    }
    std::string_view encode() {
        const char* out = (*encoder)(units.data(), units.data() + units.size());
        return view(out, encoder->size());
    }

    std::unique_ptr<QZFromUnicodePCharTransformer> encoder;
    std::vector<unsigned short> units;
    int oddByte = -1;
    unsigned short heldHigh = 0;
};

// UTF-8 bytes to UCS-2LE bytes.
class Ucs2LeOutStage final : public Stage {
public:
    explicit Ucs2LeOutStage(QZCharset* utf8) {
        std::unique_ptr<QZToUnicodeTransform> transform(QZToUnicodeTransform::Create(utf8, 0));
        decoder.reset(QZToUnicodePCharTransformer::Create(transform.get()));
        if (!decoder) throw CliError(EXIT_INTERNAL, "cannot create the conversion to UCS-2LE");
    }
    void reset() override { held.clear(); }
    std::string_view convert(std::string_view piece) override {
        work.assign(held);
        work.append(piece);
        std::size_t ready = qzutf8::CompleteLength(work.data(), work.size());
        held.assign(work, ready, std::string::npos);
        return decode(work.data(), ready);
    }
    std::string_view flush() override {
        work.swap(held);
        held.clear();
        return decode(work.data(), work.size());
    }

private:
    std::string_view decode(const char* data, std::size_t size) {
        const unsigned short* units = (*decoder)(data, data + size);
        bytes.resize(std::size_t(decoder->size()) * 2);
        for (unsigned int i = 0; i < decoder->size(); ++i) qzutf16le::Store(&bytes[2 * i], units[i]);
        return bytes;
    }

    std::unique_ptr<QZToUnicodePCharTransformer> decoder;
    std::string held, work, bytes;
};

}  // namespace

Pipeline::Pipeline(const ConversionSpec& spec) {
    const std::string target = spec.to.ucs2le ? "UTF-8" : spec.to.name;
    if (spec.from.ucs2le && spec.sourceMode == 0) {
        stages.emplace_back(new Ucs2LeInStage(charset(target), spec.targetMode));
    } else if (spec.from.ucs2le) {
        // Reading HTML needs a byte decoder: go through UTF-8.
        stages.emplace_back(new Ucs2LeInStage(charset("UTF-8"), 0));
        stages.emplace_back(new TransformStage(charset("UTF-8"), spec.sourceMode, charset(target), spec.targetMode));
    } else {
        stages.emplace_back(new TransformStage(charset(spec.from.name), spec.sourceMode, charset(target), spec.targetMode));
    }
    if (spec.to.ucs2le) stages.emplace_back(new Ucs2LeOutStage(charset("UTF-8")));
}

Pipeline::~Pipeline() {
    stages.clear();  // before the charsets their transforms were made from
}

void Pipeline::reset() {
    for (auto& stage : stages) stage->reset();
}

std::string_view Pipeline::run(std::size_t first, std::string_view data) {
    for (std::size_t i = first; i < stages.size(); ++i) data = stages[i]->convert(data);
    return data;
}

// A name the catalogue lists but whose data library is missing would give
// the system default charset instead: refuse rather than convert wrongly.
QZCharset* Pipeline::charset(const std::string& name) {
    for (auto& made : charsets)
        if (name == made->GetName()) return made.get();
    std::unique_ptr<QZCharset> made(QZCharset::Create(name.c_str()));
    if (!made) throw CliError(EXIT_INTERNAL, "cannot create charset " + name);
    if (strcasecmp(made->GetName(), name.c_str()) != 0)
        throw CliError(EXIT_INTERNAL, "no conversion data for " + name + " (its data library is not installed)");
    charsets.push_back(std::move(made));
    return charsets.back().get();
}
