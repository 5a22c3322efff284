// What the tests compare the charset data libraries with: the list of
// charsets they register, the mapping records their tables come from with
// the rules of the data libraries applied, ICU's converters for the same
// charsets, the differences between the two, and conversion of single
// characters through the library's table-driven codecs.
#ifndef I18N_TESTS_DATA_ORACLE_H
#define I18N_TESTS_DATA_ORACLE_H

#include "i18n/catalog.h"
#include "records.h"

#include <ostream>
#include <set>
#include <string>
#include <vector>

struct UConverter;
struct USet;

namespace oracle {

struct Charset {
    std::string name;  // registered name, e.g. "ISO-8859-1"
    std::string label;
    std::string icuConverter;  // ICU's converter for the same charset
    std::string records;       // its mapping records, under data/
    unsigned codePage;
    bool web;  // the code page's web charset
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

struct Encoding {
    std::string bytes;  // empty: no mapping
    bool fallback = false;
    bool operator==(const Encoding& o) const {
        return bytes == o.bytes && (bytes.empty() || fallback == o.fallback);
    }
    bool operator!=(const Encoding& o) const { return !(*this == o); }
};

// Whether a one-way mapping may write these bytes: not onto ASCII other
// than letters, digits and the space.
bool fallbackAllowed(const std::string& bytes);

// What the data libraries are meant to hold: the charset's mapping records,
// committed under data/ (or any file in the same format).
class Windows {
  public:
    explicit Windows(const std::string& path);

    bool isLead(unsigned char b) const { return records_.leads.count(b) != 0; }
    // The code unit exactly these bytes decode to, or -1.
    int decode(const std::string& bytes) const;
    // Round trips are plain, the other mappings fallbacks; a fallback onto
    // ASCII other than letters, digits and the space is no mapping.
    Encoding encode(unsigned short unit) const;
    // The units whose best fit is refused by that rule.
    std::vector<unsigned> refused() const;
    const qzcp::Records& records() const { return records_; }

  private:
    qzcp::Records records_;
};

// ICU's converter, with the same rules applied.
class Icu {
  public:
    explicit Icu(const std::string& converter);
    ~Icu();
    Icu(const Icu&) = delete;
    Icu& operator=(const Icu&) = delete;

    // ICU needs more bytes after this one.
    bool isLead(unsigned char b);
    // The code unit exactly these bytes decode to, or -1. ASCII bytes decode
    // to themselves.
    int decode(const std::string& bytes);
    // U+0000-U+007F encode to themselves; ICU's round trips are plain, its
    // one-way mappings fallbacks, unless fallbackAllowed() says no.
    Encoding encode(unsigned short unit);

  private:
    std::string rawEncode(unsigned short unit);

    UConverter* cnv_;
    USet* roundTrip_;
};

// Where ICU departs from Windows in a charset, as ranges() writes them: the
// bytes and pairs it decodes otherwise; the code units it encodes otherwise,
// apart from those it has no mapping for where Windows has a best fit (its
// tables have far fewer), which are listed on their own.
struct IcuDifferences {
    const char* decoding;
    const char* encoding;
    const char* bestFitsIcuLacks;
};
IcuDifferences icuDifferences(const std::string& charset);
// The best fits of Windows that a charset refuses to write, as ranges().
const char* refusedBestFits(const std::string& charset);

// One conversion through QZQZCharsetInputCtx (with Flush).
std::vector<unsigned short> decode(const int* table, const std::string& bytes);
// One conversion through QZQZCharsetOutputCtx.
std::string encode(const cs_data& data, unsigned short unit, bool strict);

// The entry's bytes, most significant first (empty when it has none).
std::string entryBytes(unsigned int entry);

// Values joined into ranges: code units as "U+2032 U+FF01-U+FF0F", bytes
// and pairs (lead << 8 | trail) as "80 A0 FD-FF 8540-85FC".
std::string ranges(const std::vector<unsigned>& values, bool units);
// The values of such ranges.
std::set<unsigned> parseRanges(const std::string& ranges);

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
