// Trace and error records of the language settings.
//
// Every record names the source "ki18noriginInfo", the line and the calling
// function's signature; the text is streamed only when the event is on.
#ifndef I18N_SETTINGS_SETTINGS_TRACE_H
#define I18N_SETTINGS_SETTINGS_TRACE_H

#include <ostream>

#include "jotter/jotter.h"

#define I18N_SETTINGS_RECORD(event, text)                                                     \
    do {                                                                                      \
        Jotter::Logger i18n_logger_(event, "ki18noriginInfo", __LINE__, __PRETTY_FUNCTION__); \
        if (std::ostream* i18n_stream_ = i18n_logger_.stream()) *i18n_stream_ << text;        \
    } while (0)

#define I18N_TRACE_M(text) I18N_SETTINGS_RECORD(Jotter::M, text)
#define I18N_TRACE_ERROR(text) I18N_SETTINGS_RECORD(Jotter::Error, text)

#endif
