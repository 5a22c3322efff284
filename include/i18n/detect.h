// Which charset is this text in? Detection among the charsets this library
// converts: the fourteen Windows code pages, UTF-8, UCS-2 (UTF-16) in either
// byte order, and plain ASCII.
//
// The detector reads a prefix of the text (64 KiB unless told otherwise),
// fed in any number of pieces; any split of the same bytes gives the same
// answer. It scores the bytes against statistics of characters and their
// pairs in the languages written in each code page. The statistics are
// built into the library, immutable and shared by every detector, so
// detectors on separate threads need no locking; one detector serves one
// thread at a time. A detector allocates only when created.
//
// Ownership: Create() returns a new object that belongs to the caller, who
// deletes it through the virtual destructor; null when memory is short.
// Valid C++11.
#ifndef I18N_DETECT_H
#define I18N_DETECT_H

#include "i18n/export.h"

// One candidate charset and how sure the detector is of it.
struct QZDetectedCharset {
    // The charset's name as the catalogue spells it ("windows-1252",
    // "KS_C_5601_1987"), or "UTF-8", "UCS-2LE", "UCS-2BE", "US-ASCII".
    const char* name;
    // Its Windows code page number: 65001 for UTF-8, 1200 and 1201 for
    // UCS-2LE and UCS-2BE, 20127 for US-ASCII.
    unsigned int codePage;
    // From 0 to 1; the confidences of a ranking add up to at most 1.
    double confidence;
};

class I18N_API QZCharsetDetector {
  public:
    enum { kDefaultPrefix = 65536 };

    // A detector that reads at most the first prefixBytes bytes of a text
    // (0 is taken as kDefaultPrefix).
    static QZCharsetDetector* Create(unsigned int prefixBytes = kDefaultPrefix);
    virtual ~QZCharsetDetector();

    // Starts a new text.
    virtual void Reset() = 0;

    // Reads the next piece [begin, end) of the text, as far as the prefix
    // goes. True while the detector would read more, false once its prefix
    // is full (the caller may stop feeding).
    virtual bool Feed(const char* begin, const char* end) = 0;

    // The candidates for what was fed so far, best first, count of them in
    // `count`; unlikely candidates are left out. Empty for an empty text.
    // The array stays valid until the next call on this object.
    virtual const QZDetectedCharset* Ranking(unsigned int& count) = 0;

    // The best candidate's name, or null when the bytes do not look like
    // text: nothing fed, binary data, or bytes no candidate explains well.
    // A mark at the start (the UTF-8 or UTF-16 byte-order mark) decides.
    // Text without a byte from 0x80 up is "US-ASCII".
    virtual const char* Name() = 0;

  protected:
    QZCharsetDetector() {}

  private:
    QZCharsetDetector(const QZCharsetDetector&) = delete;
    QZCharsetDetector& operator=(const QZCharsetDetector&) = delete;
};

#endif
