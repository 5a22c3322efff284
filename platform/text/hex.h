// Hexadecimal digits, as URI escapes and numeric character references write
// them.
#ifndef I18N_TEXT_HEX_H
#define I18N_TEXT_HEX_H

#include <cstdint>

namespace qzhex {

constexpr char kDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit in either letter case, or -1.
inline int DigitValue(uint32_t ch) {
    if (ch >= '0' && ch <= '9') return int(ch - '0');
    const uint32_t lower = ch | 0x20;  // folds A-F onto a-f, and nothing else onto them
    return lower >= 'a' && lower <= 'f' ? int(lower - 'a' + 10) : -1;
}

}  // namespace qzhex

#endif
