// qzcp_generate CODEPAGE DATA_DIR OUTPUT.cpp
//
// Writes the C++ source of one charset data library: the decoding tables,
// encoding index and entries of the code page's charset (and of its web
// charset) built from the mapping records under DATA_DIR (windows/ holds
// Windows' own, web/ those of the web charsets with tables of their own),
// and the static initialiser that registers them with the catalogue while
// the library loads. The same records give the same output byte for byte.
#include "codec/tables.h"
#include "core/codepages.h"
#include "records.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "qzcp_generate: %s\n", what.c_str());
    std::exit(1);
}

struct Tables {
    std::vector<int32_t> decode;
    std::vector<uint32_t> index;
    std::vector<uint32_t> entries;
    int roundTrips = 0;
    int fallbacks = 0;
    int refused = 0;  // best fits not written (see fallbackAllowed)
};

bool isAscii(unsigned unit) { return unit < 0x80; }

std::string hex(unsigned value, int digits = 4) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The trail table of one lead byte: it spans only the lowest valid trail
// byte..0xFF, its header holding the byte below.
std::vector<int32_t> trailTable(const qzcp::Records& records, unsigned lead) {
    unsigned lowest = 256;
    for (unsigned trail = 255; trail > 0; --trail)
        if (records.decoded(lead << 8 | trail) >= 0) lowest = trail;
    if (records.decoded(lead << 8) >= 0) throw std::runtime_error("trail byte 0x00 cannot be described");
    std::vector<int32_t> table{static_cast<int32_t>(lowest - 1)};
    for (unsigned trail = lowest; trail < 256; ++trail) {
        const int unit = records.decoded(lead << 8 | trail);
        table.push_back(unit >= 0 ? qztable::makeChar(static_cast<unsigned short>(unit)) : 0);
    }
    return table;
}

// Bytes 0x00-0x7F are ASCII in every code page here, both ways; the fast
// paths of the codecs rely on it, so records that say otherwise are refused.
std::vector<int32_t> buildDecoding(const qzcp::Records& records) {
    std::vector<int32_t> table(256, 0);
    std::map<std::vector<int32_t>, int32_t> shared;  // identical trail tables are stored once
    for (unsigned lead = 0; lead < 256; ++lead) {
        const int unit = records.decoded(lead);
        if (isAscii(lead) && (unit != int(lead) || records.leads.count(lead)))
            throw std::runtime_error("byte 0x" + hex(lead, 2) + " does not decode as ASCII");
        if (!records.leads.count(lead)) {
            if (unit >= 0) table[lead] = qztable::makeChar(static_cast<unsigned short>(unit));
            continue;
        }
        std::vector<int32_t> trails = trailTable(records, lead);
        auto known = shared.find(trails);
        int32_t at;
        if (known != shared.end()) {
            at = known->second;
        } else {
            at = static_cast<int32_t>(table.size());
            table.insert(table.end(), trails.begin(), trails.end());
            shared.emplace(trails, at);
        }
        table[lead] = qztable::makeLead(at);
    }
    return table;
}

// The unit that `bytes` decode to through `table`, or -1.
int decodeThrough(const std::vector<int32_t>& table, const std::string& bytes) {
    int32_t e = static_cast<unsigned char>(bytes[0]);
    e = table[e];
    for (size_t i = 1; i < bytes.size(); ++i) {
        if (!qztable::isLead(e)) return -1;
        int32_t t = qztable::trailIndexOf(e);
        unsigned b = static_cast<unsigned char>(bytes[i]);
        if (b <= qztable::trailFloor(table.data(), t)) return -1;
        e = table[t - qztable::trailFloor(table.data(), t) + b];
    }
    return qztable::isChar(e) ? qztable::unitOf(e) : -1;
}

// A one-way mapping onto ASCII punctuation or controls could forge markup or
// paths out of harmless text, so fallbacks may only produce letters, digits
// or the space.
bool fallbackAllowed(const std::string& bytes) {
    if (bytes.size() != 1) return true;
    unsigned char b = static_cast<unsigned char>(bytes[0]);
    return !isAscii(b) || std::isalnum(b) || b == ' ';
}

uint32_t encodingOf(const qzcp::Records& records, unsigned unit, Tables& tables) {
    auto mapping = records.encode.find(static_cast<unsigned short>(unit));
    if (isAscii(unit) && (mapping == records.encode.end() || mapping->second != unit))
        throw std::runtime_error("U+" + hex(unit) + " does not encode as ASCII");
    if (mapping == records.encode.end()) return 0;
    const std::string bytes = qzcp::bytesOf(mapping->second);
    const int back = decodeThrough(tables.decode, bytes);
    // What a mapping writes must read as one character; Windows' records
    // never say otherwise, and a stray lead byte would swallow what follows.
    if (back < 0)
        throw std::runtime_error("U+" + hex(unit) + " encodes to 0x" + hex(mapping->second) +
                                 ", no character");
    const bool exact = back == int(unit);
    if (!exact && !fallbackAllowed(bytes)) {
        ++tables.refused;
        return 0;
    }
    ++(exact ? tables.roundTrips : tables.fallbacks);
    return qztable::makeEncode(static_cast<unsigned>(bytes.size()), mapping->second, !exact);
}

