// i18n_bench: conversion throughput of the library against ICU and glibc
// iconv on the same generated inputs, in one run.
//
// Every round runs each converter once on the workload's input, in an order
// that rotates from round to round (so that no converter always runs on a
// cold or a warm cache); the figure reported is the median of the rounds.
// Throughput counts input bytes, 1 MB = 10^6 bytes.
//
//   i18n_bench [--json FILE] [--rounds N] [--size MIB] [--filter TEXT] [--library-only]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "checked.h"
#include "i18n/i18n.h"
#include "peers.h"
#include "corpus.h"
#include "text.h"

using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

// Command-line settings as parse() leaves them. rounds and bytes are at least 1 and 1 MiB, which
// median() and the throughput figures rely on.
struct Options {
    std::string json;
    std::string filter;
    int rounds = 11;
    size_t bytes = 16u << 20;
    bool libraryOnly = false;
};

// What a workload's target compares with.
enum class Class {
    Conversion,  // >= 3x ICU's faster route
    Ascii,       // >= 0.8x memcpy on the same buffer
    Short        // <= 1/3 of ICU's time per call
};

// The library, ICU's two routes (ucnv_convertEx; whole text through UTF-16),
// iconv. The HTML workloads have no UTF-16 route: it would do the same as
// ucnv_convertEx.
// The pure ASCII workloads time memcpy of the same input too, in the same
// rounds.
constexpr int kPeers = 5;
// The values index the per-peer arrays and kPeerNames, so a new peer must extend the enum, the
// names and kPeers together.
enum Peer { kLibrary, kIcu, kIcuPivot, kIconv, kMemcpy };
const char* const kPeerNames[kPeers] = {"i18n", "ICU", "ICU_utf16", "iconv", "memcpy"};

// The baseline behind the Converter interface, so that measure() runs it in the same rotation as
// the real converters. The buffer only grows, so repeated calls at one size stop allocating after
// the first. The returned view points into the buffer and is overwritten by the next Convert.
class Memcpy final : public Converter {
  public:
    std::string_view Convert(const char* in, size_t n) override {
        if (out.size() < n) out.resize(n);
        std::memcpy(out.data(), in, n);
        // Tells the compiler that the buffer is read here, so it cannot drop the copy as unused.
        asm volatile("" : : "r"(out.data()) : "memory");
        return {out.data(), n};
    }

  private:
    std::vector<char> out;
};

// One row of the table: an input and the converters to run on it. An empty slot in converters
// means that peer is not measured; add() fills the library's slot for each workload it keeps. The
// unique_ptr members make it move-only.
struct Workload {
    std::string name;
    Class cls;
    bool sameAsIcu;  // the outputs must be identical (plain conversions)
    std::string note;
    std::string input;
    std::unique_ptr<Converter> converters[kPeers];
};

// Figures for one workload; the zeros stay for peers that were not run. workload points into the
// vector in main(), which must therefore outlive the results and not grow once measuring has
// begun.
struct Result {
    const Workload* workload;
    double figure[kPeers] = {};  // MB/s, or ns per call for short strings
    double allocations[kPeers] = {};
    int agrees = -1;  // -1 not compared, 0 differs, 1 identical
    double icu = 0;   // ICU's faster route
    double vsIcu = 0, vsIconv = 0, vsMemcpy = 0;
    bool met = false;
    std::string target;
};

// Takes a copy, so sorting leaves the caller's list alone. The list must not be empty; an even
// count gives the upper middle, so {1, 2, 3, 4} gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Allocations per call of `run` once it has run a few times.
template <class Run>
double steadyAllocations(Run run, int calls) {
    // The first calls may grow buffers that later calls reuse; they are left out of the count. Two
    // allocations over four counted calls would give 0.5.
    for (int i = 0; i < 3; ++i) run();
    uint64_t before = AllocationCount();
    for (int i = 0; i < calls; ++i) run();
    return double(AllocationCount() - before) / calls;
}

// Calls per round for the short strings: a few milliseconds.
constexpr int kShortCalls = 20000;

