// Text helpers shared by the settings object and its configuration loader.
#include "settings/settings_text.h"

#include <cstdint>

#include "i18n/helper.h"

int QZDecimal(const qz_utf8string& text)
{
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    std::uint32_t value = 0;  // unsigned: wraps instead of overflowing
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

namespace {

bool isAscii(const std::string& bytes)
{
    for (unsigned char c : bytes) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// Decoding replaces every ill-formed part by U+FFFD, so well-formed text is
// exactly the text that survives the round trip unchanged.
bool isWellFormedUtf8(const std::string& bytes)
{
    ucs2string units;
    units.assign(bytes.data(), bytes.size());
    return qz_utf8string(units).str() == bytes;
}

}  // namespace

qz_utf8string QZRegistryTextToUtf8(const std::string& bytes)
{
    if (isAscii(bytes) || isWellFormedUtf8(bytes))
        return qz_utf8string(bytes);
    try {
        qz_i18n_helper cp1252(1252);
        QZPCharTransformer& toUtf8 = cp1252.qz_2_utf8();
        const char* out = toUtf8(bytes.data(), bytes.data() + bytes.size());
        return qz_utf8string(out, toUtf8.size());
    } catch (const qz_i18n_unavailable&) {
        // No conversion at all: keep what is readable, mark the rest.
        ucs2string units;
        units.assign(bytes.data(), bytes.size());
        return qz_utf8string(units);
    }
}