void buildEncoding(const qzcp::Records& records, Tables& tables) {
    tables.index.assign(qztable::kIndexSize, 0);
    tables.entries.assign(64, 0);  // the shared block of every page without mappings
    std::map<std::vector<uint32_t>, uint32_t> shared;
    for (unsigned page = 0; page < qztable::kIndexSize; ++page) {
        std::vector<uint32_t> block(64);
        bool any = false;
        for (unsigned low = 0; low < 64; ++low) {
            block[low] = encodingOf(records, page * 64 + low, tables);
            any = any || block[low] != 0;
        }
        if (!any) continue;
        auto known = shared.find(block);
        if (known != shared.end()) {
            tables.index[page] = known->second;
            continue;
        }
        uint32_t at = static_cast<uint32_t>(tables.entries.size());
        tables.entries.insert(tables.entries.end(), block.begin(), block.end());
        shared.emplace(block, at);
        tables.index[page] = at;
    }
}

qzcp::Records readRecords(const std::string& path) {
    try {
        return qzcp::readRecordsFile(path);
    } catch (const std::runtime_error& e) {
        fail(e.what());  // names the file and line
    }
}

Tables buildTables(const std::string& path) {
    const qzcp::Records records = readRecords(path);
    Tables tables;
    try {
        tables.decode = buildDecoding(records);
        buildEncoding(records, tables);
    } catch (const std::runtime_error& e) {
        fail(path + ": " + e.what());
    }
    return tables;
}

class Writer {
  public:
    explicit Writer(const std::string& path) : path_(path), temp_(path + ".tmp") {
        out_ = std::fopen(temp_.c_str(), "w");
        if (!out_) fail("cannot write " + temp_);
    }
    ~Writer() {
        if (out_) std::fclose(out_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void text(const std::string& s) { std::fputs(s.c_str(), out_); }

    void signedArray(const std::string& name, const std::vector<int32_t>& values) {
        std::fprintf(out_, "const int %s[%zu] = {", name.c_str(), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            std::fputs(i % 8 ? " " : "\n    ", out_);
            if (values[i] < 0)
                std::fprintf(out_, "%d,", static_cast<int>(values[i]));  // lead entries
            else
                std::fprintf(out_, "0x%08x,", static_cast<unsigned>(values[i]));
        }
        std::fputs("\n};\n", out_);
    }

    void unsignedArray(const std::string& name, const std::vector<uint32_t>& values) {
        std::fprintf(out_, "const unsigned int %s[%zu] = {", name.c_str(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            std::fprintf(out_, "%s0x%08xu,", i % 8 ? " " : "\n    ", static_cast<unsigned>(values[i]));
        std::fputs("\n};\n", out_);
    }

    void commit() {
        bool ok = std::fclose(out_) == 0;
        out_ = nullptr;
        if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) fail("cannot write " + path_);
    }

  private:
    std::string path_, temp_;
    std::FILE* out_ = nullptr;
};

std::string quoted(const char* s) { return std::string("\"") + s + "\""; }

void writeTables(Writer& w, const std::string& suffix, const Tables& t) {
    w.signedArray("kDecode" + suffix, t.decode);
    w.unsignedArray("kEncodeIndex" + suffix, t.index);
    w.unsignedArray("kEncodeEntries" + suffix, t.entries);
}

std::string tableFields(const std::string& suffix, const std::string& altSuffix) {
    return "kEncodeIndex" + suffix + ", kEncodeEntries" + suffix + ", kDecode" + suffix + ", kDecode" +
           altSuffix;
}

std::string counts(const Tables& t) {
    return std::to_string(t.roundTrips) + " round-trip and " + std::to_string(t.fallbacks) +
           " fallback mappings, " + std::to_string(t.refused) + " best fits refused";
}

void generate(const qzcp::CodePageInfo& cp, const std::string& dataDir, const std::string& path) {
    const std::string source = "windows/bestfit" + std::to_string(cp.number) + ".txt";
    Tables main = buildTables(dataDir + "/" + source);
    const bool ownWebTables = cp.webTables != nullptr;
    Tables web;
    if (ownWebTables) web = buildTables(dataDir + "/web/" + cp.webTables);

    Writer w(path);
    w.text("// Charset data library of code page " + std::to_string(cp.number) + ", generated from " +
           source + (ownWebTables ? std::string(" and web/") + cp.webTables : std::string()) +
           " by qzcp_generate. Do not edit.\n// " + cp.name + ": " + counts(main) + ".\n" +
           (ownWebTables ? std::string("// ") + cp.webName + ": " + counts(web) + ".\n" : std::string()) +
           "#include \"i18n/catalog.h\"\n\nnamespace {\n\n");
    writeTables(w, "", main);
    if (ownWebTables) writeTables(w, "Web", web);
    const std::string webSuffix = ownWebTables ? "Web" : "";
    const std::string webAlt = cp.webReadAsCodePage ? "" : webSuffix;
    w.text("\nconst QZCharset_storage kStorage = {\n    " + std::to_string(cp.number) + "u, " +
           quoted(cp.name) + ", " + quoted(cp.label) + ", " + quoted(cp.webName) + ", " +
           quoted(cp.webLabel) + ", " + quoted(cp.webName) + ",\n    " + tableFields("", "") + ",\n    " +
           tableFields(webSuffix, webAlt) +
           ",\n};\n\n"
           "// Registers the tables while the library is being loaded.\n"
           "struct Registration {\n"
           "    Registration() { QZCharsetCatalog::GetInstance()->Register(&kStorage); }\n"
           "} const registration;\n\n"
           "}  // namespace\n");
    w.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: qzcp_generate CODEPAGE DATA_DIR OUTPUT.cpp");
    const qzcp::CodePageInfo* cp =
        qzcp::findCodePage(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
    if (!cp) fail(std::string("unknown code page ") + argv[1]);
    generate(*cp, argv[2], argv[3]);
    return 0;
}
