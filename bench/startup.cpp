// i18n_startup_bench: the settings' start-up (the language index read from
// the registry) against a machine hive of many languages, in one process.
//
// The hives live in a fresh temporary XDG tree; each round builds a new
// settings object and starts it up, the figure is the median of the rounds.
//
//   i18n_startup_bench [--languages N] [--rounds N]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "i18n/origininfo.h"
#include "syscore/registry.h"

namespace {

const char kAvailable[] = "%QZRoot%\\Shared\\General\\Setup\\Languages\\Available\\";
const char kInstalled[] = "%QZRoot%\\Shared\\General\\Setup\\Languages\\Installed\\";

// N languages, every one installed, with the six values of a setup.
bool writeLanguages(int count) {
    std::vector<qzreg::Change> changes;
    for (int i = 0; i < count; ++i) {
        const std::string shortName = "l" + std::to_string(i);
        const std::string key = kAvailable + shortName;
        const std::pair<const char*, std::string> values[] = {
            {"name", "Language " + std::to_string(i)}, {"LG_iso639A2", "fr"},   {"Country", "FR"},
            {"LG_LocSuffix", "f" + std::to_string(i)}, {"LG_CodePage", "1252"}, {"lcid", "1036"}};
        for (const auto& v : values)
            changes.push_back(
                qzreg::Change{qzreg::Change::SetValue, eRegRootMachine, key, v.first, v.second});
        changes.push_back(
            qzreg::Change{qzreg::Change::CreateKey, eRegRootMachine, kInstalled + shortName, "", ""});
    }
    return qzreg::Apply(changes) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    int languages = 100, rounds = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--languages")) languages = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    char pattern[] = "/tmp/i18n-startup-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    setenv("XDG_CONFIG_HOME", (dir + "/user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir + "/machine").c_str(), 1);
    if (!writeLanguages(languages)) {
        std::fprintf(stderr, "i18n_startup_bench: cannot write the machine hive in %s\n", dir.c_str());
        return 1;
    }
    std::vector<double> ms;
    std::size_t found = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        CQZOriginInfo info;
        info.QZReadCurrLangUI(nullptr);
        found = info.GetPresentLanguages().size();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "start-up with %d languages (%zu listed): median %.2f ms, min %.2f ms, max %.2f ms over %d rounds\n",
        languages, found, ms[ms.size() / 2], ms.front(), ms.back(), rounds);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
