// Conversions that account for what they could not carry over.
//
// A replacement is written for bytes that decode to no character (an
// ill-formed sequence, a byte without mapping, a numeric reference to no
// character) and for a character the target charset cannot write ("?", or
// U+FFFD in UTF-8). Best-fit mappings, and characters written as references
// in the HTML and numeric-reference modes, are conversions, not
// replacements. The plain transformers do not count: they keep their speed.
// One object serves one thread at a time. Valid C++11.
#ifndef I18N_REPLACEMENTS_H
#define I18N_REPLACEMENTS_H

#include "i18n/export.h"
#include "i18n/stream.h"

// The replacements of the text converted since the last Reset().
struct QZReplacementCount {
    unsigned long long count;  // how many
    // Input byte offset where the first one's character began (count > 0):
    // after the last byte that gave output, so that with QZMODE_IN_HTML a
    // reference under way is part of it.
    unsigned long long firstOffset;
};

// A stream transformer (i18n/stream.h) that counts its replacements and,
// when asked to, leaves them out of its output. The output is otherwise the
// same as that of QZStreamTransformer for the same transform. Until the
// first replacement is found, the text goes through a second context too,
// which places it exactly; memory stays bounded by the largest piece plus a
// few KiB.
class I18N_API QZCheckedStreamTransformer : public QZStreamTransformer {
  public:
    ~QZCheckedStreamTransformer() override;

    virtual QZReplacementCount GetReplacements() const = 0;

    // A new transformer owned by the caller; null for a null transform or one
    // this library did not make. `drop`: replacements are left out of the
    // output (counted all the same).
    static QZCheckedStreamTransformer* Create(const QZTransform* transform, bool drop);
};

#endif
