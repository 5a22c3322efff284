// Loading a shared library by its Windows name, the stand-in for
// LoadLibraryA/FreeLibrary.
#ifndef I18N_OS_DYNLIB_H
#define I18N_OS_DYNLIB_H

namespace qzos {

using ModuleHandle = void*;

// "X.dll" is loaded as "X.so": first from the i18n/ directory beside the
// shared object that holds this code (libi18n.so, or a program linking it
// statically), then by the normal dlopen search. A name without ".dll" is
// taken as it is. Returns null when nothing could be loaded.
ModuleHandle LoadLibrary(const char* windowsName);

void FreeLibrary(ModuleHandle module);

// The directory searched first by LoadLibrary, as an absolute path without a
// trailing slash; empty when this module's own path cannot be known (then
// only the normal dlopen search is used, never the working directory).
const char* LibraryDirectory();

}  // namespace qzos

#endif
