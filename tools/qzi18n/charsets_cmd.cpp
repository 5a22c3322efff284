// qzi18n charsets: the code pages and charset names the catalogue knows.
#include <cstdio>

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
    if (entries.empty()) std::fprintf(stderr, "qzi18n: no charset data library found (only UTF-8 and UCS-2LE are available)\n");
    for (const CatalogEntry& e : entries) {
        std::snprintf(line, sizeof line, "%-5u  %-15s  %-32s  %s\n", e.codePage, e.name.c_str(), e.label.c_str(), e.webName.c_str());
        text += line;
    }
    text += "       UTF-8\n       UCS-2LE          UCS-2, little-endian (convert only)\n";
    OutputTarget output("");
    output.write(text);
}

}  // namespace

void addCharsetsCommand(CLI::App& app) {
    CLI::App* cmd = app.add_subcommand("charsets", "List the code pages with their charset names, labels and web names");
    cmd->footer("Code pages whose data library is not installed are left out.");
    cmd->callback(listCharsets);
}
