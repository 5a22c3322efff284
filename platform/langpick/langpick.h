// langpick: the product family's language picker, as the settings object
// calls it.
//
// LangpickFacade::getLangFromLangpick hands the request to the installed
// picker. An application installs its own (a dialog, a scripted answer);
// without one, the default picker asks at the terminal when standard input
// and output are both a terminal, and otherwise chooses nothing.
#ifndef LANGPICK_LANGPICK_H
#define LANGPICK_LANGPICK_H

#include <vector>

#include "langpick/usl_item.h"
#include "strcore/strcore.h"

#define LANGPICK_API __attribute__((visibility("default")))

// What the caller asked for. The texts and the context are the caller's own
// parameters, passed through untouched; the pointers are valid during the
// call only.
struct LangpickRequest {
    const char* texts[8];  // may be null; the terminal picker uses texts[0] as its title
    const char* locale;    // the current interface locale ("fr_FR"): the row to preselect
    void* context;
    const std::vector<usl_item>* languages;  // the offered languages, in display order
};

class LANGPICK_API LangPicker {
  public:
    virtual ~LangPicker();
    // The chosen language's long name; empty when nothing was chosen.
    virtual ucs2string Pick(const LangpickRequest& request) = 0;
};

// The default picker: lists the languages on standard output, preselects the
// first whose locale matches the request's (letter case and '-'/'_' aside),
// and reads a row number from standard input. An empty answer takes the
// preselected row, "0", "q" or end of input take none; other answers are
// asked again. When standard input or output is not a terminal it asks
// nothing and chooses nothing.
class LANGPICK_API TerminalLangPicker : public LangPicker {
  public:
    ucs2string Pick(const LangpickRequest& request) override;
};

class LANGPICK_API LangpickFacade {
  public:
    // Asks the installed picker (the terminal picker when none is installed).
    static ucs2string getLangFromLangpick(const char* s1, const char* s2, const char* s3, const char* s4,
                                          const char* s5, const char* s6, const char* s7, const char* s8,
                                          const char* locale, void* context,
                                          const std::vector<usl_item>& languages);

    // Installs picker (null: the terminal picker again) and returns the one
    // installed before (null for the terminal picker). The caller keeps
    // ownership and keeps it alive while installed. Install it before the
    // settings object is used from other threads.
    static LangPicker* SetPicker(LangPicker* picker);
};

#endif
