/* A library for LoadLibrary to find; tells where it was built to sit. */
const char* qzos_probe_where(void) { return PROBE_WHERE; }
