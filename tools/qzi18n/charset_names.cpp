/*
 * Turns what a user types as a charset into a CharsetChoice, and lists the catalogue's code pages.
 * resolveCharset tries the charsets the tool converts itself, then the catalogue, then the alias
 * table, whose answer goes through the same two lookups; the first match wins. The listing and the
 * catalogue lookup both walk qzcp::kCodePages and skip a code page whose GetCPGroupNames fails, so
 * a catalogue name resolves only when its code page would be listed too.
 */
#include "charset_names.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "charset_aliases.h"
#include "cli_error.h"
#include "core/codepages.h"
#include "i18n/catalog.h"
#include "i18n/charset.h"

namespace {

std::string labelOf(const char* name) {
    std::unique_ptr<QZCharset> charset(QZCharset::Create(name));
    return charset ? charset->GetLabel() : "";
}

// Accepts one to five digits and nothing else, which keeps strtoul far from overflow: "1252"
// passes, "+1252" and "123456" do not. `number` is left alone on failure.
bool isCodePageNumber(const char* text, unsigned long& number) {
    std::size_t length = std::strlen(text);
    if (length == 0 || length > 5 || std::strspn(text, "0123456789") != length) return false;
    number = std::strtoul(text, nullptr, 10);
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

namespace {

// The charsets the tool converts itself, by their own names.
bool ownCharset(const char* text, CharsetChoice& choice) {
    static const struct {
        const char* name;
        Form form;
    } own[] = {{kUtf8, Form::Bytes},       {kUtf16, Form::Utf16},     {kUtf16Le, Form::Utf16Le},
               {"UCS-2LE", Form::Utf16Le}, {kUtf16Be, Form::Utf16Be}, {kAscii, Form::Ascii}};
    for (const auto& o : own) {
        if (strcasecmp(text, o.name) != 0) continue;
        // Forms other than Bytes carry UTF-8 as the name and keep the byte layout in `form`:
        // "utf-16le" gives {UTF-8, Utf16Le}.
        choice = {o.form == Form::Bytes ? o.name : kUtf8, o.form};
        return true;
    }
    return false;
}

bool catalogCharset(const char* text, CharsetChoice& choice) {
    QZCharsetCatalog* catalog = QZCharsetCatalog::GetInstance();
    unsigned long number = 0;
    bool byNumber = isCodePageNumber(text, number);
    for (const qzcp::CodePageInfo& cp : qzcp::kCodePages) {
        if (byNumber && cp.number != number) continue;
        const char* name = nullptr;
        const char* webName = nullptr;
        if (!catalog->GetCPGroupNames(cp.number, name, webName)) continue;
        if (byNumber || strcasecmp(text, name) == 0) {
            choice = {name, Form::Bytes};
            return true;
        }
        if (strcasecmp(text, webName) == 0) {
            choice = {webName, Form::Bytes};
            return true;
        }
    }
    return false;
}

}  // namespace

CharsetChoice resolveCharset(const std::string& text) {
    CharsetChoice choice;
    if (ownCharset(text.c_str(), choice) || catalogCharset(text.c_str(), choice)) return choice;
    // An alias whose charset has no installed data matches neither lookup and ends in the same
    // error as an unknown label.
    if (const char* aliased = charsetOfAlias(text))
        if (ownCharset(aliased, choice) || catalogCharset(aliased, choice)) return choice;
    throw CliError(EXIT_UNKNOWN_CHARSET,
                   "unknown charset \"" + text + "\" (qzi18n -l lists the known names)");
}
