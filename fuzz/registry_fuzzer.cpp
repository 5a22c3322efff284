// The registry on any sequence of writes, reads and deletions, with any key
// paths, value names and texts, checked against a model of the hive.
//
// Input: operations, each an operation byte followed by a key path (a few
// components from a table of likely troublemakers -- letter case, non-ASCII
// case pairs, bytes that are not UTF-8, placeholders, empty components --
// or raw input bytes), a value name and a text.
// Model: keys by their case-folded path (Unicode folding for UTF-8, ASCII
// folding otherwise), each with its values by folded name; a write creates
// every key on its path, a key deletion takes its sub-tree. Every result
// and every read must agree with the model; a whole-tree read at the end
// must give exactly the model's keys and values.
#include <stdlib.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "syscore/registry.h"
#include "syscore/syscore.h"

namespace {

const char* const kComponents[] = {
    "Software",
    "SOFTWARE",
    "software",
    "Quazelle",
    "a",
    "A",
    "\xC3\x89" /* É */,
    "\xC3\xA9" /* é */,
    "\xFF\xFE",
    "%QZRoot%",
    "%qzgeneralcfg%",
    "",
    " ",
    "K\xC3\xA9y",
    "KEY",
    "\xE2\x84\xAA" /* Kelvin */,
};
constexpr unsigned kComponentCount = sizeof kComponents / sizeof kComponents[0];

std::string asciiFold(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string fold(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string u(s.size() + 1, u'\0');
    int32_t n = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(&u[0]), int32_t(u.size()), &n, s.data(), int32_t(s.size()),
                  &status);
    if (U_FAILURE(status)) return asciiFold(s);
    std::u16string f(size_t(n) * 3 + 1, u'\0');
    int32_t nf = u_strFoldCase(reinterpret_cast<UChar*>(&f[0]), int32_t(f.size()),
                               reinterpret_cast<UChar*>(&u[0]), n, U_FOLD_CASE_DEFAULT, &status);
    std::string out(size_t(nf) * 3 + 1, '\0');
    int32_t n8 = 0;
    u_strToUTF8(&out[0], int32_t(out.size()), &n8, reinterpret_cast<UChar*>(&f[0]), nf, &status);
    FUZZ_CHECK(U_SUCCESS(status));
    out.resize(size_t(n8));
    return out;
}

// The folded form of an expanded path, component by component.
std::string foldPath(const std::string& expanded) {
    std::string out;
    size_t start = 0;
    while (start <= expanded.size()) {
        size_t end = expanded.find('\\', start);
        if (end == std::string::npos) end = expanded.size();
        if (!out.empty()) out += '\\';
        out += fold(expanded.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string noZeros(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

std::string keyPath(fuzz::Input& in) {
    std::string path;
    for (unsigned n = in.byte() % 4 + 1; n; --n) {
        const uint8_t b = in.byte();
        if (!path.empty() || b & 0x80) path += '\\';
        path += b % 32 < kComponentCount ? kComponents[b % 32] : noZeros(in.take(b % 8));
    }
    return path;
}

std::string valueName(fuzz::Input& in) {
    const uint8_t b = in.byte();
    switch (b % 4) {
        case 0:
            return "";
        case 1:
            return "Name";
        case 2:
            return "NAME";
        default:
            return noZeros(in.take(b % 16));
    }
}

typedef std::map<std::string, std::string> Values;  // folded name -> text
typedef std::map<std::string, Values> Model;        // folded path -> values

void createPath(Model& model, const std::string& folded) {
    for (size_t at = folded.find('\\'); at != std::string::npos; at = folded.find('\\', at + 1))
        model[folded.substr(0, at)];
    model[folded];
}

void deleteTree(Model& model, const std::string& folded) {
    for (auto it = model.begin(); it != model.end();) {
        const bool below = it->first.size() > folded.size() &&
                           it->first.compare(0, folded.size(), folded) == 0 &&
                           it->first[folded.size()] == '\\';
        it = it->first == folded || below ? model.erase(it) : std::next(it);
    }
}

std::string& userHive() {
    static std::string path;
    return path;
}

void checkTree(const Model& model) {
    std::vector<qzreg::KeyEntry> tree;
    const long r = qzreg::ReadTree(eRegRootUser, "", tree);
    if (r < 0) {
        FUZZ_CHECK(model.empty());
        return;
    }
    Model read;
    for (const qzreg::KeyEntry& key : tree) {
        Values& values = read[foldPath(key.path)];
        for (const qzreg::Value& v : key.values) values[fold(v.name)] = v.text;
    }
    FUZZ_CHECK(read == model);
    FUZZ_CHECK(tree.size() == model.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where there is a tmpfs: every write commits, and a disk
    // would spend the run on synchronising.
    char dir[] = "/dev/shm/i18n-regfuzz-XXXXXX";
    if (!mkdtemp(dir)) {
        std::strcpy(dir, "/tmp/i18n-regfuzz-XXXXXX");
        FUZZ_CHECK(mkdtemp(dir));
    }
    setenv("XDG_CONFIG_HOME", (std::string(dir) + "/user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (std::string(dir) + "/machine").c_str(), 1);
    userHive() = qzreg::HivePath(eRegRootUser);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The hive goes whole: a database made again beside another's WAL and
    // shared-memory index would read them.
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((userHive() + suffix).c_str());
    fuzz::Input in(data, size);
    Model model;
    for (int ops = 0; !in.empty() && ops < 16; ++ops) {
        const uint8_t op = in.byte();
        const std::string key = keyPath(in);
        const std::string expanded = qzreg::ExpandKey(key.c_str());
        const std::string folded = foldPath(expanded);
        const std::string name = valueName(in);
        CQZRegValue value(eRegRootUser, key.c_str());
        switch (op % 5) {
            case 0: {
                const std::string text = noZeros(in.take(in.byte() % 32));
                const long r = value.Write(name.c_str(), text.c_str());
                FUZZ_CHECK((r >= 0) == !expanded.empty());
                if (r >= 0) {
                    createPath(model, folded);
                    model[folded][fold(name)] = text;
                }
                break;
            }
            case 1: {
                e_data_struct data;
                const long r = value.Read(name.c_str(), data);
                auto k = expanded.empty() ? model.end() : model.find(folded);
                const bool present = k != model.end() && k->second.count(fold(name));
                FUZZ_CHECK((r >= 0) == present);
                if (present) FUZZ_CHECK(data.str() == k->second.at(fold(name)));
                break;
            }
            case 2: {
                const long r = qzreg::DeleteValue(eRegRootUser, key.c_str(), name.c_str());
                FUZZ_CHECK((r >= 0) == !expanded.empty());
                auto k = model.find(folded);
                if (r >= 0 && k != model.end()) k->second.erase(fold(name));
                break;
            }
            case 3: {
                const long r = qzreg::DeleteKey(eRegRootUser, key.c_str());
                FUZZ_CHECK((r >= 0) == !expanded.empty());
                if (r >= 0) deleteTree(model, folded);
                break;
            }
            default: {
                std::vector<std::string> names;
                const long r = qzreg::ListSubKeys(eRegRootUser, key.c_str(), names);
                if (r >= 0 && !expanded.empty()) FUZZ_CHECK(model.count(folded));
                for (const std::string& child : names)
                    FUZZ_CHECK(model.count(folded.empty() ? fold(child) : folded + '\\' + fold(child)));
                break;
            }
        }
    }
    checkTree(model);
    return 0;
}
