// The recipes of the five standard transforms of a code page, indexed by
// QZTransformID; the standard registry and charset groups build from them.
#ifndef I18N_CORE_STANDARD_H
#define I18N_CORE_STANDARD_H

#include "i18n/charset.h"

struct QZStandardTransform {
    QZCharsetID source;
    int sourceMode;
    QZCharsetID target;
    int targetMode;
};

inline constexpr QZStandardTransform kStandardTransforms[5] = {
    {QZCS_CODEPAGE, 0, QZCS_UTF8, 0},                                                // QZTR_CP_TO_UTF8
    {QZCS_UTF8, 0, QZCS_CODEPAGE, QZMODE_OUT_FALLBACK},                              // QZTR_UTF8_TO_CP
    {QZCS_CODEPAGE, 0, QZCS_WEB, QZMODE_OUT_HTML},                                   // QZTR_CP_TO_HTML
    {QZCS_WEB, QZMODE_IN_HTML | QZMODE_IN_ALT, QZCS_CODEPAGE, QZMODE_OUT_FALLBACK},  // QZTR_HTML_TO_CP
    {QZCS_CODEPAGE, 0, QZCS_WEB, QZMODE_OUT_NCR},                                    // QZTR_CPHTML_TO_WEB
};

#endif
