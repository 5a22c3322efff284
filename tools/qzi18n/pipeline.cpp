#include "pipeline.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "cli_error.h"
#include "i18n/charset.h"
#include "i18n/replacements.h"
#include "i18n/stream.h"
#include "i18n/transformer.h"
#include "text/utf16le.h"
#include "text/utf8.h"

namespace {

// A byte that never begins a UTF-8 character: what the tool's own decoders
// write for something they cannot decode, so that the library's UTF-8
// decoder after them replaces (or leaves out) and counts it exactly once.
constexpr char kBroken[] = "\xFF";

std::string_view view(const char* data, unsigned int size) { return {data, size}; }

// The code point of the well-formed sequence at s, and its length.
uint32_t decodeUtf8(const char* s, std::size_t avail, std::size_t& length) {
    return qzutf8::decodeAt(reinterpret_cast<const unsigned char*>(s), avail, length);
}

// Byte charset to byte charset through the library's stream transformer,
// the checked one when replacements are counted.
class TransformStage final : public Stage {
  public:
    TransformStage(QZCharset* source, int sourceMode, QZCharset* target, int targetMode,
                   const ConversionSpec& spec) {
        std::unique_ptr<QZTransform> transform(QZTransform::Create(source, sourceMode, target, targetMode));
        if (spec.count) {
            checked = QZCheckedStreamTransformer::Create(transform.get(), spec.drop);
            stream.reset(checked);
        } else {
            stream.reset(QZStreamTransformer::Create(transform.get()));
        }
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
    uint64_t replacements() const override { return checked ? checked->GetReplacements().count : 0; }
    uint64_t firstReplacement() const { return checked ? checked->GetReplacements().firstOffset : 0; }

  private:
    std::unique_ptr<QZStreamTransformer> stream;
    QZCheckedStreamTransformer* checked = nullptr;  // stream, when counting
};

// A byte-order mark at the very start of the text is left out.
class MarkStripStage final : public Stage {
  public:
    explicit MarkStripStage(std::string_view mark) : mark(mark) {}
    void reset() override {
        held.clear();
        decided = false;
        removed = 0;
    }
    std::string_view convert(std::string_view piece) override {
        if (decided) return piece;
        held.append(piece);
        if (held.size() < mark.size() && mark.compare(0, held.size(), held) == 0) return {};
        decided = true;
        if (held.compare(0, mark.size(), mark) == 0) {
            held.erase(0, mark.size());
            removed = mark.size();
        }
        return held;
    }
    std::string_view flush() override {
        if (decided) return {};
        decided = true;
        return held;  // the start of a mark, and nothing after it
    }
    // Bytes left out at the start of the text.
    std::size_t stripped() const { return removed; }

  private:
    std::string_view mark;
    std::string held;
    bool decided = false;
    std::size_t removed = 0;
};

// US-ASCII read as UTF-8: a byte above 0x7F becomes 0xFF, which never starts
// a UTF-8 character, so that the UTF-8 decoder replaces (and counts) it
// exactly where it stands.
class AsciiInStage final : public Stage {
  public:
    void reset() override {}
    std::string_view convert(std::string_view piece) override {
        bytes.assign(piece);
        for (char& c : bytes)
            if (static_cast<unsigned char>(c) >= 0x80) c = '\xFF';
        return bytes;
    }
    std::string_view flush() override { return {}; }

  private:
    std::string bytes;
};

// UTF-8 from the library, always well formed, to US-ASCII: a character
// beyond it is "?", or a numeric reference when the output takes them. A
// U+FFFD the library wrote for a replacement of its own is not counted again.
class AsciiOutStage final : public Stage {
  public:
    AsciiOutStage(const Stage* library, bool references, bool drop)
        : library(library), references(references), drop(drop) {}
    void reset() override {
        held.clear();
        replaced = seen = credit = 0;
    }
    std::string_view convert(std::string_view piece) override {
        if (!drop) credit += library->replacements() - seen;  // each one a U+FFFD in `piece`
        seen = library->replacements();
        work.assign(held);
        work.append(piece);
        std::size_t ready = qzutf8::CompleteLength(work.data(), work.size());
        held.assign(work, ready, std::string::npos);
        out.clear();
        for (std::size_t i = 0, n = 0; i < ready; i += n) {
            const uint32_t cp = decodeUtf8(work.data() + i, ready - i, n);
            if (cp < 0x80) {
                out += char(cp);
            } else if (references) {
                out += "&#" + std::to_string(cp) + ";";
            } else if (cp == 0xFFFD && credit) {
                --credit;
                out += '?';
            } else {
                ++replaced;
                if (!drop) out += '?';
            }
        }
        return out;
    }
    std::string_view flush() override { return {}; }  // the library's output ends whole
    uint64_t replacements() const override { return replaced; }

