// Text helpers shared by the settings object and its configuration loader.
#include "settings/settings_text.h"

#include <cstdint>

#include "text/cp1252.h"

int QZDecimal(const qz_utf8string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::uint32_t value = 0;  // unsigned: wraps instead of overflowing
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

qz_utf8string QZRegistryTextToUtf8(const std::string& bytes) {
    return qz_utf8string(qzcp1252::StoredTextToUtf8(bytes.data(), bytes.size()));
}
