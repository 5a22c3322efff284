// How close the tables come to Windows' own conversions, from Microsoft's
// published best-fit tables (read when present beside the project). Prints
// per code page the round-trip and best-fit mappings of Windows that the
// tables reproduce and where they depart.
#include "oracle.h"

#include "codec/tables.h"
#include "generator/codepages.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const std::string kBestFitDir = std::string(I18N_SOURCE_DIR) + "/../shared/data/windows-bestfit";

// Windows' conversions of one code page: bytes (lead << 8 | trail for a
// pair) to code unit, and code unit to bytes.
struct WindowsTable {
    std::map<unsigned, unsigned> decode;
    std::map<unsigned, unsigned> encode;
};

bool readRecord(std::istream& in, std::vector<std::string>& fields) {
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        fields.clear();
        for (std::string w; words >> w;) fields.push_back(w);
        if (!fields.empty()) return true;
    }
    return false;
}

unsigned number(const std::string& text) { return static_cast<unsigned>(std::stoul(text, nullptr, 0)); }

// Sections: MBTABLE n (n byte records), DBCSRANGE k (k ranges, each a
// "first last" record followed by one DBCSTABLE n per lead byte), WCTABLE n.
WindowsTable readBestFit(const std::string& path) {
    std::ifstream in(path);
    WindowsTable table;
    std::vector<std::string> f;
    unsigned defaultUnit = 0xFFFF;  // what Windows gives for undefined bytes
    auto records = [&](unsigned n, unsigned lead, std::map<unsigned, unsigned>& into, bool bytesFirst) {
        for (unsigned i = 0; i < n && readRecord(in, f); ++i) {
            if (f.size() < 2) continue;
            if (bytesFirst)
                into[lead << 8 | number(f[0])] = number(f[1]);
            else
                into[number(f[0])] = number(f[1]);
        }
    };
    while (readRecord(in, f)) {
        if (f[0] == "CPINFO" && f.size() > 3) {
            defaultUnit = number(f[3]);
        } else if (f[0] == "MBTABLE") {
            records(number(f[1]), 0, table.decode, true);
        } else if (f[0] == "WCTABLE") {
            records(number(f[1]), 0, table.encode, false);
        } else if (f[0] == "DBCSRANGE") {
            for (unsigned range = number(f[1]); range > 0 && readRecord(in, f); --range) {
                const unsigned first = number(f[0]), last = number(f[1]);
                for (unsigned lead = first; lead <= last && readRecord(in, f); ++lead) {
                    if (f[0] != "DBCSTABLE") continue;
                    const unsigned n = number(f[1]);
                    records(n, lead, table.decode, true);
                    // A lead byte without characters lists one placeholder
                    // pair that gives the default character.
                    auto only = table.decode.find(lead << 8 | 0x40);
                    if (n == 1 && only != table.decode.end() && only->second == defaultUnit)
                        table.decode.erase(only);
                }
            }
        } else if (f[0] == "ENDCODEPAGE") {
            break;
        }
    }
    return table;
}

std::string bytesOf(unsigned value) {
    return value > 0xFF ? std::string{static_cast<char>(value >> 8), static_cast<char>(value)}
                        : std::string(1, static_cast<char>(value));
}

int decodeOne(const cs_data& data, const std::string& bytes) {
    const std::vector<unsigned short> units = oracle::decode(data.decodeTable, bytes);
    return units.size() == 1 && units[0] != 0xFFFD ? units[0] : -1;
}

// Values joined into ranges ("U+F8F0-U+F8F3 U+FFE4"), at most `limit` of them.
std::string ranges(const std::vector<unsigned>& values, std::string (*show)(unsigned), size_t limit = 16) {
    std::string text;
    size_t shown = 0;
    for (size_t i = 0; i < values.size(); ++shown) {
        size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        if (shown == limit) return text + " ...";
        text += " " + show(values[i]) + (j > i ? "-" + show(values[j]) : "");
        i = j + 1;
    }
    return text;
}

