// What the UTF-8 and UTF-16 candidates need to know of a text, gathered a
// byte at a time so that any split of the text gives the same counts.
#ifndef I18N_DETECT_UNICODE_SCAN_H
#define I18N_DETECT_UNICODE_SCAN_H

#include <cstdint>

#include "text/utf8.h"

namespace detect {

// Well-formed UTF-8, allowing a sequence cut by either end of the prefix.
class Utf8Scan {
  public:
    void add(unsigned b) {
        if (need == 0) {
            start(b);
        } else if (b >= lo && b <= hi) {
            lo = 0x80, hi = 0xBF;
            if (--need == 0) ++multiByte;
        } else {
            valid = false;
            need = 0;
        }
        ++seen;
    }
    bool isValid() const { return valid; }
    std::uint64_t sequences() const { return multiByte; }

  private:
    void start(unsigned b) {
        if (b < 0x80) return;
        const qzutf8::Lead lead = qzutf8::classifyLead(static_cast<unsigned char>(b));
        need = lead.due, lo = lead.lower, hi = lead.upper;
        // The trail bytes of a character the prefix starts inside.
        if (!need &&
            !(qzutf8::isContinuation(static_cast<unsigned char>(b)) && seen == leading && ++leading <= 3))
            valid = false;
    }

    std::uint64_t seen = 0, multiByte = 0;
    unsigned need = 0, lo = 0x80, hi = 0xBF, leading = 0;
    bool valid = true;
};

// Code units of UTF-16 in one byte order that are letters, digits,
// punctuation or spaces of the scripts text is written in.
class Utf16Scan {
  public:
    explicit Utf16Scan(bool bigEndian) : big(bigEndian) {}
    void add(unsigned b, std::uint64_t position) {
        if ((position & 1) == 0) {
            first = b;
            return;
        }
        const unsigned unit = big ? first << 8 | b : b << 8 | first;
        ++units;
        if (plausible(unit)) ++textUnits;
        if (unit == 0x20 || unit == 0x0A) ++spaces;
    }
    std::uint64_t unitCount() const { return units; }
    std::uint64_t textUnitCount() const { return textUnits; }
    std::uint64_t spaceCount() const { return spaces; }

  private:
    static bool plausible(unsigned u) {
        return (u >= 0x20 && u < 0x7F) || u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0xA0 && u < 0x530) ||
               (u >= 0x590 && u < 0x700) || (u >= 0xE00 && u < 0xE80) || (u >= 0x1E00 && u < 0x2070) ||
               (u >= 0x20A0 && u < 0x2200) || (u >= 0x3000 && u < 0x3100) || (u >= 0x4E00 && u < 0xA000) ||
               (u >= 0xAC00 && u < 0xD7A4) || (u >= 0xD800 && u < 0xE000) || u >= 0xFF00;
    }

    bool big;
    unsigned first = 0;
    std::uint64_t units = 0, textUnits = 0, spaces = 0;
};

}  // namespace detect

#endif
