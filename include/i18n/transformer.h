// Transformers: what callers convert text with.
//
// A transformer owns one context made by its transform and keeps the result
// of its last conversion. Every conversion converts the whole input at once
// (zero bytes or units inside a range included), replaces the previous
// result and returns it zero-terminated; the pointer stays valid until the
// next conversion on the same transformer or its destruction. Buffers are
// reused, so repeated conversions of short texts allocate nothing.
// Conversions never fail: unconvertible input is replaced or escaped as the
// transform's modes say. A transformer serves one thread at a time; make one
// per thread (the transform can be shared). Out of memory throws
// std::bad_alloc (std::length_error for a result beyond 4 GiB). A null
// pointer, and a range whose end lies before its begin, are an empty input.
#ifndef I18N_TRANSFORMER_H
#define I18N_TRANSFORMER_H

#include <string>

#include "i18n/export.h"
#include "i18n/transform.h"

// 8-bit text to 8-bit text.
class I18N_API QZPCharTransformer {
  public:
    virtual ~QZPCharTransformer();

    // Converts [begin, end).
    virtual const char* operator()(const char* begin, const char* end) = 0;
    // Converts a zero-terminated string.
    virtual const char* operator()(const char* s) = 0;
    // The last result; the empty string before any conversion.
    virtual operator const char*() = 0;
    // Bytes in the last result, the terminator not counted.
    virtual unsigned int size() const = 0;

    // A new transformer owned by the caller, null for a null transform. The
    // transform may be deleted before the transformer.
    static QZPCharTransformer* Create(const QZTransform* transform);
};

// 8-bit text to UCS-2.
class I18N_API QZToUnicodePCharTransformer {
  public:
    virtual ~QZToUnicodePCharTransformer();

    virtual const unsigned short* operator()(const char* begin, const char* end) = 0;
    virtual const unsigned short* operator()(const char* s) = 0;
    virtual operator const unsigned short*() = 0;
    // Code units in the last result, the terminator not counted.
    virtual unsigned int size() const = 0;

    static QZToUnicodePCharTransformer* Create(const QZToUnicodeTransform* transform);
};

// UCS-2 to 8-bit text.
class I18N_API QZFromUnicodePCharTransformer {
  public:
    virtual ~QZFromUnicodePCharTransformer();

    virtual const char* operator()(const unsigned short* begin, const unsigned short* end) = 0;
    // Converts up to the first zero code unit.
    virtual const char* operator()(const unsigned short* s) = 0;
    virtual operator const char*() = 0;
    virtual unsigned int size() const = 0;

    static QZFromUnicodePCharTransformer* Create(const QZFromUnicodeTransform* transform);
};

// Converts a std::string in place (its whole length, zero bytes included).
class I18N_API QZSTLStringTransformer {
  public:
    virtual ~QZSTLStringTransformer();

    // Replaces the contents of `s` by their conversion and returns `s`.
    virtual std::string& operator()(std::string& s) = 0;

    static QZSTLStringTransformer* Create(const QZTransform* transform);
};

#endif
