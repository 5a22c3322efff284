// Registers as its web charset a name the directory gives to QZCP_1253.
#define FAKE_CODE_PAGE 1254
#define FAKE_NAME "windows-1254"
#define FAKE_LABEL "Fake Turkish"
#define FAKE_WEB_NAME "windows-1253"
#define FAKE_WEB_LABEL "Greek from the Turkish library"
#define FAKE_WEB_CHARSET_NAME "windows-1253"
#include "fake_library.h"
