// Its web charset's tables go under another name than the web name, so only
// the code page's own charset is registered.
#define FAKE_CODE_PAGE 1255
#define FAKE_NAME "windows-1255"
#define FAKE_LABEL "Fake Hebrew"
#define FAKE_WEB_NAME "ISO-8859-8-I"
#define FAKE_WEB_LABEL "Fake Hebrew (web)"
#define FAKE_WEB_CHARSET_NAME "x-hebrew-other"
#include "fake_library.h"
