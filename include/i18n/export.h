// Symbol visibility for the public interface of libi18n.
// The library is built with -fvisibility=hidden; only what carries I18N_API
// is exported. Valid C++11 so that old callers can include it.
#ifndef I18N_EXPORT_H
#define I18N_EXPORT_H

#if defined(I18N_BUILDING_LIBRARY)
#define I18N_API __attribute__((visibility("default")))
#else
#define I18N_API
#endif

#endif
