/*
 * Turns the text of a mapping file into a Records value, pulling lines through one Reader. The
 * loop in readRecords dispatches on each tag, and the count beside a table's tag decides how many
 * of the following records the helpers consume, so a count that is off makes data be taken for
 * tags or tags for data. Failures surface as std::runtime_error carrying the line number, to which
 * readRecordsFile adds the path.
 */
#include "records.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qzcp {
namespace {

class Reader {
  public:
    explicit Reader(std::istream& in) : in_(in) {}

    // The fields of the next record that has any; false at the end.
    bool next(std::vector<std::string>& fields) {
        std::string line;
        while (std::getline(in_, line)) {
            ++line_;
            // Without a ';' find gives npos, and substr then keeps the whole line.
            std::istringstream words(line.substr(0, line.find(';')));
            fields.clear();
            for (std::string w; words >> w;) fields.push_back(w);
            if (!fields.empty()) return true;
        }
        return false;
    }

    std::vector<std::string> expect(size_t count) {
        std::vector<std::string> fields;
        if (!next(fields)) fail("the file ends early");
        if (fields.size() < count) fail("a record has too few fields");
        return fields;
    }

    unsigned number(const std::string& text, unsigned max) {
        size_t used = 0;
        unsigned long value = 0;
        try {
            // Base 0 lets the prefix decide: "0x41" is 65, "65" is decimal and "010" is octal 8.
            value = std::stoul(text, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        // Trailing characters fail here: "12z" uses 2 of 3. After an exception `used` is 0, which
        // never matches, as fields are not empty.
        if (used != text.size() || value > max)
            fail("\"" + text + "\" is not a number up to " + std::to_string(max));
        return static_cast<unsigned>(value);
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("line " + std::to_string(line_) + ": " + what);
    }

  private:
    std::istream& in_;
    // Counts blank and comment lines too, so messages match the file's own numbering from 1.
    unsigned line_ = 0;
};

// `count` records "bytes unit", the bytes above `lead << 8`.
void readDecoding(Reader& r, unsigned count, unsigned lead, Records& into) {
    for (unsigned i = 0; i < count; ++i) {
        std::vector<std::string> f = r.expect(2);
        // Lead 0x81 with byte 0x40 gives key 0x8140; lead 0 leaves the byte itself as key. A
        // repeated byte overwrites the earlier unit.
        into.decode[lead << 8 | r.number(f[0], 0xFF)] = static_cast<unsigned short>(r.number(f[1], 0xFFFF));
    }
}

// `count` ranges, each "first last" followed by one DBCSTABLE per lead byte.
void readLeadRanges(Reader& r, unsigned count, unsigned short defaultUnit, Records& into) {
    for (unsigned range = 0; range < count; ++range) {
        std::vector<std::string> f = r.expect(2);
        const unsigned first = r.number(f[0], 0xFF), last = r.number(f[1], 0xFF);
        for (unsigned lead = first; lead <= last; ++lead) {
            f = r.expect(2);
            if (f[0] != "DBCSTABLE") r.fail("DBCSTABLE expected");
            const unsigned n = r.number(f[1], 0xFF);
            // The lead stays listed even if its sole pair is erased below.
            into.leads.insert(lead);
            readDecoding(r, n, lead, into);
            // A lead byte without characters lists one pair giving the
            // default character, which is what any undefined pair gives.
            auto only = into.decode.find(lead << 8 | 0x40);
            if (n == 1 && only != into.decode.end() && only->second == defaultUnit) into.decode.erase(only);
        }
    }
}

}  // namespace

Records readRecords(std::istream& in) {
    Reader r(in);
    Records records;
    // Applies to ranges read before any CPINFO.
    unsigned short defaultUnit = 0xFFFD;
    std::vector<std::string> f;
    while (r.next(f)) {
        // Refers into `f`, so it must not be read once the WCTABLE branch refills `f`.
        const std::string& tag = f[0];
        // Tested before the field count because this tag stands alone; later lines stay unread.
        if (tag == "ENDCODEPAGE") return records;
        if (f.size() < 2) r.fail(tag + " without its field");
        if (tag == "CODEPAGE") {
            records.codePage = r.number(f[1], 0xFFFF);
        } else if (tag == "CPINFO") {
            if (f.size() < 4) r.fail("CPINFO needs three fields");
            defaultUnit = static_cast<unsigned short>(r.number(f[3], 0xFFFF));
        } else if (tag == "MBTABLE") {
            readDecoding(r, r.number(f[1], 0x100), 0, records);
        } else if (tag == "DBCSRANGE") {
            readLeadRanges(r, r.number(f[1], 0xFF), defaultUnit, records);
        } else if (tag == "WCTABLE") {
            for (unsigned i = 0, n = r.number(f[1], 0x10000); i < n; ++i) {
                f = r.expect(2);
                records.encode[static_cast<unsigned short>(r.number(f[0], 0xFFFF))] = r.number(f[1], 0xFFFF);
            }
        } else {
            r.fail("unknown tag " + tag);
        }
    }
    r.fail("no ENDCODEPAGE");
}

Records readRecordsFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    try {
        return readRecords(in);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ", " + e.what());
    }
}

}  // namespace qzcp
