// String comparison by the current languages' collation.
#include "i18n/sort.h"

#include "i18n/origininfo.h"

namespace {

int compareWith(const qz_locale* locale, const char* begin1, const char* end1, const char* begin2,
                const char* end2) {
    const qz_locale::facet* facet = locale ? locale->get_facet(qz_collate::id) : nullptr;
    if (!facet) throw QZException(QZ_E_NO_COLLATE);
    // The entry at qz_collate::id is a collate facet by strcore's contract.
    return static_cast<const qz_collate*>(facet)->compare(begin1, end1, begin2, end2);
}

}  // namespace

// Constructed at load after gOrgInfo (see ki18noriginInfo.cpp).
static i18nSort gSort __attribute__((init_priority(1003)));

i18nSort::i18nSort() {}

int i18nSort::CompareStrings(const char* const begin1, const char* end1, const char* begin2,
                             const char* end2) {
    return compareWith(gOrgInfo.GetQzLocale(), begin1, end1, begin2, end2);
}

int i18nSort::CompareStringsUI(const char* const begin1, const char* end1, const char* begin2,
                               const char* end2) {
    return compareWith(gOrgInfo.GetQzLocaleUI(), begin1, end1, begin2, end2);
}
