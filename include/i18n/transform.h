// Transforms: conversion recipes (source charset and mode, target charset
// and mode). A transform converts nothing itself; it builds a fresh context
// for every transformer made from it, so one transform can be shared by any
// number of threads. A transform never owns its charsets: they must outlive
// every use of the transform (contexts already made do not need them).
#ifndef I18N_TRANSFORM_H
#define I18N_TRANSFORM_H

#include "i18n/charset.h"
#include "i18n/context.h"
#include "i18n/export.h"

// Bytes in one charset to bytes in another.
class I18N_API QZTransform {
  public:
    virtual ~QZTransform();

    // A new transform owned by the caller; null when either charset is null
    // or was not made by this library. Modes are QZMODE_IN_* / QZMODE_OUT_*
    // bit sets; unknown bits have no effect.
    static QZTransform* Create(QZCharset* source, int sourceMode, QZCharset* target, int targetMode);

    // The standard transform `id` of the ANSI code page, shared and counted;
    // null for an identifier outside 0..4 or a transform that could not be
    // built. Give it back with ReleaseTransform(id); never delete it.
    // Thread-safe.
    static QZTransform* GetTransform(QZTransformID id);

    // Gives back one transform taken with GetTransform(); the standard
    // transforms (and the charsets they hold) are destroyed when the last one
    // is given back. Thread-safe.
    static void ReleaseTransform(QZTransformID id);
};

// The library's bytes-to-bytes transform and the home of the standard
// transform registry.
class I18N_API QZTransformImpl : public QZTransform {
  public:
    ~QZTransformImpl() override;

    // Same as QZTransform::Create / GetTransform / ReleaseTransform.
    static QZTransform* Create(QZCharset* source, int sourceMode, QZCharset* target, int targetMode);
    static QZTransform* GetTransform(QZTransformID id);
    static void ReleaseTransform(QZTransformID id);

    // Destroys the standard transforms now, whatever their count, and gives
    // back the standard charsets they held. For moments when no other thread
    // uses the library.
    static void ReleaseAllTransforms();

    // A new context chaining the source decoder (with an HTML reference
    // decoder for QZMODE_IN_HTML) and the target encoder. Owned by the
    // caller, normally handed to a transformer; independent of the transform
    // and its charsets once made.
    virtual QZTransformCtx* CreateContext() const;

  protected:
    QZTransformImpl(QZCharset* source, int sourceMode, QZCharset* target, int targetMode);

  private:
    QZCharset* m_pSource;
    QZCharset* m_pTarget;
    int m_SourceMode;
    int m_TargetMode;
};

// Bytes in a charset to UCS-2.
class I18N_API QZToUnicodeTransform {
  public:
    virtual ~QZToUnicodeTransform();

    // A new transform owned by the caller; null for a null or foreign charset.
    static QZToUnicodeTransform* Create(QZCharset* source, int sourceMode);
};

class I18N_API QZToUnicodeTransformImpl : public QZToUnicodeTransform {
  public:
    ~QZToUnicodeTransformImpl() override;

    static QZToUnicodeTransform* Create(QZCharset* source, int sourceMode);

    // A new decoding context owned by the caller.
    virtual QZToUnicodeTransformCtx* CreateContext() const;

  protected:
    QZToUnicodeTransformImpl(QZCharset* source, int sourceMode);

  private:
    QZCharset* m_pSource;
    int m_SourceMode;
};

// UCS-2 to bytes in a charset.
class I18N_API QZFromUnicodeTransform {
  public:
    virtual ~QZFromUnicodeTransform();

    // A new transform owned by the caller; null for a null or foreign charset.
    static QZFromUnicodeTransform* Create(QZCharset* target, int targetMode);
};

class I18N_API QZFromUnicodeTransformImpl : public QZFromUnicodeTransform {
  public:
    ~QZFromUnicodeTransformImpl() override;

    static QZFromUnicodeTransform* Create(QZCharset* target, int targetMode);

    // A new encoding context owned by the caller.
    virtual QZFromUnicodeTransformCtx* CreateContext() const;

  protected:
    QZFromUnicodeTransformImpl(QZCharset* target, int targetMode);

  private:
    QZCharset* m_pTarget;
    int m_TargetMode;
};

#endif
