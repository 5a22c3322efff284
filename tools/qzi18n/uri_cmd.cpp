// qzi18n uri encode|decode: percent-escaping of bytes for URI query strings.
#include <memory>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "i18n/uri.h"
#include "stream_io.h"

namespace {

// The decoder reads an escape as "%" and the two bytes after it. A chunk
// that ends inside an escape keeps those bytes back for the next one, so
// that any chunking gives the result of one whole-input conversion.
std::size_t completeEscapes(const char* data, std::size_t size) {
    std::size_t cut = size;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '%') continue;
        // An escape needs three bytes from its "%". In "ab%4" the "%" is at 2 with two bytes left,
        // so the cut is 2 and "%4" waits; "ab%41" is passed whole.
        if (size - i <= 2) {
            cut = i;
            break;
        }
        // Skips the escape's two bytes, so a "%" among them does not start another: "a%%4" is
        // complete, with a cut of 4.
        i += 2;
    }
    return cut;
}

// `pending` carries over at most two bytes when decoding and none when encoding, so memory stays
// bounded by the chunk size.
template <typename Coder>
void streamStdin(Coder& coder, bool decoding) {
    InputFiles input({});
    OutputTarget output("");
    std::vector<char> chunk(kDefaultChunkSize);
    std::string pending;
    for (;;) {
        std::size_t n = input.read(0, chunk);
        if (n == 0) break;
        pending.append(chunk.data(), n);
        std::size_t ready = decoding ? completeEscapes(pending.data(), pending.size()) : pending.size();
        const char* result = coder(pending.data(), pending.data() + ready);
        // size() belongs to the latest conversion, so it is read before the coder is called again.
        output.write(result, coder.size());
        pending.erase(0, ready);
    }
    // Only decoding gets here with bytes left, an escape cut off by the end of input; the decoder
    // still receives it, so nothing is dropped.
    if (!pending.empty()) {
        const char* result = coder(pending.data(), pending.data() + pending.size());
        output.write(result, coder.size());
    }
}

template <typename Coder>
void run(Coder* created, const std::vector<std::string>& texts, bool decoding) {
    // Takes ownership of `created` at once, so the coder is freed even when reading or writing
    // throws.
    std::unique_ptr<Coder> coder(created);
    if (!coder) throw CliError(EXIT_INTERNAL, "cannot create the URI coder");
    if (texts.empty()) {
        streamStdin(*coder, decoding);
        return;
    }
    OutputTarget output("");
    for (const std::string& text : texts) {
        const char* result = (*coder)(text.data(), text.data() + text.size());
        output.write(result, coder->size());
        // Each argument's result ends in a newline; the standard input path adds none and keeps
        // the stream exact.
        output.write("\n", 1);
    }
}

void addCoder(CLI::App& uri, const char* name, const char* description, bool decoding) {
    auto texts = std::make_shared<std::vector<std::string>>();
    CLI::App* sub = uri.add_subcommand(name, description);
    sub->add_option("TEXT", *texts,
                    "texts to convert, one result per line; none: standard input to standard output");
    // The option refers to the vector and the callback's copy of the pointer keeps it alive until
    // parsing is done.
    sub->callback([texts, decoding] {
        if (decoding)
            run(QZUriDecoder::Create(), *texts, true);
        else
            run(QZUriEncoder::Create(), *texts, false);
    });
}

}  // namespace

void addUriCommand(CLI::App& app) {
    CLI::App* uri = app.add_subcommand("uri", "Percent-escape bytes for URI query strings, or undo it");
    uri->require_subcommand(1);
    addCoder(*uri, "encode", "Escape: letters, digits and !'()-._~ stay, space becomes +, other bytes %XX",
             false);
    addCoder(*uri, "decode", "Unescape: + becomes a space, %XX the byte XX, a broken escape ?", true);
}
