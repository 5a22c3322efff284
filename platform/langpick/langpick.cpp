// The picker entry point and the installed picker.
#include "langpick/langpick.h"

#include <atomic>

namespace {

// Null means no picker is installed. The atomic covers the pointer only, not the lifetime of the
// object behind it.
std::atomic<LangPicker*> gInstalled(nullptr);

}  // namespace

LangPicker::~LangPicker() {}

// Swapping in one atomic step means racing installs cannot lose a predecessor.
LangPicker* LangpickFacade::SetPicker(LangPicker* picker) { return gInstalled.exchange(picker); }

ucs2string LangpickFacade::getLangFromLangpick(const char* s1, const char* s2, const char* s3, const char* s4,
                                               const char* s5, const char* s6, const char* s7, const char* s8,
                                               const char* locale, void* context,
                                               const std::vector<usl_item>& languages) {
    const LangpickRequest request = {{s1, s2, s3, s4, s5, s6, s7, s8}, locale, context, &languages};
    // A single load serves both test and call, so a concurrent SetPicker cannot null the pointer
    // in between.
    if (LangPicker* picker = gInstalled.load()) return picker->Pick(request);
    TerminalLangPicker terminal;
    return terminal.Pick(request);
}
