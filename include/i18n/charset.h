// Charsets and the process-wide registry of the standard charsets.
//
// A charset names one 8-bit encoding and is the factory of its decoders,
// encoders and iterators. Charsets never change after construction, so one
// object may be shared by any number of threads.
//
// Library start and stop, the identifiers of the standard charsets and
// transforms and the conversion modes live here too, since every other
// conversion header needs them.
#ifndef I18N_CHARSET_H
#define I18N_CHARSET_H

#include "i18n/export.h"

// Raises the lock counter of the registries; the first call creates the
// registry lock. Optional: the registries create the lock on first use.
I18N_API void qz_init_i18n();

// Matches one earlier qz_init_i18n(). When the counter returns to 0 the lock
// is given up; the next registry operation creates it again. An unmatched
// call does nothing.
I18N_API void qz_exit_i18n();

// The three standard charsets of a code page.
enum QZCharsetID : int {
    QZCS_CODEPAGE = 0,  // the code page's own charset ("windows-1252" for 1252)
    QZCS_UTF8 = 1,      // "UTF-8"
    QZCS_WEB = 2        // the web charset ("ISO-8859-1" for 1252, "Shift-JIS" for 932)
};

// The five standard transforms of a code page: (source charset, source mode,
// target charset, target mode) as listed.
enum QZTransformID : int {
    QZTR_CP_TO_UTF8 = 0,    // code page, 0 -> UTF-8, 0
    QZTR_UTF8_TO_CP = 1,    // UTF-8, 0 -> code page, QZMODE_OUT_FALLBACK
    QZTR_CP_TO_HTML = 2,    // code page, 0 -> web charset, QZMODE_OUT_HTML
    QZTR_HTML_TO_CP = 3,    // web charset, QZMODE_IN_HTML | QZMODE_IN_ALT -> code page, QZMODE_OUT_FALLBACK
    QZTR_CPHTML_TO_WEB = 4  // code page, 0 -> web charset, QZMODE_OUT_NCR
};

// Source modes (bit set): how the input of a transform is read.
const int QZMODE_IN_HTML = 1;  // decode HTML character references after the bytes
const int QZMODE_IN_ALT = 2;   // table-driven charsets: decode with the alternate table

// Target modes (bit set): how the output of a transform is written.
const int QZMODE_OUT_HTML = 1;      // escape markup; unencodable characters as references
const int QZMODE_OUT_NCR = 2;       // unencodable characters as &#N; (ignored with OUT_HTML)
const int QZMODE_OUT_FALLBACK = 4;  // plain output may use one-way (best-fit) mappings

// A named 8-bit encoding. Objects come from Create() (owned by the caller,
// deleted through the virtual destructor), from the standard registry
// (GetCharset/ReleaseCharset, owned by the registry) or from a charset group.
class I18N_API QZCharset {
  public:
    virtual ~QZCharset();

    // The charset's name, e.g. "windows-1252"; owned by the charset or its
    // data, valid while the charset lives.
    virtual const char* GetName() const = 0;

    // The display label that comes with the name, e.g. "Western European
    // (Windows)"; the empty string when there is none (UTF-8, default charset).
    virtual const char* GetLabel() const = 0;

    // A new charset for `name`: "UTF-8" in any letter case gives UTF-8; a name
    // the catalogue knows gives its table-driven charset (loading its data
    // library when needed); any other name, "default" included, gives the
    // system default charset named after the ANSI code page ("windows-437").
    // Null for a null name. The caller owns the result.
    static QZCharset* Create(const char* name);

    // The standard charset `id` of the ANSI code page, shared by the whole
    // process and counted; null for an identifier outside 0..2 or a charset
    // that could not be made. Give it back with ReleaseCharset(id); never
    // delete it. Thread-safe.
    static QZCharset* GetCharset(QZCharsetID id);

    // Gives back one charset taken with GetCharset(). The standard charsets
    // are destroyed when the last one is given back. Thread-safe.
    static void ReleaseCharset(QZCharsetID id);
};

// The library's base of every charset it hands out, and the home of the
// standard registry and of the ANSI code page helpers.
class I18N_API QZCharsetImpl : public QZCharset {
  public:
    ~QZCharsetImpl() override;

    // Same as QZCharset::Create.
    static QZCharset* Create(const char* name);

    // Same as QZCharset::GetCharset / ReleaseCharset.
    static QZCharset* GetCharset(QZCharsetID id);
    static void ReleaseCharset(QZCharsetID id);

    // Destroys the standard charsets now, whatever their count; the next
    // GetCharset() makes new ones. For moments when no other thread uses
    // the library; pointers taken earlier become invalid.
    static void ReleaseAllCharsets();

    // The process's ANSI code page (QZ_ACP, or derived from the locale).
    static int GetQZCharsetACP();

    // Writes "windows-<codePage>" into buffer and returns its length without
    // the terminator. A size below 14 writes nothing and returns 0; the write
    // never goes beyond `size` bytes.
    static int GetWinCharsetNameFromCP(unsigned int codePage, char* buffer, unsigned int size);

    // GetWinCharsetNameFromCP() for the ANSI code page.
    static int GetQZCharsetName(char* buffer, unsigned int size);

  protected:
    QZCharsetImpl() {}
};

#endif
