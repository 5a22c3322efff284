// Counts the dlopen calls of this test program, by file name, so that tests
// can see whether the catalogue tried to load a data library. The calls go on
// to the real dlopen unchanged.
#ifndef I18N_TESTS_DATA_LOAD_COUNTER_H
#define I18N_TESTS_DATA_LOAD_COUNTER_H

#include <string>

namespace loadcount {

// dlopen calls so far whose file name (last path component) is `fileName`.
int callsFor(const std::string& fileName);
// All dlopen calls so far.
int total();

}  // namespace loadcount

#endif
