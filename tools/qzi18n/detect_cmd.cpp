// qzi18n detect FILE...: the charset of each file; and the detection behind
// `convert -f auto`.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "charset_names.h"
#include "cli_error.h"
#include "commands.h"
#include "i18n/detect.h"
#include "stream_io.h"

namespace {

// Never returns null: a detector that cannot be created becomes an internal error, so callers use
// the result unchecked.
std::unique_ptr<QZCharsetDetector> newDetector() {
    std::unique_ptr<QZCharsetDetector> detector(QZCharsetDetector::Create());
    if (!detector) throw CliError(EXIT_INTERNAL, "cannot create the charset detector");
    return detector;
}

// Feeds the detector the prefix of input i; what was read stays in `head`.
void readPrefix(InputFiles& input, std::size_t i, QZCharsetDetector& detector, std::string& head) {
    std::vector<char> chunk(kDefaultChunkSize);
    bool more = true;
    while (more) {
        const std::size_t n = input.read(i, chunk);
        // Reading stops at the end of the input or once Feed wants no more. Every byte read is
        // kept, as later reads of this input continue after them and the conversion needs the
        // prefix too.
        if (n == 0) break;
        head.append(chunk.data(), n);
        more = detector.Feed(chunk.data(), chunk.data() + n);
    }
}

std::string displayName(const InputFiles& input, std::size_t i) {
    return input.name(i).empty() ? "-" : input.name(i);
}

// Candidates in the detector's own order, separated by commas, with three decimals: a confidence
// of 0.5 is shown as "NAME 0.500". Empty when there are none.
std::string rankingText(QZCharsetDetector& detector) {
    unsigned count = 0;
    const QZDetectedCharset* ranking = detector.Ranking(count);
    std::string text;
    char confidence[32];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(confidence, sizeof confidence, " %.3f", ranking[i].confidence);
        text += (i ? ", " : "") + std::string(ranking[i].name) + confidence;
    }
    return text;
}

struct DetectOptions {
    std::vector<std::string> files;
    bool all = false;
};

// Every file gets its line; a file whose charset cannot be told makes the
// exit code 1 once all are printed.
void detectFiles(const DetectOptions& o) {
    InputFiles input(o.files);
    OutputTarget output("");
    bool allKnown = true;
    const std::unique_ptr<QZCharsetDetector> detector = newDetector();
    for (std::size_t i = 0; i < input.count(); ++i) {
        // One detector serves all files, so what it learned from the last one has to go first.
        detector->Reset();
        std::string head;
        readPrefix(input, i, *detector, head);
        const char* name = detector->Name();
        allKnown = allKnown && name;
        std::string line = displayName(input, i) + ": " + (name ? name : "unknown");
        if (o.all) line += " (" + rankingText(*detector) + ")";
        output.write(line + "\n");
    }
    // Committed before the exception, so the lines of all files are out even when the exit code is
    // 1.
    output.commit();
    if (!allKnown) throw CliError(EXIT_NOT_FOUND, "the charset of some input could not be told");
}

}  // namespace

// The letter case counts here, unlike in charset names: "AUTO" goes on to resolveCharset as a
// name.
bool isAutoCharset(const std::string& name) { return name == "auto"; }

CharsetChoice detectCharset(InputFiles& input, std::size_t i, std::string& head, bool verbose) {
    std::unique_ptr<QZCharsetDetector> detector = newDetector();
    readPrefix(input, i, *detector, head);
    // Decided before the detector is asked, so that an empty file converts to an empty text and
    // does not fail as unknown.
    if (head.empty()) return resolveCharset("UTF-8");
    const char* name = detector->Name();
    const std::string file = displayName(input, i);
    if (!name)
        throw CliError(EXIT_UNKNOWN_CHARSET,
                       file + ": cannot tell its charset (" + rankingText(*detector) + ")");
    if (verbose) std::fprintf(stderr, "qzi18n: %s: %s\n", file.c_str(), name);
    // ownCharset knows UCS-2LE by that name but has no entry for UCS-2BE, which is why the return
    // below turns the latter into UTF-16BE.
    const std::string charset = name;
    // A byte-order mark said which charset this is; it is no part of the text.
    const char* mark = charset == "UTF-8"     ? "\xEF\xBB\xBF"
                       : charset == "UCS-2LE" ? "\xFF\xFE"
                       : charset == "UCS-2BE" ? "\xFE\xFF"
                                              : "";
    // Only a mark really present is removed: text found to be UTF-8 without one keeps its first
    // bytes. A `head` shorter than the mark compares unequal and stays whole.
    if (*mark && head.compare(0, std::strlen(mark), mark) == 0) head.erase(0, std::strlen(mark));
    // ASCII is read as UTF-8, which it is a part of.
    return resolveCharset(charset == "US-ASCII" ? "UTF-8" : charset == "UCS-2BE" ? "UTF-16BE" : charset);
}

void addDetectCommand(CLI::App& app) {
    auto o = std::make_shared<DetectOptions>();
    CLI::App* cmd = app.add_subcommand("detect", "Tell the charset of each file");
    cmd->footer(
        "Prints FILE: CHARSET for each file: a code page's charset name, UTF-8, UCS-2LE, UCS-2BE or "
        "US-ASCII, or unknown for what does not look like text (then the exit code is 1). The first "
        "64 KiB of each file are read.");
    cmd->add_flag("--all", o->all, "also print every candidate with its confidence, from 0 to 1");
    cmd->add_option("FILE", o->files, "input files, - for standard input (default: standard input)")
        ->type_name("");
    cmd->callback([o] { detectFiles(*o); });
}
