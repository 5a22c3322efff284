// The charsets a fuzz target draws from: opened by name once, at
// initialisation, and kept for the life of the process, since the library's
// exit clean-up deletes the catalogue their records belong to.
#ifndef I18N_FUZZ_CHARSETS_H
#define I18N_FUZZ_CHARSETS_H

#include <cstddef>
#include <vector>

#include "fuzz_support.h"
#include "i18n/charset.h"

namespace fuzz {

class Charsets {
  public:
    template <size_t N>
    void open(const char* const (&names)[N]) {
        for (const char* name : names) {
            all.push_back(QZCharset::Create(name));
            FUZZ_CHECK(all.back());
        }
    }

    QZCharset* at(size_t i) const { return all[i]; }

    // A charset chosen by the next byte of the input.
    QZCharset* pick(Input& in) const { return all[in.byte() % all.size()]; }

  private:
    std::vector<QZCharset*> all;
};

inline Charsets& charsets() {
    static Charsets* const kept = new Charsets;
    return *kept;
}

}  // namespace fuzz

#endif
