// Percent-encoding of byte strings for URI query strings, and its reverse.
//
// The coders work on bytes as they are: no charset conversion happens here.
// A caller that needs UTF-8 in a URI converts to UTF-8 first and encodes
// the result.
//
// Ownership: Create() returns a new object that belongs to the caller, who
// deletes it through the virtual destructor; null when memory is short.
// Each object keeps the result of its last call, so one object serves one
// thread at a time; separate objects may be used on separate threads.
// Objects are not copyable (each owns its result storage).
// Valid C++11.
#ifndef I18N_URI_H
#define I18N_URI_H

#include "i18n/export.h"

// Escapes bytes for a URI query: letters, digits and ! ' ( ) - . _ ~ stay as
// they are, the space becomes "+", every other byte (the asterisk, control
// bytes and all bytes from 0x80 up included) becomes "%XX" with upper-case
// hex digits.
class I18N_API QZUriEncoder {
  public:
    static QZUriEncoder* Create();
    virtual ~QZUriEncoder();

    // Encodes [begin, end), which may contain zero bytes. Replaces the
    // previous result and returns it, zero-terminated; the pointer stays
    // valid until this object's next conversion or its destruction.
    virtual const char* operator()(const char* begin, const char* end) = 0;
    // Encodes the zero-terminated string s (null is taken as "").
    virtual const char* operator()(const char* s) = 0;
    // The last result, zero-terminated; "" before the first conversion.
    virtual operator const char*() = 0;
    // Length of the last result in bytes, without the terminating zero.
    virtual unsigned int size() = 0;

  protected:
    QZUriEncoder() {}

  private:
    QZUriEncoder(const QZUriEncoder&) = delete;
    QZUriEncoder& operator=(const QZUriEncoder&) = delete;
};

// Reverses QZUriEncoder: "+" becomes a space and "%XX" (hex digits in either
// case) the byte XX. A malformed escape still takes the "%" and the two bytes
// after it and yields one "?"; an input that ends inside an escape ends with
// "?". The result may contain zero bytes (from "%00"): use size().
class I18N_API QZUriDecoder {
  public:
    static QZUriDecoder* Create();
    virtual ~QZUriDecoder();

    // Same contracts as the encoder's members of the same names.
    virtual const char* operator()(const char* begin, const char* end) = 0;
    virtual const char* operator()(const char* s) = 0;
    virtual operator const char*() = 0;
    virtual unsigned int size() = 0;

  protected:
    QZUriDecoder() {}

  private:
    QZUriDecoder(const QZUriDecoder&) = delete;
    QZUriDecoder& operator=(const QZUriDecoder&) = delete;
};

#endif
