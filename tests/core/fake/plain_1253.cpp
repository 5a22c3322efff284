// Registers code page 1253 as the real library would, under a label of its own.
#define FAKE_CODE_PAGE 1253
#define FAKE_NAME "windows-1253"
#define FAKE_LABEL "Fake Greek"
#define FAKE_WEB_NAME "windows-1253"
#define FAKE_WEB_LABEL "Fake Greek"
#define FAKE_WEB_CHARSET_NAME "windows-1253"
#include "fake_library.h"
