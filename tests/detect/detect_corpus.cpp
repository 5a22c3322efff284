/*
 * Cuts labelled text files into samples, puts three detectors behind one function type that
 * answers with a Windows code page number, and scores and prints their answers. Samples from load
 * go through measure once for each detector, and table sets the resulting maps side by side. Code
 * page 0 has two roles: as an answer it means none, as a key of the scores it means the total.
 * Each Detect keeps one detector that its copies share and starts it afresh on each call, so one
 * Detect must not run on two threads at once.
 */
#include "detect_corpus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <strings.h>

#include <uchardet/uchardet.h>
#include <unicode/ucsdet.h>

#include "i18n/detect.h"

namespace detect_corpus {

// A directory that cannot be opened gives an empty vector, not an error, so a caller has to check
// the size itself.
std::vector<Sample> load(const std::string& directory, std::size_t size) {
    std::vector<std::string> files;
    if (DIR* d = opendir(directory.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strstr(e->d_name, ".txt")) files.push_back(e->d_name);
        closedir(d);
    }
    // readdir promises no order; sorting makes the samples come in the same sequence on each run.
    std::sort(files.begin(), files.end());
    std::vector<Sample> samples;
    for (const std::string& f : files) {
        std::ifstream in(directory + "/" + f, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The last dash counts, so a language may hold one itself: "pt-BR-1252.txt" gives "pt-BR"
        // and 1252, as stoul stops at the dot. It throws when no digits follow the dash.
        const std::size_t dash = f.rfind('-');
        const std::string language = f.substr(0, dash);
        const unsigned cp = static_cast<unsigned>(std::stoul(f.substr(dash + 1)));
        // Only whole samples are taken: a tail shorter than `size` is dropped.
        for (std::size_t from = 0; from + size <= text.size();) {
            samples.push_back({language, cp, text.substr(from, size)});
            // The search starts on the sample's last byte, so a sample that ends in a newline is
            // followed by the very next line. With size 4, "abc\ndef\n" gives "abc\n" and then
            // "def\n".
            const std::size_t next = text.find('\n', from + size - 1);
            if (next == std::string::npos) break;
            from = next + 1;
        }
    }
    return samples;
}

namespace {

// A peer's charset name as the Windows code page it stands for, generously:
// the ISO and EUC sets of the same script count as that script's code page.
unsigned codePageOf(const char* name) {
    static const struct {
        const char* name;
        unsigned codePage;
    } names[] = {
        {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
        {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
        {"windows-1258", 1258}, {"windows-874", 874},   {"TIS-620", 874},       {"ISO-8859-11", 874},
        {"ISO-8859-1", 1252},   {"ISO-8859-15", 1252},  {"ISO-8859-2", 1250},   {"ISO-8859-16", 1250},
        {"ISO-8859-5", 1251},   {"KOI8-R", 1251},       {"KOI8-U", 1251},       {"IBM866", 1251},
        {"MAC-CYRILLIC", 1251}, {"ISO-8859-7", 1253},   {"ISO-8859-9", 1254},   {"ISO-8859-8", 1255},
        {"ISO-8859-8-I", 1255}, {"ISO-8859-6", 1256},   {"ISO-8859-13", 1257},  {"ISO-8859-4", 1257},
        {"ISO-8859-10", 1257},  {"VISCII", 1258},       {"Shift_JIS", 932},     {"SHIFT_JIS", 932},
        {"EUC-JP", 932},        {"ISO-2022-JP", 932},   {"GB18030", 936},       {"GB2312", 936},
        {"GBK", 936},           {"EUC-KR", 949},        {"UHC", 949},           {"CP949", 949},
        {"Big5", 950},          {"BIG5", 950},          {"UTF-8", 65001},       {"ASCII", 20127},
        {"US-ASCII", 20127},
    };
    if (!name) return 0;
    for (const auto& n : names)
        if (strcasecmp(n.name, name) == 0) return n.codePage;
    // A name outside the table, the empty string among them, counts as no answer.
    return 0;
}

}  // namespace

Detect library() {
    // std::function needs a callable that can be copied, hence a shared_ptr and not a unique_ptr.
    auto detector = std::shared_ptr<QZCharsetDetector>(QZCharsetDetector::Create());
    return [detector](const std::string& bytes) -> unsigned {
        detector->Reset();
        detector->Feed(bytes.data(), bytes.data() + bytes.size());
        unsigned count = 0;
        const QZDetectedCharset* ranking = detector->Ranking(count);
        // The ranking can hold guesses even when the detector settles on no name; those count as
        // no answer.
        return detector->Name() && count ? ranking[0].codePage : 0;
    };
}

Detect icu() {
    UErrorCode status = U_ZERO_ERROR;
    auto detector = std::shared_ptr<UCharsetDetector>(ucsdet_open(&status), ucsdet_close);
    return [detector](const std::string& bytes) -> unsigned {
        // A fresh status for each sample: ICU calls do nothing once the status holds a failure, so
        // a shared one would spoil the samples that follow.
        UErrorCode status = U_ZERO_ERROR;
        ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
        return U_SUCCESS(status) && match ? codePageOf(ucsdet_getName(match, &status)) : 0;
    };
}

Detect uchardet() {
    auto detector = std::shared_ptr<struct uchardet>(uchardet_new(), uchardet_delete);
    return [detector](const std::string& bytes) -> unsigned {
        uchardet_reset(detector.get());
        uchardet_handle_data(detector.get(), bytes.data(), bytes.size());
        // Ends the text, so that uchardet settles its answer before the name is asked for.
        uchardet_data_end(detector.get());
        return codePageOf(uchardet_get_charset(detector.get()));
    };
}

std::map<unsigned, Score> measure(const std::vector<Sample>& samples, const Detect& detect) {
    std::map<unsigned, Score> scores;
    for (const Sample& s : samples) {
        // Text in ASCII alone reads the same in every code page.
        const unsigned answer = detect(s.bytes);
        const bool ascii = std::none_of(s.bytes.begin(), s.bytes.end(), [](char c) { return c & 0x80; });
        const bool right = answer == s.codePage || (ascii && (answer == 20127 || answer == 65001));
        // Each sample counts twice, under its own code page and under 0 for the total.
        for (unsigned key : {s.codePage, 0u}) {
            scores[key].right += right;
            ++scores[key].total;
        }
    }
    return scores;
}

std::string table(const std::vector<std::string>& names,
                  const std::vector<std::map<unsigned, Score>>& scores) {
    std::ostringstream out;
    char cell[64];
    out << "code page  samples";
    for (const std::string& n : names) {
        std::snprintf(cell, sizeof cell, " %10s", n.c_str());
        out << cell;
    }
    out << '\n';
    // The first map sets the rows, and `at` throws if another lacks one of them, so the scores
    // must come from the same samples. Key 0 sorts first, which puts "all" on top.
    for (const auto& row : scores.front()) {
        std::snprintf(cell, sizeof cell, "%-9s %8u", row.first ? std::to_string(row.first).c_str() : "all",
                      row.second.total);
        out << cell;
        for (const auto& s : scores) {
            std::snprintf(cell, sizeof cell, " %9.1f%%", s.at(row.first).percent());
            out << cell;
        }
        out << '\n';
    }
    return out.str();
}

}  // namespace detect_corpus
