/*
 * Supplies the expected conversion of single characters from two sources, the committed mapping
 * records and ICU, and runs the library's own codecs on the same input for comparison. Both
 * sources pass one-way encodings through fallbackAllowed, so they drop the same kind of mapping.
 * The charset list ties each name to the converter and the records that serve it. An Icu object
 * reuses one stateful converter, so each conversion through it starts with a reset. Differences
 * are turned into range text and back, which lets tests compare them with written lists.
 */
#include "oracle.h"

#include "codec/table_codec.h"
#include "codec/tables.h"
#include "core/codepages.h"
#include "support/hex.h"
#include "text/buffer.h"

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace oracle {

namespace {

// ICU's converters for Windows' code pages (its aliases such as
// "windows-1255" lead to older tables).
std::string icuConverter(const qzcp::CodePageInfo& cp, bool web) {
    // A web charset without tables of its own falls through to the converter of its code page.
    if (web && cp.webTables) return cp.number == 1255 ? "ISO-8859-8" : cp.webName;
    switch (cp.number) {
        case 874:
            return "windows-874-2000";
        case 932:
            return "ibm-943_P15A-2003";
        case 1255:
            return "ibm-9447";
        case 1256:
            return "ibm-9448";
        case 1257:
            return "ibm-9449";
        case 1258:
            return "ibm-5354";
        default:  // 936, 949, 950; 1250-1254 are ibm-5346..5350
            // For example, 936 gives windows-936-2000, and 1252 gives 5346 + 2, so ibm-5348.
            return cp.number < 1000 ? "windows-" + std::to_string(cp.number) + "-2000"
                                    : "ibm-" + std::to_string(5346 + cp.number - 1250);
    }
}

}  // namespace

std::vector<Charset> allCharsets() {
    std::vector<Charset> charsets;
    auto windowsRecords = [](const qzcp::CodePageInfo& cp) {
        return "windows/bestfit" + std::to_string(cp.number) + ".txt";
    };
    for (const qzcp::CodePageInfo& cp : qzcp::kCodePages)
        charsets.push_back(
            {cp.name, cp.label, icuConverter(cp, false), windowsRecords(cp), cp.number, false});
    // Web charsets named like their code page are skipped, as the first loop has already listed
    // them and test names must be unique.
    for (const qzcp::CodePageInfo& cp : qzcp::kCodePages)
        if (std::string(cp.webName) != cp.name)
            charsets.push_back({cp.webName, cp.webLabel, icuConverter(cp, true),
                                cp.webTables ? std::string("web/") + cp.webTables : windowsRecords(cp),
                                cp.number, true});
    return charsets;
}

void PrintTo(const Charset& charset, std::ostream* out) { *out << charset.name; }

std::string testName(const std::string& charsetName) {
    std::string name;
    // The cast is needed because isalnum is undefined for negative values, which a plain char may
    // hold.
    for (char c : charsetName) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

const cs_data* record(const std::string& name) {
    cs_data* data = nullptr;
    if (!QZCharsetCatalog::GetInstance()->GetCharsetData(name.c_str(), data)) return nullptr;
    QZCharsetCatalog::GetInstance()->ReleaseCharsetData(data);
    return data;
}

Icu::Icu(const std::string& converter) : cnv_(nullptr), roundTrip_(uset_openEmpty()) {
    UErrorCode err = U_ZERO_ERROR;
    cnv_ = ucnv_open(converter.c_str(), &err);
    if (U_FAILURE(err)) throw std::runtime_error("no ICU converter " + converter);
    // By default ICU writes a substitute for what it cannot convert. Stopping turns that into an
    // error, which decode reports as -1 and rawEncode as no bytes. ICU calls do nothing once err
    // holds a failure, so the one check at the end covers all these steps.
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // Lets ICU use its one-way mappings when encoding; the round-trip set fetched next is what
    // tells them apart afterwards.
    ucnv_setFallback(cnv_, true);
    ucnv_getUnicodeSet(cnv_, roundTrip_, UCNV_ROUNDTRIP_SET, &err);
    if (U_FAILURE(err)) throw std::runtime_error("cannot set up " + converter);
}

Icu::~Icu() {
    uset_close(roundTrip_);
    ucnv_close(cnv_);
}

bool Icu::isLead(unsigned char b) {
    if (b < 0x80) return false;
    ucnv_resetToUnicode(cnv_);
    UChar out[4];
    UChar* target = out;
    const char byte = static_cast<char>(b);
    const char* source = &byte;
    UErrorCode err = U_ZERO_ERROR;
    // Flush is false, so a lone lead byte is kept as pending instead of reported as cut off. No
    // output and a pending count above zero mean that the converter waits for more.
    ucnv_toUnicode(cnv_, &target, out + 4, &source, &byte + 1, nullptr, false, &err);
    return U_SUCCESS(err) && target == out && ucnv_toUCountPending(cnv_, &err) > 0;
}

int Icu::decode(const std::string& bytes) {
    if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) return bytes[0];
    ucnv_resetToUnicode(cnv_);
    UChar out[4];
    UChar* target = out;
    const char* source = bytes.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv_, &target, out + 4, &source, bytes.data() + bytes.size(), nullptr, true, &err);
    // Flush was true, so a cut pair is an error here. Exactly one unit must come out: a sequence
    // that decodes to two gives -1.
    return U_SUCCESS(err) && target == out + 1 ? out[0] : -1;
}

