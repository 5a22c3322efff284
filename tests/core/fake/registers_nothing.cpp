// Loads like a data library but registers nothing.
#include "i18n/catalog.h"

namespace {

struct Touch {
    Touch() { QZCharsetCatalog::GetInstance(); }
} const touch;

}  // namespace
