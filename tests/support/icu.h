// ICU's conversion, the oracle of the tests that check conversion and
// detection against an implementation of their own.
#ifndef I18N_TESTS_SUPPORT_ICU_H
#define I18N_TESTS_SUPPORT_ICU_H

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

namespace qztest {

// The text converted by ICU from one charset to another.
inline std::string IcuConvert(const std::string& text, const char* from, const char* to) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(text.size() * 4 + 16, '\0');
    const int32_t n = ucnv_convert(to, from, &out[0], static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << from << " -> " << to << ": " << u_errorName(status);
    out.resize(n);
    return out;
}

}  // namespace qztest

#endif
