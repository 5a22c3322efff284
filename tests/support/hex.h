// Bytes as hexadecimal text, for the messages of the tests.
#ifndef I18N_TESTS_SUPPORT_HEX_H
#define I18N_TESTS_SUPPORT_HEX_H

#include <string>

#include "text/hex.h"

namespace qztest {

// "41 C3 A9 " with the default separator after each byte.
inline std::string Hex(const std::string& bytes, const char* separator = " ") {
    std::string out;
    for (unsigned char b : bytes) {
        out += qzhex::kDigits[b >> 4];
        out += qzhex::kDigits[b & 15];
        out += separator;
    }
    return out;
}

}  // namespace qztest

#endif
