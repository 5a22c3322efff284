// Defaults of the sanitizer runtimes for every fuzzer.
//
// The fuzzers hold the library's objects themselves (i18n_core, so they
// reach its internals), and the charset data libraries they load bring
// libi18n.so in beside them: two copies of the same globals in one process,
// only the program's in use. AddressSanitizer's check for that duplication
// is about how these programs are linked, not about the library; it stays
// off. Everything else keeps its default (leak checking on).
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }
