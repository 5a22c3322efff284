// qzi18n charsets: the code pages and charset names the catalogue knows.
#include <cstdio>
#include <memory>
#include <strings.h>

#include "charset_aliases.h"
#include "charset_names.h"
#include "commands.h"
#include "stream_io.h"

namespace {

void listCharsets() {
    std::string text;
    char line[512];
    std::snprintf(line, sizeof line, "%-5s  %-15s  %-32s  %s\n", "CP", "NAME", "LABEL", "WEB NAME");
    text += line;
    std::vector<CatalogEntry> entries = listCatalog();
    // The note goes to stderr and the command goes on, so the table on standard output still lists
    // the charsets that need no data library.
    if (entries.empty())
        std::fprintf(
            stderr,
            "qzi18n: no charset data library found (only UTF-8, UTF-16 and US-ASCII are available)\n");
    for (const CatalogEntry& e : entries) {
        // The column widths repeat those of the heading row above; change both together.
        std::snprintf(line, sizeof line, "%-5u  %-15s  %-32s  %s\n", e.codePage, e.name.c_str(),
                      e.label.c_str(), e.webName.c_str());
        text += line;
    }
    text +=
        "       UTF-8\n"
        "       UTF-16           UTF-16, byte order from the mark (convert only)\n"
        "       UTF-16LE         UTF-16, little-endian (convert only; also UCS-2LE)\n"
        "       UTF-16BE         UTF-16, big-endian (convert only)\n"
        "       US-ASCII         ASCII (convert only)\n";
    OutputTarget output("");
    output.write(text);
}

// One line per charset: its names, then the labels that stand for it.
void listNames() {
    std::vector<std::vector<std::string>> lines;
    for (const CatalogEntry& e : listCatalog()) {
        // The charset's own name must come first, because the alias pass below matches on
        // names[0].
        lines.push_back({e.name, std::to_string(e.codePage)});
        // A web charset of another name gets its own line, so that labels standing for it are not
        // credited to the code page's charset.
        if (strcasecmp(e.webName.c_str(), e.name.c_str()) != 0) lines.push_back({e.webName});
    }
    for (const char* own : {kUtf8, kUtf16, kUtf16Le, kUtf16Be, kAscii}) lines.push_back({own});
    // A label is left out where it only repeats the line's first name in another letter case. One
    // whose charset has no line here is not shown.
    for (const CharsetAlias& a : charsetAliases())
        for (auto& names : lines)
            if (strcasecmp(names[0].c_str(), a.charset) == 0 && strcasecmp(names[0].c_str(), a.label) != 0)
                names.push_back(a.label);
    std::string text;
    for (const auto& names : lines) {
        for (std::size_t i = 0; i < names.size(); ++i) text += (i ? " " : "") + names[i];
        text += "\n";
    }
    OutputTarget output("");
    output.write(text);
}

}  // namespace

void addCharsetsCommand(CLI::App& app) {
    // CLI11 writes the flag while parsing, after this function has returned; the callback's copy
    // of the pointer keeps it alive until then.
    auto list = std::make_shared<bool>(false);
    CLI::App* cmd =
        app.add_subcommand("charsets", "List the code pages with their charset names, labels and web names");
    cmd->footer("Code pages whose data library is not installed are left out.");
    cmd->add_flag("-l,--list", *list, "every name a charset answers to, one line per charset");
    cmd->callback([list] { *list ? listNames() : listCharsets(); });
}