std::string Icu::rawEncode(unsigned short unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::string();
    ucnv_resetFromUnicode(cnv_);
    char out[8];
    char* target = out;
    const UChar u = unit;
    const UChar* source = &u;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv_, &target, out + sizeof out, &source, &u + 1, nullptr, true, &err);
    return U_SUCCESS(err) ? std::string(out, target) : std::string();
}

Encoding Icu::encode(unsigned short unit) {
    Encoding e;
    if (unit < 0x80) {
        e.bytes = std::string(1, static_cast<char>(unit));
        return e;
    }
    e.bytes = rawEncode(unit);
    if (e.bytes.empty()) return e;
    // A mapping counts as a round trip only if ICU lists it as one and the bytes decode back to
    // the same unit. The unit is at least 0x80 here and decode returns ASCII bytes unchanged, so
    // an ASCII result is always a fallback.
    e.fallback = !uset_contains(roundTrip_, unit) || decode(e.bytes) != unit;
    if (e.fallback && !fallbackAllowed(e.bytes)) e = Encoding();
    return e;
}

// The single byte 'O' passes, '/' does not; a byte from 0x80 up or a pair always passes. Callers
// pass at least one byte.
bool fallbackAllowed(const std::string& bytes) {
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    return bytes.size() != 1 || first >= 0x80 || std::isalnum(first) || first == ' ';
}

namespace {

// Joins bytes with the first as the most significant: 81 40 becomes 0x8140. The cast stops bytes
// from 0x80 up being sign-extended.
unsigned valueOf(const std::string& bytes) {
    unsigned value = 0;
    for (char b : bytes) value = value << 8 | static_cast<unsigned char>(b);
    return value;
}

}  // namespace

Windows::Windows(const std::string& path) : records_(qzcp::readRecordsFile(path)) {}

int Windows::decode(const std::string& bytes) const {
    // The joined value loses the length: 00 41 would give 0x41 and be found as the single byte
    // 'A'. Requiring a lead byte first prevents that.
    if (bytes.size() == 2 && !isLead(static_cast<unsigned char>(bytes[0]))) return -1;
    return bytes.size() > 2 ? -1 : records_.decoded(valueOf(bytes));
}

Encoding Windows::encode(unsigned short unit) const {
    Encoding e;
    auto found = records_.encode.find(unit);
    if (found == records_.encode.end()) return e;
    e.bytes = qzcp::bytesOf(found->second);
    // The records do not need to mark one-way mappings: one is recognised by its bytes decoding to
    // another unit, or to none.
    e.fallback = decode(e.bytes) != unit;
    if (e.fallback && !fallbackAllowed(e.bytes)) e = Encoding();
    return e;
}