  private:
    const Stage* library;
    bool references, drop;
    uint64_t replaced = 0, seen = 0, credit = 0;
    std::string held, work, out;
};

// UTF-16 bytes to UTF-8. A surrogate pair is one character, also when a
// piece ends between its halves; a lone surrogate and half a code unit at
// the end are broken input. Byte order: given, or (UTF-16) from the mark,
// which is then left out, little-endian without one.
class Utf16InStage final : public Stage {
  public:
    Utf16InStage(Form form, bool stripMark, bool mapping)
        : sniff(form == Form::Utf16),
          bigEndian(form == Form::Utf16Be),
          stripMark(stripMark || sniff),
          mapping(mapping) {
        initialBigEndian = bigEndian;
    }
    void reset() override {
        odd = -1;
        high = 0;
        units = consumed = produced = 0;
        bigEndian = initialBigEndian;
    }
    std::string_view convert(std::string_view piece) override {
        begin();
        for (char c : piece) {
            if (odd < 0) {
                odd = static_cast<unsigned char>(c);
                ++consumed;
                continue;
            }
            ++consumed;
            unit(bigEndian ? qzutf16le::UnitOf(c, char(odd)) : qzutf16le::UnitOf(char(odd), c));
            odd = -1;
        }
        return end();
    }
    std::string_view flush() override {
        begin();
        if (high) emit(kBroken, highAt);
        high = 0;
        if (odd >= 0) emit(kBroken, consumed - 1);
        odd = -1;
        return end();
    }
    // The input offset of the character that began at `offset` of the
    // output of the last call (when mapping).
    uint64_t sourceOf(uint64_t offset) const {
        auto after = std::upper_bound(starts.begin(), starts.end(), std::make_pair(offset, UINT64_MAX));
        return after == starts.begin() ? offset : std::prev(after)->second;
    }

  private:
    void begin() {
        out.clear();
        starts.clear();
    }
    std::string_view end() {
        produced += out.size();
        return out;
    }
    // Output for the character that began at input offset `at`.
    void emit(std::string_view bytes, uint64_t at) {
        if (mapping) starts.emplace_back(produced + out.size(), at);
        out.append(bytes);
    }
    void emit(uint32_t cp, uint64_t at) {
        char bytes[4];
        emit(std::string_view(bytes, qzutf8::encodeTo(bytes, cp)), at);
    }
    void unit(unsigned short u) {
        const uint64_t at = consumed - 2;
        if (units++ == 0) {
            if (sniff && (u == 0xFFFE || u == 0xFEFF)) {
                bigEndian = (u == 0xFFFE) != bigEndian;  // read the wrong way round: the other order
                return;
            }
            if (stripMark && u == 0xFEFF) return;
        }
        if (high) {
            unsigned short h = high;
            high = 0;
            if (qzutf8::isLowSurrogate(u)) return emit(qzutf8::combineSurrogates(h, u), highAt);
            emit(kBroken, highAt);
        }
        if (qzutf8::isHighSurrogate(u)) {
            high = u;
            highAt = at;
        } else if (qzutf8::isLowSurrogate(u)) {
            emit(kBroken, at);
        } else {
            emit(u, at);
        }
    }

