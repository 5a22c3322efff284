// Test-only charset data libraries: each registers one QZCharset_storage
// built from the FAKE_* macros of its source, over tables that map nothing
// (the catalogue never reads the tables).
#ifndef I18N_TESTS_DATA_FAKE_LIBRARY_H
#define I18N_TESTS_DATA_FAKE_LIBRARY_H

#include "i18n/catalog.h"

namespace {

const int kNoDecoding[256] = {};
const unsigned int kNoIndex[1024] = {};
const unsigned int kNoEntries[64] = {};

const QZCharset_storage kFakeStorage = {
    FAKE_CODE_PAGE, FAKE_NAME,   FAKE_LABEL,  FAKE_WEB_NAME, FAKE_WEB_LABEL, FAKE_WEB_CHARSET_NAME,
    kNoIndex,       kNoEntries,  kNoDecoding, kNoDecoding,   kNoIndex,       kNoEntries,
    kNoDecoding,    kNoDecoding,
};

struct Registration {
    Registration() { QZCharsetCatalog::GetInstance()->Register(&kFakeStorage); }
} const registration;

}  // namespace

#endif
