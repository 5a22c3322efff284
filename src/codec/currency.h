// The currency sign table behind getCurrencySign(), open to tests.
#ifndef I18N_CODEC_CURRENCY_H
#define I18N_CODEC_CURRENCY_H

#include <cstddef>

namespace qzcurrency {

struct CurrencyEntry {
    const char* key;             // "language_COUNTRY"
    const unsigned short* sign;  // zero-terminated UCS-2
};

// The table in ascending byte order of its keys.
const CurrencyEntry* Table(std::size_t& count);

}  // namespace qzcurrency

#endif
