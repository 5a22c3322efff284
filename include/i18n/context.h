// Opaque handles of conversion contexts. A transform creates a context with
// CreateContext() and the transformer that receives it owns it; callers only
// pass these pointers around and delete them through the virtual destructor.
#ifndef I18N_CONTEXT_H
#define I18N_CONTEXT_H

#include "i18n/export.h"

class I18N_API QZTransformCtx {  // bytes to bytes
  public:
    virtual ~QZTransformCtx();
};

class I18N_API QZToUnicodeTransformCtx {  // bytes to UCS-2
  public:
    virtual ~QZToUnicodeTransformCtx();
};

class I18N_API QZFromUnicodeTransformCtx {  // UCS-2 to bytes
  public:
    virtual ~QZFromUnicodeTransformCtx();
};

#endif
