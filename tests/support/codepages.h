// The code pages the catalogue must know, with their charset and web charset
// names: the library's one list (src/core/codepages.h), which the catalogue,
// group and iterator tests check the library against.
#ifndef I18N_TESTS_SUPPORT_CODEPAGES_H
#define I18N_TESTS_SUPPORT_CODEPAGES_H

#include "core/codepages.h"

namespace testdata {

using CodePage = qzcp::CodePageInfo;
using qzcp::kCodePages;

}  // namespace testdata

#endif
