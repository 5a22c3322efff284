/*
 * Settles on one code page number for the process and caches it in an atomic. The first GetACP()
 * call takes a usable QZ_ACP, or else passes the first non-empty locale variable to
 * AcpFromLocaleName, which searches a prefix table. Whatever matches nothing ends as 1252.
 */
#include "os/acp.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qzos {
namespace {

// 0 marks the value as not read yet, so it can never be a cached result.
std::atomic<unsigned> g_acp{0};

struct LocaleCodePage {
    const char* prefix;  // language, or language_TERRITORY for the exceptions
    unsigned codePage;
};

// Territory-specific entries come before their language's general entry.
const LocaleCodePage kLocaleCodePages[] = {
    {"zh_TW", 950},        {"zh_HK", 950}, {"zh_MO", 950}, {"zh_CN", 936}, {"zh_SG", 936}, {"zh", 936},
    {"ja", 932},           {"ko", 949},    {"th", 874},    {"cs", 1250},   {"pl", 1250},   {"hu", 1250},
    {"sk", 1250},          {"sl", 1250},   {"hr", 1250},   {"ro", 1250},   {"sq", 1250},   {"bs", 1250},
    {"sr_RS@latin", 1250}, {"ru", 1251},   {"uk", 1251},   {"be", 1251},   {"bg", 1251},   {"mk", 1251},
    {"sr", 1251},          {"kk", 1251},   {"ky", 1251},   {"tt", 1251},   {"mn", 1251},   {"el", 1253},
    {"tr", 1254},          {"az", 1254},   {"he", 1255},   {"iw", 1255},   {"ar", 1256},   {"fa", 1256},
    {"ur", 1256},          {"lt", 1257},   {"lv", 1257},   {"et", 1257},   {"vi", 1258},
};

// A prefix matches at a separator: "ko" is not "kok_IN". An entry with a
// modifier ("sr_RS@latin") needs it after the codeset too ("sr_RS.UTF-8@latin").
bool matches(const std::string& name, const char* prefix) {
    const char* at = std::strchr(prefix, '@');
    size_t n = at ? size_t(at - prefix) : std::strlen(prefix);
    if (name.compare(0, n, prefix, n) != 0) return false;
    // For "sr_RS.UTF-8@latin" and the entry "sr_RS@latin", n is 5, the next character is '.', and
    // "@latin" is found later, so it matches.
    if (name.size() != n && !std::strchr("_.@", name[n])) return false;
    return !at || name.find(at) != std::string::npos;
}

unsigned readAcp() {
    const char* forced = std::getenv("QZ_ACP");
    if (forced && *forced) {
        char* end = nullptr;
        unsigned long value = std::strtoul(forced, &end, 10);
        // A zero, a value above 65535 or trailing text is ignored, and the locale decides.
        if (*end == '\0' && value > 0 && value <= 0xFFFF) return unsigned(value);
    }
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(var);
        // The first non-empty variable is final: LC_ALL=C gives 1252 even when LANG is ja_JP.
        if (value && *value) return AcpFromLocaleName(value);
    }
    return 1252;
}

}  // namespace

unsigned AcpFromLocaleName(const char* locale) {
    std::string name = locale ? locale : "";
    // Modifier entries are tried first because "sr" also matches a Latin-script name and would
    // give 1251.
    for (const auto& entry : kLocaleCodePages)
        if (std::strchr(entry.prefix, '@') && matches(name, entry.prefix)) return entry.codePage;
    for (const auto& entry : kLocaleCodePages)
        if (!std::strchr(entry.prefix, '@') && matches(name, entry.prefix)) return entry.codePage;
    return 1252;
}

unsigned GetACP() {
    unsigned acp = g_acp.load(std::memory_order_acquire);
    // Threads arriving together may each read the environment; with it unchanged they store the
    // same value.
    if (acp == 0) {
        acp = readAcp();
        g_acp.store(acp, std::memory_order_release);
    }
    return acp;
}

void SetACPForTesting(unsigned codePage) { g_acp.store(codePage, std::memory_order_release); }

}  // namespace qzos
