// Registers a code page and charset names that no directory holds.
#define FAKE_CODE_PAGE 7777
#define FAKE_NAME "x-test-7777"
#define FAKE_LABEL "Test 7777"
#define FAKE_WEB_NAME "x-test-7777-web"
#define FAKE_WEB_LABEL "Test 7777 (web)"
#define FAKE_WEB_CHARSET_NAME "x-test-7777-web"
#include "fake_library.h"
