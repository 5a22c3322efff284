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
#include "text.h"

using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string json;
    std::string filter;
    int rounds = 11;
    size_t bytes = 16u << 20;
    bool libraryOnly = false;
};

enum class Class { SingleByte, DoubleByte, Short };

constexpr int kPeers = 3;  // library, ICU, iconv
const char* const kPeerNames[kPeers] = {"i18n", "ICU", "iconv"};

struct Workload {
    std::string name;
    Class cls;
    bool sameAsIcu;  // the outputs must be identical (plain conversions)
    std::string note;
    std::string input;
    std::unique_ptr<Converter> converters[kPeers];
};

struct Result {
    const Workload* workload;
    double figure[kPeers] = {};  // MB/s, or ns per call for short strings
    double allocations[kPeers] = {};
    int agrees = -1;  // -1 not compared, 0 differs, 1 identical
    double vsIcu = 0, vsIconv = 0;
    bool met = false;
    std::string target;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Allocations per call of `run` once it has run a few times.
template <class Run>
double steadyAllocations(Run run, int calls) {
    for (int i = 0; i < 3; ++i) run();
    uint64_t before = AllocationCount();
    for (int i = 0; i < calls; ++i) run();
    return double(AllocationCount() - before) / calls;
}

// Calls per round for the short-string case: enough for ~20 ms.
constexpr int kShortCalls = 200000;

Result measure(const Workload& w, const Options& options) {
    Result r;
    r.workload = &w;
    const int peers = options.libraryOnly ? 1 : kPeers;
    const bool isShort = w.cls == Class::Short;
    const int calls = isShort ? kShortCalls : 1;
    auto run = [&](int p) {
        for (int i = 0; i < calls; ++i) w.converters[p]->Convert(w.input.data(), w.input.size());
    };
    for (int p = 0; p < peers; ++p)
        r.allocations[p] = steadyAllocations([&] { w.converters[p]->Convert(w.input.data(), w.input.size()); }, 4);
    std::vector<double> times[kPeers];
    for (int round = 0; round < options.rounds; ++round) {
        for (int k = 0; k < peers; ++k) {
            int p = (round + k) % peers;
            Clock::time_point start = Clock::now();
            run(p);
            times[p].push_back(seconds(Clock::now() - start));
        }
    }
    for (int p = 0; p < peers; ++p) {
        double t = median(times[p]);
        r.figure[p] = isShort ? t / calls * 1e9 : double(w.input.size()) / t / 1e6;
    }
    if (options.libraryOnly) return r;
    if (w.sameAsIcu) {
        std::string mine(w.converters[0]->Convert(w.input.data(), w.input.size()));
        r.agrees = mine == w.converters[1]->Convert(w.input.data(), w.input.size());
    }
    if (isShort) {
        // Time per call: below 1 is better; the target is half of ICU's time.
        r.vsIcu = r.figure[0] / r.figure[1];
        r.vsIconv = r.figure[0] / r.figure[2];
        r.met = r.vsIcu <= 0.5;
        r.target = "<= 0.5x ICU time";
    } else {
        r.vsIcu = r.figure[0] / r.figure[1];
        r.vsIconv = r.figure[0] / r.figure[2];
        if (w.cls == Class::SingleByte) {
            r.met = r.vsIcu >= 3 && r.vsIconv >= 4;
            r.target = ">= 3x ICU, 4x iconv";
        } else {
            r.met = r.vsIcu >= 2;
            r.target = ">= 2x ICU";
        }
    }
    r.met = r.met && r.allocations[0] == 0;
    return r;
}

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

// Inputs are made only for the workloads the filter keeps.
void add(std::vector<Workload>& all, const Options& o, std::string name, Class cls, bool same, std::string note,
         const std::function<std::string()>& input, const char* libFrom, int fromMode, const char* libTo, int toMode, const char* icuFrom,
         const char* icuTo, const char* iconvFrom, const char* iconvTo, Unencodable how) {
    if (!o.filter.empty() && name.find(o.filter) == std::string::npos) return;
    Workload w{std::move(name), cls, same, std::move(note), input(), {}};
    w.converters[0] = MakeLibrary(libFrom, fromMode, libTo, toMode);
    if (!o.libraryOnly) {
        w.converters[1] = MakeIcu(icuFrom, icuTo, how);
        w.converters[2] = MakeIconv(iconvFrom, iconvTo, how);
    }
    all.push_back(std::move(w));
}

std::vector<Workload> workloads(const Options& o) {
    const size_t n = o.bytes;
    const auto S = Unencodable::Substitute;
    std::vector<Workload> all;
    std::string japanese;
    auto japaneseText = [&]() -> const std::string& {
        if (japanese.empty()) japanese = JapaneseCp932(n);
        return japanese;
    };
    add(all, o, "windows-1252 -> UTF-8", Class::SingleByte, true, "French", [&] { return FrenchText(French::Cp1252, n); },
        "windows-1252", 0, "UTF-8", 0, "windows-1252", "UTF-8", "WINDOWS-1252", "UTF-8", S);
    add(all, o, "UTF-8 -> windows-1252", Class::SingleByte, true, "French in UTF-8, fallbacks for a few letters",
        [&] { return FrenchText(French::Utf8, n); }, "UTF-8", 0, "windows-1252", QZMODE_OUT_FALLBACK, "UTF-8",
        "windows-1252", "UTF-8", "WINDOWS-1252", S);
    add(all, o, "windows-932 -> UTF-8", Class::DoubleByte, true, "Japanese: kanji, kana, some ASCII", japaneseText,
        "windows-932", 0, "UTF-8", 0, "ibm-943_P15A-2003", "UTF-8", "CP932", "UTF-8", S);
    add(all, o, "UTF-8 -> windows-932", Class::DoubleByte, true, "the same text in UTF-8",
        [&] { return RecodeUtf8(japaneseText(), "ibm-943_P15A-2003", n); }, "UTF-8", 0, "windows-932",
        QZMODE_OUT_FALLBACK, "UTF-8", "ibm-943_P15A-2003", "UTF-8", "CP932", S);
    add(all, o, "windows-936 -> UTF-8", Class::DoubleByte, true, "Chinese: GB2312 hanzi, some ASCII",
        [&] { return ChineseCp936(n); }, "windows-936", 0, "UTF-8", 0, "windows-936-2000", "UTF-8", "CP936", "UTF-8",
        S);
    add(all, o, "windows-1252 -> HTML", Class::SingleByte, false,
        "French with markup; peers only write &#N; (no markup escaping)",
        [&] { return FrenchText(French::Cp1252Markup, n); }, "windows-1252", 0, "ISO-8859-1", QZMODE_OUT_HTML,
        "windows-1252", "ISO-8859-1", "WINDOWS-1252", "ISO-8859-1", Unencodable::Reference);
    add(all, o, "HTML -> windows-1252", Class::SingleByte, false,
        "references in ASCII; peers convert the bytes only (no reference decoding)",
        [&] { return FrenchText(French::HtmlEntities, n); }, "ISO-8859-1", QZMODE_IN_HTML | QZMODE_IN_ALT,
        "windows-1252", QZMODE_OUT_FALLBACK, "ISO-8859-1", "windows-1252", "ISO-8859-1", "WINDOWS-1252", S);
    add(all, o, "short: 20 bytes 1252 -> UTF-8", Class::Short, true, "one reused transformer/handle, ns per call",
        [] { return std::string("Le caf\xE9 cr\xE8me, merci"); }, "windows-1252", 0, "UTF-8", 0, "windows-1252",
        "UTF-8", "WINDOWS-1252", "UTF-8", S);
    for (Workload& w : all) {
        if (w.note == "French") {
            char share[64];
            std::snprintf(share, sizeof share, "French, %.1f%% non-ASCII bytes", 100 * NonAsciiShare(w.input));
            w.note = share;
        }
    }
    return all;
}

const char* agreement(int a) { return a < 0 ? "-" : a ? "yes" : "NO"; }

void printTable(const std::vector<Result>& results, double memcpyMBs, const Options& o) {
    std::printf("memcpy on the same buffer size: %.0f MB/s\n\n", memcpyMBs);
    std::printf("| workload | i18n | ICU | iconv | i18n/ICU | i18n/iconv | target | met | allocs/conv | same as ICU |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|---|---:|---|\n");
    for (const Result& r : results) {
        const bool isShort = r.workload->cls == Class::Short;
        const char* unit = isShort ? " ns" : "";
        if (o.libraryOnly) {
            std::printf("| %s | %.0f%s | - | - | - | - | - | - | %.2f | - |\n", r.workload->name.c_str(), r.figure[0],
                        unit, r.allocations[0]);
            continue;
        }
        std::printf("| %s | %.0f%s | %.0f%s | %.0f%s | %.2fx | %.2fx | %s | %s | %g / %g / %g | %s |\n",
                    r.workload->name.c_str(), r.figure[0], unit, r.figure[1], unit, r.figure[2], unit, r.vsIcu,
                    r.vsIconv, r.target.c_str(), r.met ? "yes" : "NO", r.allocations[0], r.allocations[1],
                    r.allocations[2], agreement(r.agrees));
    }
    std::printf("\nMB/s of input (1 MB = 10^6 bytes), median of %d rounds; short strings in ns per call "
                "(ratios are then time ratios). allocs/conv: i18n / ICU / iconv.\n",
                o.rounds);
    for (const Result& r : results) std::printf("  %s: %s\n", r.workload->name.c_str(), r.workload->note.c_str());
}

void writeJson(const std::string& path, const std::vector<Result>& results, double memcpyMBs, const Options& o) {
    std::ofstream out(path);
    out << "{\n  \"input_bytes\": " << o.bytes << ",\n  \"rounds\": " << o.rounds
        << ",\n  \"memcpy_mb_per_s\": " << memcpyMBs << ",\n  \"workloads\": [\n";
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        const bool isShort = r.workload->cls == Class::Short;
        out << "    {\"name\": \"" << r.workload->name << "\", \"unit\": \"" << (isShort ? "ns/call" : "MB/s")
            << "\", \"input_bytes\": " << r.workload->input.size();
        for (int p = 0; p < kPeers; ++p) out << ", \"" << kPeerNames[p] << "\": " << r.figure[p];
        out << ", \"ratio_icu\": " << r.vsIcu << ", \"ratio_iconv\": " << r.vsIconv
            << ", \"ratio_faster_peer\": " << (isShort ? std::max(r.vsIcu, r.vsIconv) : std::min(r.vsIcu, r.vsIconv))
            << ", \"target\": \"" << r.target << "\", \"met\": " << (r.met ? "true" : "false")
            << ", \"allocations_per_conversion\": {\"i18n\": " << r.allocations[0] << ", \"ICU\": " << r.allocations[1]
            << ", \"iconv\": " << r.allocations[2] << "}, \"same_as_icu\": \"" << agreement(r.agrees) << "\"}"
            << (i + 1 < results.size() ? "," : "") << "\n";
    }
    out << "  ]\n}\n";
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "i18n_bench: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--json") o.json = value();
        else if (a == "--filter") o.filter = value();
        else if (a == "--rounds") o.rounds = std::max(1, std::atoi(value().c_str()));
        else if (a == "--size") o.bytes = size_t(std::max(1, std::atoi(value().c_str()))) << 20;
        else if (a == "--library-only") o.libraryOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: i18n_bench [--json FILE] [--rounds N] [--size MIB] [--filter TEXT] [--library-only]\n");
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    uint64_t before = AllocationCount();
    ::operator delete(::operator new(16));  // a call the compiler may not remove
    if (AllocationCount() == before) {
        std::fprintf(stderr, "i18n_bench: the allocation counter sees no allocation\n");
        return 1;
    }
    std::vector<Workload> all = workloads(options);
    std::vector<Result> results;
    for (const Workload& w : all) results.push_back(measure(w, options));
    double memcpyMBs = memcpySpeed(options.bytes, options.rounds);
    printTable(results, memcpyMBs, options);
    if (options.filter.empty()) PrintCheckedTable(options.bytes, options.rounds);
    if (!options.json.empty()) writeJson(options.json, results, memcpyMBs, options);
    return 0;
}