// Picks the converters to run, counts their allocations, times them in rotating order, then
// derives the ratios and the verdict. For Short workloads the figures are times, so lower is
// better; for the others they are speeds. A library-only run skips the comparison with the peers.
Result measure(const Workload& w, const Options& options, double memcpyMBs) {
    Result r;
    r.workload = &w;
    const bool isShort = w.cls == Class::Short;
    // A single short conversion is too brief for the clock, so a round times a batch and the
    // figure is divided back to one call.
    const int calls = isShort ? kShortCalls : 1;
    std::vector<int> peers;
    // memcpy is kept in a library-only run because the ASCII workloads still compare against it.
    for (int p = 0; p < kPeers; ++p)
        if (w.converters[p] && (!options.libraryOnly || p == kLibrary || p == kMemcpy)) peers.push_back(p);
    auto run = [&](int p) {
        for (int i = 0; i < calls; ++i) w.converters[p]->Convert(w.input.data(), w.input.size());
    };
    // This pass also warms up: each converter has run seven times, three uncounted and four
    // counted, before the first round is timed.
    for (int p : peers)
        r.allocations[p] =
            steadyAllocations([&] { w.converters[p]->Convert(w.input.data(), w.input.size()); }, 4);
    std::vector<double> times[kPeers];
    for (int round = 0; round < options.rounds; ++round) {
        for (size_t k = 0; k < peers.size(); ++k) {
            // With four peers, round 0 runs positions 0, 1, 2, 3 of the list and round 1 runs 1,
            // 2, 3, 0.
            int p = peers[(size_t(round) + k) % peers.size()];
            Clock::time_point start = Clock::now();
            run(p);
            times[p].push_back(seconds(Clock::now() - start));
        }
    }
    for (int p : peers) {
        double t = median(times[p]);
        // A batch of 20000 calls in 4 ms is 200 ns per call; 16 MiB in 10 ms is about 1678 MB/s.
        r.figure[p] = isShort ? t / calls * 1e9 : double(w.input.size()) / t / 1e6;
    }
    r.vsMemcpy = r.figure[kLibrary] / (w.converters[kMemcpy] ? r.figure[kMemcpy] : memcpyMBs);
    // From here on a library-only result keeps its defaults: agrees is -1, met is false and the
    // ICU and iconv ratios are 0.
    if (options.libraryOnly) return r;
    if (w.sameAsIcu) {
        std::string mine(w.converters[kLibrary]->Convert(w.input.data(), w.input.size()));
        r.agrees = mine == w.converters[kIcu]->Convert(w.input.data(), w.input.size());
    }
    // ICU's faster route: more MB/s, or fewer ns per call.
    const double pivot = w.converters[kIcuPivot] ? r.figure[kIcuPivot] : r.figure[kIcu];
    // Without a UTF-16 route pivot equals ICU's own figure, so either choice returns that.
    r.icu = isShort ? std::min(r.figure[kIcu], pivot) : std::max(r.figure[kIcu], pivot);
    r.vsIcu = r.figure[kLibrary] / r.icu;
    r.vsIconv = r.figure[kLibrary] / r.figure[kIconv];
    switch (w.cls) {
        case Class::Conversion:
            r.met = r.vsIcu >= 3;
            r.target = ">= 3x ICU";
            break;
        case Class::Ascii:
            r.met = r.vsMemcpy >= 0.8;
            r.target = ">= 0.8x memcpy";
            break;
        case Class::Short:
            // Here the ratio is one of times: 50 ns against ICU's 200 ns gives 0.25, which meets
            // the target.
            r.met = r.vsIcu <= 1.0 / 3;
            r.target = "<= 1/3 ICU time";
            break;
    }
    // Speed alone is not enough: a library converter that still allocates after warming up misses
    // its target.
    r.met = r.met && r.allocations[kLibrary] == 0;
    return r;
}

// Both buffers are written when they are built, so the timed copies do not pay for first-touch
// page faults. One extra copy runs first and is not recorded, which leaves exactly one time per
// round.
double memcpySpeed(size_t bytes, int rounds) {
    std::vector<char> from(bytes, 'x'), to(bytes, 'y');
    std::vector<double> times;
    for (int i = 0; i < rounds + 1; ++i) {
        Clock::time_point start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        asm volatile("" : : "r"(to.data()) : "memory");
        if (i) times.push_back(seconds(Clock::now() - start));
    }
    return double(bytes) / median(times) / 1e6;
}

// One side of a conversion: the library's name and mode, ICU's and iconv's
// names.
struct End {
    const char* library;
    int mode;
    const char* icu;
    const char* iconv;
};
const End kUtf8 = {"UTF-8", 0, "UTF-8", "UTF-8"};

