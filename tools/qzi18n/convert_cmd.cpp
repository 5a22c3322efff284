// qzi18n convert, and the registration of the conversion family.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "charset_names.h"
#include "cli_error.h"
#include "commands.h"
#include "i18n/charset.h"
#include "pipeline.h"
#include "stream_io.h"

namespace {

struct ConvertOptions {
    std::string from, to, output;
    std::vector<std::string> files;
    bool html = false, ncr = false, fromHtml = false, strict = false, verbose = false;
    std::size_t chunkSize = kDefaultChunkSize;
};

ConversionSpec specOf(const ConvertOptions& o, const CharsetChoice& from) {
    ConversionSpec spec;
    spec.from = from;
    spec.to = resolveCharset(o.to);
    spec.sourceMode = o.fromHtml ? QZMODE_IN_HTML : 0;
    spec.targetMode = (o.html ? QZMODE_OUT_HTML : o.ncr ? QZMODE_OUT_NCR : 0) | (o.strict ? 0 : QZMODE_OUT_FALLBACK);
    return spec;
}

// Each input is a text of its own: a sequence cut by the end of one file is
// not completed by the start of the next.
// With -f auto, each input's charset is detected in its first bytes, which
// are then converted before the rest.
void convert(const ConvertOptions& o) {
    const bool detect = isAutoCharset(o.from);
    std::unique_ptr<Pipeline> fixed(detect ? nullptr : new Pipeline(specOf(o, resolveCharset(o.from))));
    if (detect) resolveCharset(o.to);  // an unknown target is reported before any input is read
    InputFiles input(o.files);
    OutputTarget output(o.output);
    auto write = [&output](std::string_view out) { output.write(out.data(), out.size()); };
    // The buffer grows to the chunk size only while reads fill it, so a large
    // --chunk-size costs memory only for an input that large.
    std::vector<char> chunk(std::min(o.chunkSize, kDefaultChunkSize));
    for (std::size_t i = 0; i < input.count(); ++i) {
        std::string head;
        std::unique_ptr<Pipeline> detected(detect ? new Pipeline(specOf(o, detectCharset(input, i, head, o.verbose))) : nullptr);
        Pipeline& pipeline = detect ? *detected : *fixed;
        pipeline.reset();
        pipeline.convert(head, write);
        while (std::size_t n = input.read(i, chunk)) {
            pipeline.convert(std::string_view(chunk.data(), n), write);
            if (n == chunk.size() && n < o.chunkSize) chunk.resize(std::min(o.chunkSize, 2 * n));
        }
        pipeline.finish(write);
    }
    output.commit();
}

void addConvertCommand(CLI::App& app) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* cmd = app.add_subcommand("convert", "Convert text from one charset to another");
    cmd->footer(
        "Charsets: the names listed by `qzi18n charsets` in any letter case, their code page numbers, "
        "UTF-8 and UCS-2LE.\n"
        "Characters the target charset has no exact mapping for take a best-fit mapping where the "
        "charset data has one, else become ?. Several FILEs are converted one after the other, "
        "each as a text of its own. The input is read in chunks, so files of any size convert in "
        "constant memory; -o replaces OUT only once the whole conversion succeeded.");
    cmd->add_option("-f,--from", o->from, "charset of the input, auto to detect it in each input")->required()->type_name("CHARSET");
    cmd->add_option("-t,--to", o->to, "charset of the output")->required()->type_name("CHARSET");
    CLI::Option* html = cmd->add_flag("--html", o->html, "write HTML: escape markup, and characters the target cannot encode as references");
    cmd->add_flag("--ncr", o->ncr, "write characters the target cannot encode as numeric references &#N;")->excludes(html);
    cmd->add_flag("--from-html", o->fromHtml, "the input is HTML: decode character references after the bytes");
    cmd->add_flag("--strict", o->strict, "no best-fit mappings: characters without an exact mapping become ?");
    cmd->add_flag("-v,--verbose", o->verbose, "name the charset detected in each input (-f auto) on stderr");
    cmd->add_option("-o,--output", o->output, "output file (default: standard output)")->type_name("OUT");
    cmd->add_option("--chunk-size", o->chunkSize, "most bytes read at a time")->check(CLI::Range(std::size_t(1), std::size_t(1) << 30))->type_name("BYTES")->capture_default_str();
    cmd->add_option("FILE", o->files, "input files, - for standard input (default: standard input)")->type_name("");
    cmd->callback([o] { convert(*o); });
}

}  // namespace

void addConvertCommands(CLI::App& app) {
    addConvertCommand(app);
    addCharsetsCommand(app);
    addUriCommand(app);
    addCurrencyCommand(app);
    addDetectCommand(app);
}
