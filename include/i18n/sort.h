// Comparison of texts the way the user's language orders them.
//
// i18nSort hands two byte ranges to the collation of the current document
// language (CompareStrings) or interface language (CompareStringsUI): the
// collate facet of the locale gOrgInfo keeps for that language
// (GetQzLocale, GetQzLocaleUI). The ranges are UTF-8 and need not be
// zero-terminated; each end points just past the last byte, and an end equal
// to its begin is an empty range. The result is below 0, 0 or above 0 as the
// first range sorts before, with or after the second.
//
// A locale without collation (no current language, a malformed locale name)
// makes both throw QZException with the code 0x8004112B. The first call for
// a language makes its locale and must not race with other uses of
// gOrgInfo; later calls may run in parallel. Valid C++11.
#ifndef I18N_SORT_H
#define I18N_SORT_H

#include "i18n/export.h"
#include "syscore/syscore.h"  // QZException

// The code of the QZException thrown when the locale has no collate facet.
const long QZ_E_NO_COLLATE = 0x8004112BL;

class I18N_API i18nSort {
  public:
    // No state: every operation is static.
    i18nSort();

    // By the document language's collation.
    static int CompareStrings(const char* const begin1, const char* end1, const char* begin2,
                              const char* end2);
    // By the interface language's collation.
    static int CompareStringsUI(const char* const begin1, const char* end1, const char* begin2,
                                const char* end2);
};

#endif
