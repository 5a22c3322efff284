// Charset groups: the three standard charsets and five standard transforms
// (see QZCharsetID, QZTransformID) made for any code page the catalogue
// knows, instead of the ANSI code page.
//
// A group is an ordinary object: made by Create(), owned by the caller and
// deleted through the virtual destructor, which destroys every member
// whatever the counts say. Members obtained from a group must not be used
// after the group is deleted; transformers already made from its transforms
// stay usable. Members are immutable and may be used by several threads; the
// counted accessors take no lock (one thread at a time).
#ifndef I18N_GROUP_H
#define I18N_GROUP_H

#include "i18n/charset.h"
#include "i18n/export.h"
#include "i18n/transform.h"

class I18N_API QZCharsetGroup {
  public:
    virtual ~QZCharsetGroup();

    // The group's charset `id`, owned by the group; null outside 0..2.
    // Counted (bookkeeping only: nothing is created or destroyed).
    virtual QZCharset* GetCharset(QZCharsetID id) = 0;
    // Lowers the charset count; deletes nothing. Ignores ids outside 0..2.
    virtual void ReleaseCharset(QZCharsetID id) = 0;

    // The group's transform `id`, owned by the group; null outside 0..4.
    virtual QZTransform* GetTransform(QZTransformID id) = 0;
    virtual void ReleaseTransform(QZTransformID id) = 0;

    // A new group for `codePage`, or null when the catalogue does not know
    // the code page or its data library cannot be loaded (a later call tries
    // the load again). There is no fallback to the default charset here.
    static QZCharsetGroup* Create(unsigned int codePage);
};

#endif
