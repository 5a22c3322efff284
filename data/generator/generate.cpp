// qzcp_generate CODEPAGE OUTPUT.cpp
//
// Writes the C++ source of one charset data library: the decoding tables,
// encoding index and entries of the code page's charset (and of its web
// charset) read from ICU's converter data, and the static initialiser that
// registers them with the catalogue while the library loads.
#include "codepages.h"
#include "codec/tables.h"

#include <unicode/ucnv.h>
#include <unicode/uclean.h>
#include <unicode/uset.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "qzcp_generate: %s\n", what.c_str());
    std::exit(1);
}

class Converter {
public:
    explicit Converter(const char* name) {
        UErrorCode err = U_ZERO_ERROR;
        cnv_ = ucnv_open(name, &err);
        if (U_FAILURE(err)) fail(std::string("no ICU converter ") + name + ": " + u_errorName(err));
        ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        ucnv_setFallback(cnv_, true);
        if (U_FAILURE(err)) fail(std::string("cannot set up ") + name);
    }
    ~Converter() { ucnv_close(cnv_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // True when `bytes` alone are the start of a longer sequence.
    bool isPrefix(const char* bytes, int n) {
        Decoded d = toUnicode(bytes, n, false);
        return U_SUCCESS(d.err) && d.units == 0 && ucnv_toUCountPending(cnv_, &d.err) > 0;
    }

    // The single code unit that exactly `bytes` decode to, or -1.
    int decode(const char* bytes, int n) {
        Decoded d = toUnicode(bytes, n, true);
        return U_SUCCESS(d.err) && d.units == 1 && d.consumed == n ? d.out[0] : -1;
    }

    // The bytes that `unit` encodes to (round trip or fallback); empty if none.
    std::string encode(UChar unit) {
        ucnv_resetFromUnicode(cnv_);
        char out[8];
        char* target = out;
        const UChar* source = &unit;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv_, &target, out + sizeof out, &source, &unit + 1, nullptr, true, &err);
        return U_SUCCESS(err) ? std::string(out, target) : std::string();
    }

    USet* roundTripSet() {
        USet* set = uset_openEmpty();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_getUnicodeSet(cnv_, set, UCNV_ROUNDTRIP_SET, &err);
        if (U_FAILURE(err)) fail("no round-trip set");
        return set;
    }

private:
    struct Decoded {
        UChar out[4];
        int units;
        int consumed;
        UErrorCode err;
    };

    // `bytes` decoded from the converter's initial state; `flush` ends the
    // input there.
    Decoded toUnicode(const char* bytes, int n, bool flush) {
        ucnv_resetToUnicode(cnv_);
        Decoded d{};
        d.err = U_ZERO_ERROR;
        UChar* target = d.out;
        const char* source = bytes;
        ucnv_toUnicode(cnv_, &target, d.out + 4, &source, bytes + n, nullptr, flush, &d.err);
        d.units = int(target - d.out);
        d.consumed = int(source - bytes);
        return d;
    }

    UConverter* cnv_ = nullptr;
};

struct Tables {
    std::vector<int32_t> decode;
    std::vector<uint32_t> index;
    std::vector<uint32_t> entries;
    int roundTrips = 0;
    int fallbacks = 0;
};

bool isAscii(unsigned unit) { return unit < 0x80; }

// Bytes 0x00-0x7F are ASCII in every code page here, both ways (ICU's IBM
// tables rotate a few controls, which Windows does not).
std::vector<int32_t> buildDecoding(Converter& cnv) {
    std::vector<int32_t> table(256, 0);
    std::map<std::vector<int32_t>, int32_t> shared;  // identical trail tables are stored once
    for (unsigned lead = 0; lead < 256; ++lead) {
        char bytes[2] = {static_cast<char>(lead), 0};
        if (isAscii(lead)) {
            table[lead] = qztable::makeChar(static_cast<unsigned short>(lead));
            continue;
        }
        if (!cnv.isPrefix(bytes, 1)) {
            int unit = cnv.decode(bytes, 1);
            if (unit >= 0) table[lead] = qztable::makeChar(static_cast<unsigned short>(unit));
            continue;
        }
        std::array<int, 256> units;
        unsigned lowest = 256;
        for (unsigned trail = 0; trail < 256; ++trail) {
            bytes[1] = static_cast<char>(trail);
            units[trail] = cnv.decode(bytes, 2);
            if (units[trail] >= 0 && lowest == 256) lowest = trail;
        }
        // The trail table spans only lowest..0xFF; its header holds the byte below.
        if (lowest == 0) fail("trail byte 0x00 cannot be described");
        const unsigned floor = lowest - 1;
        std::vector<int32_t> trailTable{static_cast<int32_t>(floor)};
        for (unsigned trail = lowest; trail < 256; ++trail)
            trailTable.push_back(units[trail] >= 0 ? qztable::makeChar(static_cast<unsigned short>(units[trail])) : 0);
        auto known = shared.find(trailTable);
        int32_t at;
        if (known != shared.end()) {
            at = known->second;
        } else {
            at = static_cast<int32_t>(table.size());
            table.insert(table.end(), trailTable.begin(), trailTable.end());
            shared.emplace(trailTable, at);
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

uint32_t encodingOf(Converter& cnv, const USet* roundTrip, const std::vector<int32_t>& decode, unsigned unit,
                    Tables& counts) {
    if (isAscii(unit)) {
        ++counts.roundTrips;
        return qztable::makeEncode(1, unit, false);
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) return 0;  // lone surrogates have no mapping
    std::string bytes = cnv.encode(static_cast<UChar>(unit));
    if (bytes.empty() || bytes.size() > 3) return 0;
    uint32_t packed = 0;
    for (char b : bytes) packed = (packed << 8) | static_cast<unsigned char>(b);
    // Plain entries must read back to the same unit through our own table.
    bool exact = uset_contains(roundTrip, static_cast<UChar32>(unit)) && decodeThrough(decode, bytes) == int(unit);
    if (!exact && !fallbackAllowed(bytes)) return 0;
    ++(exact ? counts.roundTrips : counts.fallbacks);
    return qztable::makeEncode(static_cast<unsigned>(bytes.size()), packed, !exact);
}

void buildEncoding(Converter& cnv, Tables& tables) {
    USet* roundTrip = cnv.roundTripSet();
    tables.index.assign(qztable::kIndexSize, 0);
    tables.entries.assign(64, 0);  // the shared block of every page without mappings
    std::map<std::vector<uint32_t>, uint32_t> shared;
    for (unsigned page = 0; page < qztable::kIndexSize; ++page) {
        std::vector<uint32_t> block(64);
        bool any = false;
        for (unsigned low = 0; low < 64; ++low) {
            block[low] = encodingOf(cnv, roundTrip, tables.decode, page * 64 + low, tables);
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
    uset_close(roundTrip);
}

Tables buildTables(const char* converter) {
    Converter cnv(converter);
    Tables tables;
    tables.decode = buildDecoding(cnv);
    buildEncoding(cnv, tables);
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
    return "kEncodeIndex" + suffix + ", kEncodeEntries" + suffix + ", kDecode" + suffix + ", kDecode" + altSuffix;
}

void generate(const qzcp::CodePageSource& cp, const std::string& path) {
    Tables main = buildTables(cp.converter);
    const bool ownWebTables = cp.webConverter && std::string(cp.webConverter) != cp.converter;
    Tables web;
    if (ownWebTables) web = buildTables(cp.webConverter);

    Writer w(path);
    w.text("// Charset data library of code page " + std::to_string(cp.codePage) + ", generated from ICU's " +
           cp.converter + (ownWebTables ? std::string(" and ") + cp.webConverter : std::string()) +
           " converter data by qzcp_generate. Do not edit.\n"
           "// " + std::to_string(main.roundTrips) + " round-trip and " + std::to_string(main.fallbacks) +
           " fallback mappings.\n"
           "#include \"i18n/catalog.h\"\n\nnamespace {\n\n");
    writeTables(w, "", main);
    if (ownWebTables) writeTables(w, "Web", web);
    const std::string webSuffix = ownWebTables ? "Web" : "";
    const std::string webAlt = cp.webAltIsCodePage ? "" : webSuffix;
    w.text("\nconst QZCharset_storage kStorage = {\n    " + std::to_string(cp.codePage) + "u, " + quoted(cp.name) +
           ", " + quoted(cp.label) + ", " + quoted(cp.webName) + ", " + quoted(cp.webLabel) + ", " +
           quoted(cp.webName) + ",\n    " + tableFields("", "") + ",\n    " + tableFields(webSuffix, webAlt) +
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
    if (argc != 3) fail("usage: qzcp_generate CODEPAGE OUTPUT.cpp");
    const qzcp::CodePageSource* cp = qzcp::findCodePage(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
    if (!cp) fail(std::string("unknown code page ") + argv[1]);
    generate(*cp, argv[2]);
    u_cleanup();
    return 0;
}