// Inputs are made only for the workloads the filter keeps. `pivot`: whether
// ICU's UTF-16 route is measured too.
void add(std::vector<Workload>& all, const Options& o, std::string name, Class cls, bool same,
         std::string note, const std::function<std::string()>& input, End from, End to, Unencodable how,
         bool pivot = true) {
    // The match is a case-sensitive substring of the full name. It comes first, so for a workload
    // left out input() is never called and no converter is made.
    if (!o.filter.empty() && name.find(o.filter) == std::string::npos) return;
    Workload w{std::move(name), cls, same, std::move(note), input(), {}};
    // Empty text comes from missing catalogues or from none of their messages being usable; the
    // workload is dropped with a message and the run goes on.
    if (w.input.empty()) {
        std::fprintf(stderr, "i18n_bench: no text for %s (%s), left out\n", w.name.c_str(), w.note.c_str());
        return;
    }
    w.converters[kLibrary] = MakeLibrary(from.library, from.mode, to.library, to.mode);
    if (!o.libraryOnly) {
        w.converters[kIcu] = MakeIcu(from.icu, to.icu, how);
        if (pivot) w.converters[kIcuPivot] = MakeIcuPivot(from.icu, to.icu);
        w.converters[kIconv] = MakeIconv(from.iconv, to.iconv, how);
    }
    if (cls == Class::Ascii) w.converters[kMemcpy].reset(new Memcpy);
    all.push_back(std::move(w));
}

// Each code page with text of its own script.
const Script kScripts[] = {
    {"ru", "windows-1251", "windows-1251", "windows-1251", "CP1251", "Russian"},
    {"el", "windows-1253", "windows-1253", "windows-1253", "CP1253", "Greek"},
    {"he", "windows-1255", "windows-1255", "windows-1255", "CP1255",
     "Hebrew, a pointed verse every 4th message"},
    {"ar", "windows-1256", "windows-1256", "windows-1256", "CP1256", "Arabic"},
    {"th", "windows-874", "windows-874", "windows-874-2000", "CP874", "Thai"},
    {"vi", "windows-1258", "windows-1258", "windows-1258", "CP1258", "Vietnamese, tone marks combining"},
    {"pl", "windows-1250", "windows-1250", "windows-1250", "CP1250", "Polish"},
    {"fr", "windows-1252", "windows-1252", "windows-1252", "CP1252", "French"},
    {"tr", "windows-1254", "windows-1254", "windows-1254", "CP1254", "Turkish"},
    {"lt", "windows-1257", "windows-1257", "windows-1257", "CP1257", "Lithuanian"},
    {"ja", "windows-932", "windows-932", "ibm-943_P15A-2003", "CP932", "Japanese"},
    {"zh_CN", "windows-936", "windows-936", "windows-936-2000", "CP936", "Simplified Chinese"},
    {"zh_TW", "windows-950", "windows-950", "windows-950-2000", "CP950", "Traditional Chinese"},
    {"ko", "windows-949", "KS_C_5601_1987", "windows-949-2000", "CP949", "Korean"},
};

// A share of 0.5 adds ", 50% non-ASCII bytes"; the longest form, with 100%, fits the 32 bytes.
std::string share(const std::string& note, const std::string& text) {
    char figure[32];
    std::snprintf(figure, sizeof figure, ", %.0f%% non-ASCII bytes", 100 * NonAsciiShare(text));
    return note + figure;
}

const size_t kShortSizes[] = {8, 20, 100};

// Shared by workloads() and namesAnyConversion() so that both spell the names alike: 20 gives "20
// bytes ".
std::string shortPrefix(size_t bytes) { return std::to_string(bytes) + " bytes "; }

// Whether the filter keeps one of the workloads on this code page's text,
// the short strings among them.
bool namesAnyConversion(const std::string& filter, const std::string& charset) {
    // Rebuilds the names that workloads() will give this code page, the empty prefix standing for
    // the full-size ones. The two must stay in step, or a filter could skip a code page whose
    // workloads it names.
    std::vector<std::string> prefixes = {""};
    for (size_t bytes : kShortSizes) prefixes.push_back(shortPrefix(bytes));
    for (const std::string& prefix : prefixes)
        for (const std::string& name : {prefix + charset + " -> UTF-8", prefix + "UTF-8 -> " + charset})
            if (name.find(filter) != std::string::npos) return true;
    return false;
}

