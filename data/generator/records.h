// Reads a code page's mapping records in the format of Microsoft's published
// best-fit tables (data/windows/README.md): the decoding of every byte and
// byte pair, and the encoding of every code unit Windows writes.
#ifndef I18N_DATA_RECORDS_H
#define I18N_DATA_RECORDS_H

#include <istream>
#include <map>
#include <set>
#include <string>

namespace qzcp {

struct Records {
    unsigned codePage = 0;
    // Bytes (lead << 8 | trail for a pair) to the code unit they decode to.
    std::map<unsigned, unsigned short> decode;
    std::set<unsigned> leads;
    // Code unit to the bytes Windows writes for it (lead << 8 | trail).
    std::map<unsigned short, unsigned> encode;

    // The unit these bytes decode to, or -1.
    int decoded(unsigned bytes) const {
        auto found = decode.find(bytes);
        return found == decode.end() ? -1 : found->second;
    }
    // Whether Windows encodes the unit to bytes that decode back to it.
    bool roundTrips(unsigned short unit) const {
        auto found = encode.find(unit);
        return found != encode.end() && decoded(found->second) == unit;
    }
};

// The bytes of a record's value: a pair (lead << 8 | trail) lead first.
inline std::string bytesOf(unsigned value) {
    return value > 0xFF ? std::string{static_cast<char>(value >> 8), static_cast<char>(value)}
                        : std::string(1, static_cast<char>(value));
}

// Throws std::runtime_error on a malformed file. Text after ';' is a comment.
Records readRecords(std::istream& in);
Records readRecordsFile(const std::string& path);

}  // namespace qzcp

#endif
