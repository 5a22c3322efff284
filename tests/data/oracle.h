// What the tests compare the charset data libraries with: the list of
// charsets they register, ICU's converters for the same charsets with the
// ASCII and fallback rules of the data libraries applied, and conversion of
// single characters through the library's table-driven codecs.
#ifndef I18N_TESTS_DATA_ORACLE_H
#define I18N_TESTS_DATA_ORACLE_H

#include "i18n/catalog.h"

#include <ostream>
#include <string>
#include <vector>

struct UConverter;
struct USet;

namespace oracle {

struct Charset {
    std::string name;       // registered name, e.g. "ISO-8859-1"
    std::string label;
    std::string converter;  // ICU converter its tables come from
    unsigned codePage;
    bool web;               // the code page's web charset
};
// How GoogleTest shows a charset parameter.
void PrintTo(const Charset& charset, std::ostream* out);

// The sixteen registered charsets: every code page's own charset, then the
// web charsets that have tables of their own name.
std::vector<Charset> allCharsets();
// A test name for a charset ("ISO_8859_1").
std::string testName(const std::string& charsetName);

// The record of a charset from the catalogue (the data library is loaded if
// needed); null when it cannot be had. The use is given back at once: the
// records stay valid while the catalogue lives.
const cs_data* record(const std::string& name);

// What the data libraries are meant to hold, from ICU.
class Expected {
public:
    explicit Expected(const std::string& converter);
    ~Expected();
    Expected(const Expected&) = delete;
    Expected& operator=(const Expected&) = delete;

    // ICU needs more bytes after this one.
    bool isLead(unsigned char b);
    // The code unit exactly these bytes decode to, or -1. ASCII bytes decode
    // to themselves.
    int decode(const std::string& bytes);

    struct Encoding {
        std::string bytes;  // empty: no mapping
        bool fallback = false;
    };
    // U+0000-U+007F encode to themselves; ICU's round trips are plain;
    // ICU's one-way mappings are fallbacks, except onto ASCII bytes other
    // than letters, digits and the space, which are no mapping.
    Encoding encode(unsigned short unit);
    // ICU's own encoding of the unit with fallbacks, before those rules.
    std::string icuEncode(unsigned short unit);

private:
    UConverter* cnv_;
    USet* roundTrip_;
};

// One conversion through QZQZCharsetInputCtx (with Flush).
std::vector<unsigned short> decode(const int* table, const std::string& bytes);
// One conversion through QZQZCharsetOutputCtx.
std::string encode(const cs_data& data, unsigned short unit, bool strict);

// The entry's bytes, most significant first (empty when it has none).
std::string entryBytes(unsigned int entry);

// Code units written as U+XXXX, bytes as hex pairs, for messages.
std::string hexUnit(int unit);
std::string hexBytes(const std::string& bytes);

// Collects mismatches and reports the first few in one failure.
class Mismatches {
public:
    explicit Mismatches(std::string what) : what_(std::move(what)) {}
    void add(const std::string& text) {
        if (++count_ <= 12) text_ += "\n  " + text;
    }
    int count() const { return count_; }
    std::string report() const;

private:
    std::string what_;
    std::string text_;
    int count_ = 0;
};

}  // namespace oracle

#endif