std::string showUnit(unsigned unit) { return oracle::hexUnit(int(unit)); }
std::string showBytes(unsigned bytes) { return oracle::hexBytes(bytesOf(bytes)); }

struct Agreement {
    int roundTrips = 0, roundTripsKept = 0;
    int bestFits = 0, bestFitsKept = 0, bestFitsRefused = 0;
    int decodings = 0, decodingsKept = 0;
    std::vector<unsigned> lostRoundTrips, lostBestFits, lostDecodings;
};

Agreement compare(const cs_data& data, const WindowsTable& windows) {
    Agreement a;
    for (const auto& m : windows.encode) {
        const unsigned short unit = static_cast<unsigned short>(m.first);
        const std::string bytes = bytesOf(m.second);
        const unsigned entry = qztable::encodeEntry(data.encodeIndex, data.encodeEntries, unit);
        auto back = windows.decode.find(m.second);
        if (back != windows.decode.end() && back->second == m.first) {
            ++a.roundTrips;
            if (oracle::entryBytes(entry) == bytes && !qztable::isFallback(entry) && decodeOne(data, bytes) == int(unit))
                ++a.roundTripsKept;
            else
                a.lostRoundTrips.push_back(m.first);
            continue;
        }
        ++a.bestFits;
        const unsigned char b = static_cast<unsigned char>(bytes[0]);
        if (oracle::entryBytes(entry) == bytes)
            ++a.bestFitsKept;
        else if (bytes.size() == 1 && b < 0x80 && !std::isalnum(b) && b != ' ')
            ++a.bestFitsRefused;  // onto ASCII punctuation or controls: never written
        else
            a.lostBestFits.push_back(m.first);
    }
    for (const auto& m : windows.decode) {
        ++a.decodings;
        if (decodeOne(data, bytesOf(m.first)) == int(m.second))
            ++a.decodingsKept;
        else
            a.lostDecodings.push_back(m.first);
    }
    return a;
}

double percent(int part, int whole) { return whole ? 100.0 * part / whole : 100.0; }

TEST(WindowsBestFit, TablesReproduceWindowsRoundTrips) {
    struct stat st {};
    if (stat(kBestFitDir.c_str(), &st) != 0) GTEST_SKIP() << "no Windows best-fit tables at " << kBestFitDir;
    for (const qzcp::CodePageSource& cp : qzcp::kCodePages) {
        const std::string path = kBestFitDir + "/bestfit" + std::to_string(cp.codePage) + ".txt";
        if (stat(path.c_str(), &st) != 0) {
            std::printf("[ windows  ] %u: no %s\n", cp.codePage, path.c_str());
            continue;
        }
        const cs_data* data = oracle::record(cp.name);
        ASSERT_NE(data, nullptr) << cp.name;
        const WindowsTable windows = readBestFit(path);
        ASSERT_FALSE(windows.encode.empty()) << path;
        const Agreement a = compare(*data, windows);
        std::printf("[ windows  ] %4u round trips %5d/%5d (%5.1f%%), best fits %4d/%4d (%d refused onto ASCII), "
                    "decodings %5d/%5d\n",
                    cp.codePage, a.roundTripsKept, a.roundTrips, percent(a.roundTripsKept, a.roundTrips),
                    a.bestFitsKept, a.bestFits, a.bestFitsRefused, a.decodingsKept, a.decodings);
        if (!a.lostRoundTrips.empty())
            std::printf("             Windows round trips not kept:%s\n", ranges(a.lostRoundTrips, showUnit).c_str());
        if (!a.lostDecodings.empty())
            std::printf("             Windows decodings not kept:%s\n", ranges(a.lostDecodings, showBytes).c_str());
        if (!a.lostBestFits.empty())
            std::printf("             Windows best fits not kept (%zu):%s\n", a.lostBestFits.size(),
                        ranges(a.lostBestFits, showUnit, 8).c_str());
        EXPECT_GE(percent(a.roundTripsKept, a.roundTrips), 95.0) << "code page " << cp.codePage;
    }
}

}  // namespace