    bool sniff, bigEndian, initialBigEndian = false, stripMark, mapping;
    int odd = -1;
    unsigned short high = 0;
    uint64_t highAt = 0;                                // input offset of `high`
    uint64_t units = 0, consumed = 0, produced = 0;     // since reset(): units read, input and output bytes
    std::vector<std::pair<uint64_t, uint64_t>> starts;  // output offset, input offset of each character
    std::string out;
};

// UTF-8 from the library, always well formed, to UTF-16 bytes.
class Utf16OutStage final : public Stage {
  public:
    explicit Utf16OutStage(bool bigEndian) : bigEndian(bigEndian) {}
    void reset() override { held.clear(); }
    std::string_view convert(std::string_view piece) override {
        work.assign(held);
        work.append(piece);
        std::size_t ready = qzutf8::CompleteLength(work.data(), work.size());
        held.assign(work, ready, std::string::npos);
        bytes.clear();
        for (std::size_t i = 0, n = 0; i < ready; i += n) {
            const uint32_t cp = decodeUtf8(work.data() + i, ready - i, n);
            if (cp >= 0x10000) {
                put(qzutf8::highSurrogateOf(cp));
                put(qzutf8::lowSurrogateOf(cp));
            } else {
                put(static_cast<unsigned short>(cp));
            }
        }
        return bytes;
    }
    std::string_view flush() override { return {}; }

  private:
    void put(unsigned short u) {
        char pair[2];
        qzutf16le::Store(pair, bigEndian ? static_cast<char16_t>(u >> 8 | u << 8) : u);
        bytes.append(pair, 2);
    }

    bool bigEndian;
    std::string held, work, bytes;
};

bool isUtf16(Form form) { return form == Form::Utf16 || form == Form::Utf16Le || form == Form::Utf16Be; }

}  // namespace

std::string_view markOf(const CharsetChoice& charset) {
    switch (charset.form) {
        case Form::Utf16:
        case Form::Utf16Le:
            return "\xFF\xFE";
        case Form::Utf16Be:
            return "\xFE\xFF";
        case Form::Ascii:
            return "";
        case Form::Bytes:
            return strcasecmp(charset.name.c_str(), "UTF-8") == 0 ? "\xEF\xBB\xBF" : "";
    }
    return "";
}

Pipeline::Pipeline(const ConversionSpec& spec) : counting(spec.count), stopAtFirst(spec.check) {
    const bool stripMark = spec.bom != Bom::Keep;
    if (isUtf16(spec.from.form)) {
        stages.emplace_back(
            utf16In = new Utf16InStage(spec.from.form, stripMark, spec.count && spec.sourceMode == 0));
    } else if (spec.from.form == Form::Ascii) {
        stages.emplace_back(new AsciiInStage);
    } else if (stripMark && !markOf(spec.from).empty()) {
        stages.emplace_back(markStrip = new MarkStripStage(markOf(spec.from)));
    }
    // A reference under way (QZMODE_IN_HTML) may have begun before the
    // UTF-16 stage's last output, which alone it can map back.
    exact = (!isUtf16(spec.from.form) || spec.sourceMode == 0) && spec.to.form != Form::Ascii;
    stages.emplace_back(library = new TransformStage(charset(spec.from.name), spec.sourceMode,
                                                     charset(spec.to.name), spec.targetMode, spec));
    if (isUtf16(spec.to.form)) {
        stages.emplace_back(new Utf16OutStage(spec.to.form == Form::Utf16Be));
    } else if (spec.to.form == Form::Ascii) {
        stages.emplace_back(new AsciiOutStage(
            library, (spec.targetMode & (QZMODE_OUT_HTML | QZMODE_OUT_NCR)) != 0, spec.drop));
    }
}

uint64_t Pipeline::placedFirst() const {
    const uint64_t first = static_cast<const TransformStage*>(library)->firstReplacement();
    if (utf16In) return static_cast<const Utf16InStage*>(utf16In)->sourceOf(first);
    return first + (markStrip ? static_cast<const MarkStripStage*>(markStrip)->stripped() : 0);
}

Pipeline::~Pipeline() {
    stages.clear();  // before the charsets their transforms were made from
}

void Pipeline::reset() {
    for (auto& stage : stages) stage->reset();
    found = false;
    offset = characterStart = first = 0;
}

uint64_t Pipeline::replacements() const {
    uint64_t sum = 0;
    for (const auto& stage : stages) sum += stage->replacements();
    return sum;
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
        throw CliError(EXIT_INTERNAL,
                       "no conversion data for " + name + " (its data library is not installed)");
    charsets.push_back(std::move(made));
    return charsets.back().get();
}
