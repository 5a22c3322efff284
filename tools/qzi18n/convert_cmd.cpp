// qzi18n convert, and the registration of the conversion family.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "charset_aliases.h"
#include "charset_names.h"
#include "cli_error.h"
#include "commands.h"
#include "i18n/charset.h"
#include "pipeline.h"
#include "progress.h"
#include "stream_io.h"

namespace {

// Filled by the option bindings in addConvertCommand and passed on as const from there, so the
// worker threads of convertEach can read one instance without a lock.
struct ConvertOptions {
    std::string from, to, output, directory;
    std::vector<std::string> files;
    bool html = false, ncr = false, fromHtml = false, strict = false;
    bool drop = false, check = false, report = false, verbose = false, sync = false;
    bool addBom = false, removeBom = false, progress = false, inPlace = false;
    unsigned jobs = 0;  // 0: one per core; with -d or --in-place
    std::size_t chunkSize = kConvertChunkSize;
};

// Combines the options with a source charset already resolved. The target name is resolved here on
// each call, so an unknown one throws from here, as does --add-bom for a target without a mark.
ConversionSpec specOf(const ConvertOptions& o, const CharsetChoice& from) {
    ConversionSpec spec;
    spec.from = from;
    spec.to = resolveCharset(o.to);
    spec.sourceMode = o.fromHtml ? QZMODE_IN_HTML : 0;
    // One escape form at most, plus the best-fit bit unless --strict is given: --ncr alone gives
    // QZMODE_OUT_NCR | QZMODE_OUT_FALLBACK, and --html --strict gives QZMODE_OUT_HTML alone.
    spec.targetMode = (o.html  ? QZMODE_OUT_HTML
                       : o.ncr ? QZMODE_OUT_NCR
                               : 0) |
                      (o.strict ? 0 : QZMODE_OUT_FALLBACK);
    spec.drop = o.drop;
    spec.check = o.check;
    // convertText reads pipeline.replacements() for --check and --report, so both need counting
    // switched on; -c switches it on too.
    spec.count = o.drop || o.check || o.report;
    spec.bom = o.addBom ? Bom::Add : o.removeBom ? Bom::Remove : Bom::Keep;
    if (o.addBom && markOf(spec.to).empty())
        throw CliError(EXIT_USAGE,
                       "--add-bom: " + o.to + " has no byte-order mark (UTF-8 and UTF-16 have one)");
    return spec;
}

// With -f auto, each input's charset is detected in its first bytes, which
// are then converted before the rest.
class Conversions {
  public:
    // Keeps a reference to the options, which must outlive this object. Either the one fixed
    // pipeline is built here, or, with auto, a spec is built and thrown away just for its checks.
    explicit Conversions(const ConvertOptions& o) : o(o), detect(isAutoCharset(o.from)) {
        if (!detect)
            fixed.reset(new Pipeline(specOf(o, resolveCharset(o.from))));
        else
            specOf(o, resolveCharset(kUtf8));  // a bad target is reported before any input is read
    }
    // The pipeline for input i; `head` gets the bytes read to detect its charset.
    Pipeline& of(InputFiles& input, std::size_t i, std::string& head) {
        // The same pipeline serves each input in turn and still holds the state of the last one,
        // so the caller has to reset it before converting.
        if (!detect) return *fixed;
        // The previous input's pipeline is destroyed here, so a reference returned by an earlier
        // call must not be used after this one. When detection throws, the assignment is not
        // reached and the old pipeline stays.
        detected.reset(new Pipeline(specOf(o, detectCharset(input, i, head, o.verbose))));
        return *detected;
    }