// Repeats the condition under which encode drops a mapping; the two must change together.
std::vector<unsigned> Windows::refused() const {
    std::vector<unsigned> units;
    for (const auto& m : records_.encode)
        if (decode(qzcp::bytesOf(m.second)) != m.first && !fallbackAllowed(qzcp::bytesOf(m.second)))
            units.push_back(m.first);
    return units;
}

// Expects ascending values, since only neighbours that differ by one are joined. 80, A0, FD, FE,
// FF become "80 A0 FD-FF"; a run of two is written as a range too.
std::string ranges(const std::vector<unsigned>& values, bool units) {
    std::string text;
    char item[16];
    // Returns a copy because both ends of a range are formatted through the same buffer within one
    // expression.
    auto show = [&](unsigned v) {
        std::snprintf(item, sizeof item, units ? "U+%04X" : v > 0xFF ? "%04X" : "%02X", v);
        return std::string(item);
    };
    for (size_t i = 0; i < values.size();) {
        size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        text += (text.empty() ? "" : " ") + show(values[i]) + (j > i ? "-" + show(values[j]) : "");
        i = j + 1;
    }
    return text;
}

// Uses a new context for each call. Flush makes a lead byte left at the end of the input show up
// in the result instead of staying in the context.
std::vector<unsigned short> decode(const int* table, const std::string& bytes) {
    QZQZCharsetInputCtx ctx(table);
    UnitBuffer out;
    ctx.Reset();
    ctx.Convert(out, bytes.data(), bytes.data() + bytes.size());
    ctx.Flush(out);
    return std::vector<unsigned short>(out.data, out.data + out.length);
}

// With strict set, the context does not write fallback mappings.
std::string encode(const cs_data& data, unsigned short unit, bool strict) {
    QZQZCharsetOutputCtx ctx(data.encodeIndex, data.encodeEntries, strict);
    ByteBuffer out;
    ctx.Reset();
    ctx.Convert(out, &unit, &unit + 1);
    ctx.Flush(out);
    return std::string(out.data, out.length);
}

std::string entryBytes(unsigned int entry) {
    std::string bytes;
    // With two bytes the shifts are 8, then 0, and the cast keeps the low eight bits each time. A
    // count of zero skips the loop and gives an empty string.
    for (unsigned i = qztable::byteCount(entry); i > 0; --i)
        bytes += static_cast<char>(entry >> (8 * (i - 1)));
    return bytes;
}

// Reverses ranges(), with both ends included. For "U+FF01-U+FF0F" the first prefix is removed
// before the dash is looked for, the second after the split. An item without a dash serves as both
// ends. Empty text gives an empty set, and an item that does not start as a hex number makes stoul
// throw.
std::set<unsigned> parseRanges(const std::string& ranges) {
    std::set<unsigned> values;
    std::istringstream items(ranges);
    for (std::string item; items >> item;) {
        if (item.compare(0, 2, "U+") == 0) item.erase(0, 2);
        const size_t dash = item.find('-');
        const unsigned first = std::stoul(item.substr(0, dash), nullptr, 16);
        std::string last = dash == std::string::npos ? item : item.substr(dash + 1);
        if (last.compare(0, 2, "U+") == 0) last.erase(0, 2);
        for (unsigned v = first, end = std::stoul(last, nullptr, 16); v <= end; ++v) values.insert(v);
    }
    return values;
}

std::string hexUnit(int unit) {
    // Negative values stand for "no mapping", the -1 that the decode methods return.
    if (unit < 0) return "none";
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unit);
    return text;
}

std::string hexBytes(const std::string& bytes) { return bytes.empty() ? "none" : qztest::Hex(bytes, ""); }

std::string Mismatches::report() const {
    // The count covers every mismatch, while the text holds at most twelve, so 15 mismatches are
    // marked "(first 12)".
    return std::to_string(count_) + " " + what_ + (count_ > 12 ? " (first 12)" : "") + ":" + text_;
}

}  // namespace oracle