// Makes the list in table order: full-size text of each script, the ASCII and generated French
// inputs, then short samples by size. The input lambdas capture locals by reference, which holds
// because add() calls them before it returns and keeps none.
std::vector<Workload> workloads(const Options& o) {
    const size_t n = o.bytes;
    const auto S = Unencodable::Substitute;
    std::vector<Workload> all;
    std::vector<std::pair<const Script*, ScriptText>> texts;
    for (const Script& script : kScripts) {
        const End end = {script.charset, 0, script.icu, script.iconv};
        const End fallback = {script.charset, QZMODE_OUT_FALLBACK, script.icu, script.iconv};
        const std::string charset = script.label;
        // Decides whether the catalogues are worth reading at all; add() still applies the filter
        // to each name. "8 bytes" lets each code page through, "1251" only windows-1251.
        const bool any = o.filter.empty() || o.filter.find(charset) != std::string::npos ||
                         namesAnyConversion(o.filter, charset);
        if (!any) continue;
        ScriptText text = ReadScript(script, n);
        add(
            all, o, charset + " -> UTF-8", Class::Conversion, true, share(script.note, text.codePage),
            [&] { return text.codePage; }, end, kUtf8, S);
        add(
            all, o, "UTF-8 -> " + charset, Class::Conversion, true, share(script.note, text.utf8),
            [&] { return text.utf8; }, kUtf8, fallback, S);
        // Moved only after both add() calls have copied what they need. Empty text is not kept,
        // since Sample would turn it into a string of spaces.
        if (!text.utf8.empty()) texts.emplace_back(&script, std::move(text));
    }
    const End cp1252 = {"windows-1252", 0, "windows-1252", "WINDOWS-1252"};
    const End cp1252Fallback = {"windows-1252", QZMODE_OUT_FALLBACK, "windows-1252", "WINDOWS-1252"};
    std::string ascii = AsciiText(n);
    add(
        all, o, "ASCII windows-1252 -> UTF-8", Class::Ascii, true, "English messages", [&] { return ascii; },
        cp1252, kUtf8, S);
    add(
        all, o, "ASCII UTF-8 -> windows-1252", Class::Ascii, true, "English messages", [&] { return ascii; },
        kUtf8, cp1252Fallback, S);
    add(
        all, o, "UTF-8 -> windows-1252, fallbacks", Class::Conversion, true,
        "generated French, a few letters outside windows-1252", [&] { return FrenchText(French::Utf8, n); },
        kUtf8, cp1252Fallback, S);
    // Not compared with ICU, as the peers do different work; agrees stays -1 and prints as a dash.
    add(
        all, o, "windows-1252 -> HTML", Class::Conversion, false,
        "generated French with markup; peers only write &#N; (no markup escaping)",
        [&] { return FrenchText(French::Cp1252Markup, n); }, cp1252,
        {"ISO-8859-1", QZMODE_OUT_HTML, "ISO-8859-1", "ISO-8859-1"}, Unencodable::Reference, false);
    add(
        all, o, "HTML -> windows-1252", Class::Conversion, false,
        "generated references in ASCII; peers convert the bytes only (no reference decoding)",
        [&] { return FrenchText(French::HtmlEntities, n); },
        {"ISO-8859-1", QZMODE_IN_HTML | QZMODE_IN_ALT, "ISO-8859-1", "ISO-8859-1"}, cp1252Fallback, S, false);
    for (size_t bytes : kShortSizes) {
        for (const auto& entry : texts) {
            // Named references, not a structured binding: C++17 lambdas cannot capture one.
            const auto& script = entry.first;
            const auto& text = entry.second;
            const End end = {script->charset, 0, script->icu, script->iconv};
            const End fallback = {script->charset, QZMODE_OUT_FALLBACK, script->icu, script->iconv};
            const std::string size = shortPrefix(bytes);
            add(
                all, o, size + script->label + " -> UTF-8", Class::Short, true, script->note,
                [&] { return Sample(*script, text, bytes, true); }, end, kUtf8, S);
            add(
                all, o, size + "UTF-8 -> " + script->label, Class::Short, true, script->note,
                [&] { return Sample(*script, text, bytes, false); }, kUtf8, fallback, S);
        }
    }
    return all;
}

const char* agreement(int a) { return a < 0 ? "-" : a ? "yes" : "NO"; }

