#include "charset_names.h"

#include <cstdlib>
#include <memory>
#include <strings.h>

#include "cli_error.h"
#include "core/codepages.h"
#include "i18n/catalog.h"
#include "i18n/charset.h"

namespace {

std::string labelOf(const char* name) {
    std::unique_ptr<QZCharset> charset(QZCharset::Create(name));
    return charset ? charset->GetLabel() : "";
}

bool isCodePageNumber(const std::string& text, unsigned long& number) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    number = std::strtoul(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

std::vector<CatalogEntry> listCatalog() {
    std::vector<CatalogEntry> entries;
    QZCharsetCatalog* catalog = QZCharsetCatalog::GetInstance();
    for (const qzcp::CodePageInfo& cp : qzcp::kCodePages) {
        const char* name = nullptr;
        const char* webName = nullptr;
        if (!catalog->GetCPGroupNames(cp.number, name, webName)) continue;
        entries.push_back({cp.number, name, labelOf(name), webName});
    }
    return entries;
}

CharsetChoice resolveCharset(const std::string& text) {
    if (strcasecmp(text.c_str(), "UTF-8") == 0) return {"UTF-8", false};
    if (strcasecmp(text.c_str(), "UCS-2LE") == 0) return {"UCS-2LE", true};
    QZCharsetCatalog* catalog = QZCharsetCatalog::GetInstance();
    unsigned long number = 0;
    bool byNumber = isCodePageNumber(text, number);
    for (const qzcp::CodePageInfo& cp : qzcp::kCodePages) {
        if (byNumber && cp.number != number) continue;
        const char* name = nullptr;
        const char* webName = nullptr;
        if (!catalog->GetCPGroupNames(cp.number, name, webName)) continue;
        if (byNumber || strcasecmp(text.c_str(), name) == 0) return {name, false};
        if (strcasecmp(text.c_str(), webName) == 0) return {webName, false};
    }
    throw CliError(EXIT_UNKNOWN_CHARSET, "unknown charset \"" + text + "\" (qzi18n charsets lists the known ones)");
}
