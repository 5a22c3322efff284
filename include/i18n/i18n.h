// Everything an application needs to convert text with libi18n.
// See each family's header for its contract.
#ifndef I18N_I18N_H
#define I18N_I18N_H

#include "i18n/catalog.h"
#include "i18n/charset.h"
#include "i18n/context.h"
#include "i18n/detect.h"
#include "i18n/group.h"
#include "i18n/helper.h"
#include "i18n/iterator.h"
#include "i18n/stream.h"
#include "i18n/transform.h"
#include "i18n/transformer.h"
#include "i18n/uri.h"

#endif