  private:
    const ConvertOptions& o;
    bool detect;
    std::unique_ptr<Pipeline> fixed, detected;
};

// The mark a text of the target begins with: asked for, or UTF-16's own.
std::string_view leadingMark(const ConvertOptions& o) {
    // A target whose form is Form::Utf16 gets its mark even without --add-bom, since a reader
    // takes the byte order from it. Other targets get an empty view unless the option is set, and
    // writing that adds nothing.
    CharsetChoice to = resolveCharset(o.to);
    return o.addBom || to.form == Form::Utf16 ? markOf(to) : std::string_view();
}

std::string unconvertible(const std::string& name, uint64_t offset) {
    return (name == "-" ? std::string("standard input") : name) + ": cannot convert the character at byte " +
           std::to_string(offset) + " (invalid input, or not in the target charset)";
}

// Needs a pipeline that was counting and has finished its input. One replacement at byte 3 of
// a.txt gives "a.txt: 1 replacement, the first at byte 3"; with none, no offset is named.
std::string reportLine(const std::string& name, const Pipeline& pipeline) {
    std::string line = (name == "-" ? std::string("standard input") : name) + ": ";
    uint64_t count = pipeline.replacements();
    if (!count) return line + "no replacements\n";
    return line + std::to_string(count) + (count == 1 ? " replacement" : " replacements") +
           ", the first at byte " + std::to_string(pipeline.firstReplacement()) + "\n";
}

// Converts input i as one text; `write` takes the output. --check stops at
// the first replacement, before the output is committed.
template <typename Write>
void convertText(const ConvertOptions& o, Conversions& conversions, InputFiles& input, std::size_t i,
                 Progress& progress, Write&& write, std::string& report) {
    std::string head;
    Pipeline& pipeline = conversions.of(input, i, head);
    // Has to follow of(), which picks the pipeline, and precede the first convert(), or the state
    // left by the previous input would run into this one.
    pipeline.reset();
    // Written before anything is read, so an empty input still yields the mark.
    write(leadingMark(o));
    const uint64_t size = input.size(i);
    // The buffer grows to the chunk size only while reads fill it, so a large
    // --chunk-size costs memory only for an input that large.
    std::vector<char> chunk(std::min(o.chunkSize, kDefaultChunkSize));
    // Called after each step that can add a replacement, so a bad character ends the run at its
    // own chunk instead of after the whole input. The throw skips the caller's commit().
    auto failIfChecked = [&] {
        if (o.check && pipeline.replacements())
            throw CliError(EXIT_UNCONVERTIBLE, unconvertible(input.name(i), pipeline.firstReplacement()));
    };
    // Bytes used up by detection will not come from read() again, so they go through the pipeline
    // first. With a fixed charset head is empty.
    pipeline.convert(head, write);
    failIfChecked();
    while (std::size_t n = input.read(i, chunk)) {
        pipeline.convert(std::string_view(chunk.data(), n), write);
        failIfChecked();
        // Only a read that filled the buffer enlarges it: a full 1000 bytes under a limit of 1500
        // gives min(1500, 2000) = 1500, and then n < o.chunkSize is false and growth ends. The
        // resize may move the buffer, so it must come after convert(), which reads from it.
        if (n == chunk.size() && n < o.chunkSize) chunk.resize(std::min(o.chunkSize, 2 * n));
        progress.update(input.name(i), pipeline.converted(), size, "bytes");
    }
    // The end of the input can still produce output and a replacement, for a sequence left
    // incomplete, hence one more check before the report line is made.
    pipeline.finish(write);
    failIfChecked();
    // Left untouched without --report; both callers pass a string that starts empty and so stays
    // empty.
    if (o.report) report = reportLine(input.name(i), pipeline);
}

// Each input is a text of its own: a sequence cut by the end of one file is
// not completed by the start of the next.
void convertToOne(const ConvertOptions& o) {
    // Built before the output target, so a bad charset or option throws before the output is
    // opened.
    Conversions conversions(o);
    InputFiles input(o.files);
    OutputTarget output(o.output, o.sync);
    Progress progress(o.progress);
    auto write = [&output](std::string_view out) { output.write(out.data(), out.size()); };
    std::string reports, report;
    for (std::size_t i = 0; i < input.count(); ++i) {
        convertText(o, conversions, input, i, progress, write, report);
        reports += report;
    }
    // A single commit covers all inputs: an exception in any of them leaves before this point. The
    // reports wait until after it, so they are printed only for output that was committed.
    output.commit();
    std::fputs(reports.c_str(), stderr);
}

// Trailing slashes are ignored: "dir/sub/" has end 6 and slash 3, giving substr(4, 3) = "sub". A
// name without a slash comes back whole, and so does one that is empty or all slashes.
std::string baseName(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path;
    std::size_t slash = path.rfind('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

// Where each input's output goes: into the directory under its own name, or
// over the input itself.
std::vector<std::string> outputsOf(const ConvertOptions& o) {
    // Element i belongs to o.files[i]; convertEach relies on the two lists having the same order
    // and length.
    std::vector<std::string> outputs;
    std::set<std::string> seen;
    for (const std::string& name : o.files) {
        if (name == "-")
            throw CliError(EXIT_USAGE, "standard input cannot be converted with -d or --in-place");
        std::string out = o.inPlace ? name : o.directory + "/" + baseName(name);
        // With -d the key is the bare name, so a/x.txt and b/x.txt collide in the directory. In
        // place it is the whole path, where those two are different files.
        if (!seen.insert(o.inPlace ? out : baseName(name)).second)
            throw CliError(EXIT_USAGE, "two inputs would be written to " + out);
        outputs.push_back(out);
    }
    // Also guarantees convertEach at least one file, which keeps its job count from becoming 0.
    if (outputs.empty()) throw CliError(EXIT_USAGE, "-d and --in-place need input files");
    return outputs;
}

// What one file's conversion ended with, reported in the order of the inputs.
struct FileOutcome {
    std::string message;  // the report line or the error, when there is one
    ExitCode code = EXIT_OK;
};

// Turns a CliError into an outcome so that the worker can carry on to its own stop test. Other
// exceptions pass through to the worker's catch block.
void convertOneFile(const ConvertOptions& o, Conversions& conversions, const std::string& in,
                    const std::string& out, FileOutcome& outcome) {
    try {
        InputFiles input({in});
        OutputTarget output(out, o.sync);
        auto write = [&output](std::string_view bytes) { output.write(bytes.data(), bytes.size()); };
        Progress quiet(false);  // one line for all files, not one per file
        convertText(o, conversions, input, 0, quiet, write, outcome.message);
        // Precedes the "in -> out" line, so that line is kept only for a file that was really
        // replaced.
        output.commit();
        if (o.verbose) outcome.message = in + " -> " + out + "\n" + outcome.message;
    } catch (const CliError& e) {
        // Replaces the whole outcome, including a report line already stored when commit() is what
        // failed.
        outcome = {std::string("qzi18n: ") + e.what() + "\n", e.code};
    }
}

// Files are taken in order by `jobs` threads, each with its pipeline; after a
// failure no further file is started. Each output is replaced atomically, so
// the files converted before the failure are complete and the others
// untouched.
void convertEach(const ConvertOptions& o) {
    std::vector<std::string> outputs = outputsOf(o);
    // hardware_concurrency() may return 0 when the count is unknown; max keeps one job then.
    unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    // No more threads than files, nor than kMaxOutputs: 8 cores and 3 files give at most 3 jobs.
    jobs = unsigned(std::min<std::size_t>({jobs, outputs.size(), std::size_t(kMaxOutputs)}));
    // Sized before the threads start and not resized later, so each worker can write the element
    // of the index it took without a lock.
    std::vector<FileOutcome> outcomes(outputs.size());
    // Taking an index with next++ gives each file to exactly one thread. At the end next runs past
    // outputs.size(), once per thread that finds no work left.
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    Progress progress(o.progress);
    // Holds the first exception that is not a file's own CliError. One leaving a thread's function
    // would end the process through std::terminate, so it is carried to the calling thread
    // instead.
    std::exception_ptr internal;
    std::mutex internalMutex;
    auto work = [&] {
        try {
            // One per thread, because a pipeline carries the state of the text it is converting.
            // It sits inside the try as its constructor can throw.
            Conversions conversions(o);
            // failed is tested before an index is taken. Files other threads are already
            // converting run to their end.
            for (std::size_t i; !failed && (i = next++) < outputs.size();) {
                convertOneFile(o, conversions, o.files[i], outputs[i], outcomes[i]);
                if (outcomes[i].code != EXIT_OK) failed = true;
                progress.update("converted", ++done, outputs.size(), "files");
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(internalMutex);
            if (!internal) internal = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too: 4 jobs mean 3 new threads, and 1 job
    // means none.
    for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
    work();
    // All joins come before the outcomes and internal are read; the threads also hold references
    // to locals of this function.
    for (std::thread& t : threads) t.join();
    if (internal) std::rethrow_exception(internal);
    ExitCode code = EXIT_OK;
    // The exit code is that of the first failure in input order, not in time: if file 2 ends with
    // 4 and file 5 with 3, the tool exits with 4 even when file 5 failed earlier.
    for (const FileOutcome& f : outcomes) {
        std::fputs(f.message.c_str(), stderr);
        if (code == EXIT_OK) code = f.code;
    }
    if (code != EXIT_OK) throw CliError(code, "");
}

void convert(const ConvertOptions& o) {
    // Without any of these the output goes to standard output, which has no file to sync.
    if (o.sync && o.output.empty() && o.directory.empty() && !o.inPlace)
        throw CliError(EXIT_USAGE, "--sync needs an output file: -o, -d or --in-place");
    if (o.directory.empty() && !o.inPlace) return convertToOne(o);
    // Built only for what its constructor throws; the workers make their own. Without it a bad
    // charset would surface inside the threads.
    Conversions check(o);  // a bad charset or option is reported before any file is written
    convertEach(o);
}

void addConvertCommand(CLI::App& app) {
    // Shared because the options bind to its fields and are filled during parsing, after this
    // function has returned. The callback's copy of the pointer keeps it alive until then.
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* cmd = app.add_subcommand("convert", "Convert text from one charset to another");
    cmd->footer(
        "Charsets: the names `qzi18n -l` lists, in any letter case: the catalogue's, their code page "
        "numbers, "
        "UTF-8, UTF-16 (byte order from the mark), UTF-16LE, UTF-16BE, US-ASCII, and the labels of the "
        "WHATWG "
        "Encoding Standard and of iconv; auto detects the charset of each input (qzi18n detect).\n"
        "Bytes that decode to no character become U+FFFD and characters the target cannot encode become ? "
        "(after a "
        "best-fit mapping where the charset data has one): -c leaves them out, --check fails at the first, "
        "--report counts them. Several FILEs are converted one after the other, each as a text of its own, "
        "or "
        "each into a file of its own with -d or --in-place. The input is read in chunks, so files of any "
        "size "
        "convert in constant memory; an output file is replaced only once its whole conversion succeeded.");
    cmd->add_option("-f,--from,--from-code", o->from, "charset of the input, auto to detect it in each input")
        ->required()
        ->type_name("CHARSET");
    cmd->add_option("-t,--to,--to-code", o->to, "charset of the output")->required()->type_name("CHARSET");
    // Kept, like drop, add, out and dir below, to name it in a later excludes(). CLI11 applies an
    // exclusion in both directions, so stating it on one of the two options is enough.
    CLI::Option* html =
        cmd->add_flag("--html", o->html,
                      "write HTML: escape markup, and characters the target cannot encode as references");
    cmd->add_flag("--ncr", o->ncr, "write characters the target cannot encode as numeric references &#N;")
        ->excludes(html);
    cmd->add_flag("--from-html", o->fromHtml,
                  "the input is HTML: decode character references after the bytes");
    cmd->add_flag("--strict", o->strict,
                  "no best-fit mappings: characters without an exact mapping become ?");
    CLI::Option* drop =
        cmd->add_flag("-c", o->drop, "leave out what cannot be converted instead of replacing it");
    cmd->add_flag("--check", o->check,
                  "fail (exit 1, no output file) at the first input that cannot be converted exactly")
        ->excludes(drop);
    cmd->add_flag("--report", o->report,
                  "say on stderr how many replacements each input needed and where the first was");
    cmd->add_flag(
        "-v,--verbose", o->verbose,
        "name on stderr the charset detected in each input (-f auto) and each file written (-d, --in-place)");
    CLI::Option* add = cmd->add_flag(
        "--add-bom", o->addBom,
        "begin the output with a byte-order mark (UTF-8, UTF-16); one in the input is left out");
    cmd->add_flag("--remove-bom", o->removeBom, "leave out a byte-order mark at the start of the input")
        ->excludes(add);
    cmd->add_flag("--progress", o->progress, "draw a progress line on stderr when it is a terminal");
    CLI::Option* out =
        cmd->add_option("-o,--output", o->output, "output file (default: standard output)")->type_name("OUT");
    cmd->add_flag(
        "--sync", o->sync,
        "with -o, -d or --in-place: have each file on the disk before exiting, safe from a power cut");
    CLI::Option* dir =
        cmd->add_option("-d,--directory", o->directory, "write each input into DIR under its own name")
            ->type_name("DIR")
            ->check(existingDirectory())
            ->excludes(out);
    cmd->add_flag("--in-place", o->inPlace, "replace each input with its conversion")
        ->excludes(out)
        ->excludes(dir);
    // 0 is rejected on the command line; it exists only as the default, which convertEach turns
    // into the core count.
    cmd->add_option("-j,--jobs", o->jobs,
                    "with -d or --in-place: files converted at the same time (default: one per core)")
        ->check(CLI::Range(1u, unsigned(kMaxOutputs)))
        ->type_name("N");
    // At least 1, since a read into an empty buffer would return 0 and look like the end of the
    // input. The upper bound is 1 << 30 = 1073741824 bytes.
    cmd->add_option("--chunk-size", o->chunkSize, "most bytes read at a time")
        ->check(CLI::Range(std::size_t(1), std::size_t(1) << 30))
        ->type_name("BYTES")
        ->capture_default_str();
    cmd->add_option("FILE", o->files, "input files, - for standard input (default: standard input)")
        ->type_name("");
    // Runs once the subcommand's options have been parsed and checked. A CliError from convert()
    // passes out through the parser to the code that called it.
    cmd->callback([o] { convert(*o); });
}

}  // namespace

// The order of these calls is the order in which the help lists the commands.
void addConvertCommands(CLI::App& app) {
    addConvertCommand(app);
    addCharsetsCommand(app);
    addUriCommand(app);
    addCurrencyCommand(app);
    addDetectCommand(app);
}
