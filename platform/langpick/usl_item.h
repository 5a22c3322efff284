// One row of the language list the picker offers: the settings object fills
// the list, the picker shows it. A plain value of its own header, so that
// the settings and the picker share it without depending on each other.
#ifndef LANGPICK_USL_ITEM_H
#define LANGPICK_USL_ITEM_H

#include "strcore/strcore.h"

struct usl_item {
    qz_utf8string longName;
    qz_utf8string locale;
    int status;  // as the settings' language records: 0 installed, 1 available, 2 i18n.xml only, 3/4 = 0/1 +
                 // i18n.xml

    usl_item() : status(0) {}
    usl_item(const qz_utf8string& l, const qz_utf8string& loc, int s) : longName(l), locale(loc), status(s) {}
};

#endif
