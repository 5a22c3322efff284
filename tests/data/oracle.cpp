#include "oracle.h"

#include "text/buffer.h"
#include "codec/table_codec.h"
#include "codec/tables.h"
#include "generator/codepages.h"

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace oracle {

std::vector<Charset> allCharsets() {
    std::vector<Charset> charsets;
    for (const qzcp::CodePageSource& cp : qzcp::kCodePages)
        charsets.push_back({cp.name, cp.label, cp.converter, cp.codePage, false});
    for (const qzcp::CodePageSource& cp : qzcp::kCodePages)
        if (std::string(cp.webName) != cp.name)
            charsets.push_back({cp.webName, cp.webLabel, cp.webConverter, cp.codePage, true});
    return charsets;
}

void PrintTo(const Charset& charset, std::ostream* out) { *out << charset.name; }

std::string testName(const std::string& charsetName) {
    std::string name;
    for (char c : charsetName) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

const cs_data* record(const std::string& name) {
    cs_data* data = nullptr;
    if (!QZCharsetCatalog::GetInstance()->GetCharsetData(name.c_str(), data)) return nullptr;
    QZCharsetCatalog::GetInstance()->ReleaseCharsetData(data);
    return data;
}

Expected::Expected(const std::string& converter) : cnv_(nullptr), roundTrip_(uset_openEmpty()) {
    UErrorCode err = U_ZERO_ERROR;
    cnv_ = ucnv_open(converter.c_str(), &err);
    if (U_FAILURE(err)) throw std::runtime_error("no ICU converter " + converter);
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFallback(cnv_, true);
    ucnv_getUnicodeSet(cnv_, roundTrip_, UCNV_ROUNDTRIP_SET, &err);
    if (U_FAILURE(err)) throw std::runtime_error("cannot set up " + converter);
}

Expected::~Expected() {
    uset_close(roundTrip_);
    ucnv_close(cnv_);
}

bool Expected::isLead(unsigned char b) {
    if (b < 0x80) return false;
    ucnv_resetToUnicode(cnv_);
    UChar out[4];
    UChar* target = out;
    const char byte = static_cast<char>(b);
    const char* source = &byte;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv_, &target, out + 4, &source, &byte + 1, nullptr, false, &err);
    return U_SUCCESS(err) && target == out && ucnv_toUCountPending(cnv_, &err) > 0;
}

int Expected::decode(const std::string& bytes) {
    if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) return bytes[0];
    ucnv_resetToUnicode(cnv_);
    UChar out[4];
    UChar* target = out;
    const char* source = bytes.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv_, &target, out + 4, &source, bytes.data() + bytes.size(), nullptr, true, &err);
    return U_SUCCESS(err) && target == out + 1 ? out[0] : -1;
}

std::string Expected::icuEncode(unsigned short unit) {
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

Expected::Encoding Expected::encode(unsigned short unit) {
    Encoding e;
    if (unit < 0x80) {
        e.bytes = std::string(1, static_cast<char>(unit));
        return e;
    }
    e.bytes = icuEncode(unit);
    if (e.bytes.empty()) return e;
    e.fallback = !uset_contains(roundTrip_, unit) || decode(e.bytes) != unit;
    const unsigned char first = static_cast<unsigned char>(e.bytes[0]);
    if (e.fallback && e.bytes.size() == 1 && first < 0x80 && !std::isalnum(first) && first != ' ') e = Encoding();
    return e;
}

std::vector<unsigned short> decode(const int* table, const std::string& bytes) {
    QZQZCharsetInputCtx ctx(table);
    UnitBuffer out;
    ctx.Reset();
    ctx.Convert(out, bytes.data(), bytes.data() + bytes.size());
    ctx.Flush(out);
    return std::vector<unsigned short>(out.data, out.data + out.length);
}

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
    for (unsigned i = qztable::byteCount(entry); i > 0; --i) bytes += static_cast<char>(entry >> (8 * (i - 1)));
    return bytes;
}

std::string hexUnit(int unit) {
    if (unit < 0) return "none";
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unit);
    return text;
}

std::string hexBytes(const std::string& bytes) {
    if (bytes.empty()) return "none";
    std::string text;
    char pair[4];
    for (char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(b));
        text += pair;
    }
    return text;
}

std::string Mismatches::report() const {
    return std::to_string(count_) + " " + what_ + (count_ > 12 ? " (first 12)" : "") + ":" + text_;
}

}  // namespace oracle