void printTable(const std::vector<Result>& results, double memcpyMBs, const Options& o) {
    std::printf("memcpy on the same buffer size: %.0f MB/s\n\n", memcpyMBs);
    std::printf(
        "| workload | i18n | ICU | ICU via UTF-16 | iconv | i18n/ICU | i18n/iconv | i18n/memcpy | target | "
        "met "
        "| allocs/conv | same as ICU |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---|---|---:|---|\n");
    for (const Result& r : results) {
        const char* unit = r.workload->cls == Class::Short ? " ns" : "";
        if (o.libraryOnly) {
            std::printf("| %s | %.0f%s | - | - | - | - | - | %.2fx | - | - | %.2f | - |\n",
                        r.workload->name.c_str(), r.figure[kLibrary], unit, r.vsMemcpy,
                        r.allocations[kLibrary]);
            continue;
        }
        // A UTF-16 route that was not measured shows as 0, and its allocations have no place in
        // the last but one column.
        std::printf(
            "| %s | %.0f%s | %.0f%s | %.0f%s | %.0f%s | %.2fx | %.2fx | %.2fx | %s | %s | %g / %g / %g | %s "
            "|\n",
            r.workload->name.c_str(), r.figure[kLibrary], unit, r.figure[kIcu], unit, r.figure[kIcuPivot],
            unit, r.figure[kIconv], unit, r.vsIcu, r.vsIconv, r.vsMemcpy, r.target.c_str(),
            r.met ? "yes" : "NO", r.allocations[kLibrary], r.allocations[kIcu], r.allocations[kIconv],
            agreement(r.agrees));
    }
    std::printf(
        "\nMB/s of input (1 MB = 10^6 bytes), median of %d rounds; short strings in ns per call "
        "(ratios are then time ratios, lower is better). i18n/ICU against ICU's faster route. "
        "allocs/conv: i18n / ICU / iconv.\n",
        o.rounds);
    for (const Result& r : results)
        if (r.workload->cls != Class::Short)
            std::printf("  %s: %s\n", r.workload->name.c_str(), r.workload->note.c_str());
}

// Strings are written without escaping, so names and notes must contain no quotes or backslashes.
// Peers that were not run appear as 0.
void writeJson(const std::string& path, const std::vector<Result>& results, double memcpyMBs,
               const Options& o) {
    std::ofstream out(path);
    out << "{\n  \"input_bytes\": " << o.bytes << ",\n  \"rounds\": " << o.rounds
        << ",\n  \"memcpy_mb_per_s\": " << memcpyMBs << ",\n  \"workloads\": [\n";
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        const bool isShort = r.workload->cls == Class::Short;
        out << "    {\"name\": \"" << r.workload->name << "\", \"unit\": \"" << (isShort ? "ns/call" : "MB/s")
            << "\", \"text\": \"" << r.workload->note << "\", \"input_bytes\": " << r.workload->input.size();
        for (int p = 0; p < kPeers; ++p) out << ", \"" << kPeerNames[p] << "\": " << r.figure[p];
        out << ", \"ICU_faster\": " << r.icu << ", \"ratio_icu\": " << r.vsIcu
            << ", \"ratio_iconv\": " << r.vsIconv << ", \"ratio_memcpy\": " << r.vsMemcpy
            << ", \"target\": \"" << r.target << "\", \"met\": " << (r.met ? "true" : "false")
            << ", \"allocations_per_conversion\": {\"i18n\": " << r.allocations[kLibrary]
            << ", \"ICU\": " << r.allocations[kIcu] << ", \"iconv\": " << r.allocations[kIconv]
            << "}, \"same_as_icu\": \"" << agreement(r.agrees) << "\"}" << (i + 1 < results.size() ? "," : "")
            << "\n";
    }
    out << "  ]\n}\n";
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances i, so the loop steps over the option's argument. For the numeric options atoi
        // gives 0 for text that is no number, and max() turns that into 1; --size 4 becomes
        // 4,194,304 bytes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "i18n_bench: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--json")
            o.json = value();
        else if (a == "--filter")
            o.filter = value();
        else if (a == "--rounds")
            o.rounds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--size")
            o.bytes = size_t(std::max(1, std::atoi(value().c_str()))) << 20;
        else if (a == "--library-only")
            o.libraryOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: i18n_bench [--json FILE] [--rounds N] [--size MIB] [--filter TEXT] "
                         "[--library-only]\n");
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    // Checks that the replaced allocator is really in use. Otherwise each count would read 0 and
    // the no-allocation condition would pass without meaning anything.
    uint64_t before = AllocationCount();
    ::operator delete(::operator new(16));  // a call the compiler may not remove
    if (AllocationCount() == before) {
        std::fprintf(stderr, "i18n_bench: the allocation counter sees no allocation\n");
        return 1;
    }
    std::vector<Workload> all = workloads(options);
    const double memcpyMBs = memcpySpeed(options.bytes, options.rounds);
    std::vector<Result> results;
    for (const Workload& w : all) results.push_back(measure(w, options, memcpyMBs));
    printTable(results, memcpyMBs, options);
    // This table does not look at the filter, so it runs only when none is given; its figures do
    // not go into the JSON.
    if (options.filter.empty()) PrintCheckedTable(options.bytes, options.rounds);
    if (!options.json.empty()) writeJson(options.json, results, memcpyMBs, options);
    return 0;
}
