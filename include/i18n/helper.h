// The helper facade: ready-made transformers for the standard conversions of
// one code page, and the currency sign of a locale.
#ifndef I18N_HELPER_H
#define I18N_HELPER_H

#include <stdexcept>

#include "i18n/export.h"
#include "i18n/transformer.h"
#include "i18n/uri.h"

class qz_helper_base;

// Thrown by a qz_i18n_helper accessor whose object cannot be made (its
// charset or transform is not available), instead of handing out a reference
// to nothing. The helper stays usable; a later call tries again.
class I18N_API qz_i18n_unavailable : public std::runtime_error {
  public:
    explicit qz_i18n_unavailable(const char* what);
    ~qz_i18n_unavailable() override;
};

// One object that hands out the transformers of the standard conversions of
// a code page, each made on first request and kept until the helper is
// destroyed (so a returned reference stays valid for the helper's lifetime).
// The default constructor serves the ANSI code page through the standard
// registries; the code-page constructor serves that code page through a
// charset group, or the ANSI code page when there is no group for it.
// A helper and the transformers it returns serve one thread at a time.
// Not copyable: it owns what it made.
class I18N_API qz_i18n_helper {
  public:
    qz_i18n_helper();
    explicit qz_i18n_helper(unsigned int codePage);
    // Deletes every transformer before the transform under it, then gives the
    // standard charsets and transforms back (or deletes its group).
    virtual ~qz_i18n_helper();

    qz_i18n_helper(const qz_i18n_helper&) = delete;
    qz_i18n_helper& operator=(const qz_i18n_helper&) = delete;

    // Each accessor returns the same object on every call and throws
    // qz_i18n_unavailable when it cannot be made.
    QZPCharTransformer& qz_2_utf8();                   // code page -> UTF-8
    QZPCharTransformer& utf8_2_qz();                   // UTF-8 -> code page (best-fit allowed)
    QZPCharTransformer& qz_2_html();                   // code page -> HTML in the web charset
    QZPCharTransformer& html_2_qz();                   // HTML in the web charset -> code page
    QZPCharTransformer& qzhtml_2_html();               // code page with markup -> web charset, NCRs
    QZFromUnicodePCharTransformer& ucs2_2_qz();        // UCS-2 -> code page
    QZToUnicodePCharTransformer& qz_2_ucs2();          // code page -> UCS-2
    QZPCharTransformer& utf8_2_utf8html();             // UTF-8 -> HTML-escaped UTF-8
    QZFromUnicodePCharTransformer& ucs2_2_utf8html();  // UCS-2 -> HTML-escaped UTF-8
    QZUriEncoder& uri_encode();
    QZUriDecoder& uri_decode();

  protected:
    // Sets the owned pointers (all but the source) to null without deleting.
    void init();
    // Deletes everything made so far, each transformer before its transform.
    void free();

    // The creators behind the accessors: each makes its object, stores it
    // and returns it, or returns null when it cannot be made.
    QZPCharTransformer* do_qz_2_utf8();
    QZPCharTransformer* do_utf8_2_qz();
    QZPCharTransformer* do_qz_2_html();
    QZPCharTransformer* do_html_2_qz();
    QZPCharTransformer* do_qzhtml_2_html();
    QZFromUnicodePCharTransformer* do_ucs2_2_qz();
    QZToUnicodePCharTransformer* do_qz_2_ucs2();
    QZPCharTransformer* do_utf8_2_utf8html();
    QZFromUnicodePCharTransformer* do_ucs2_2_utf8html();
    QZUriEncoder* do_uri_encode();
    QZUriDecoder* do_uri_decode();

  private:
    QZPCharTransformer* standard(QZPCharTransformer*& slot, QZTransformID id);

    qz_helper_base* m_pSource;
    QZFromUnicodeTransform* m_pUcs2OutTransform;
    QZToUnicodeTransform* m_pUcs2InTransform;
    QZTransform* m_pUtf8HtmlTransform;
    QZFromUnicodeTransform* m_pUcs2HtmlTransform;
    QZPCharTransformer* m_pQz2Utf8;
    QZPCharTransformer* m_pUtf82Qz;
    QZPCharTransformer* m_pQz2Html;
    QZPCharTransformer* m_pHtml2Qz;
    QZPCharTransformer* m_pQzHtml2Html;
    QZPCharTransformer* m_pUtf82Utf8Html;
    QZFromUnicodePCharTransformer* m_pUcs22Qz;
    QZToUnicodePCharTransformer* m_pQz2Ucs2;
    QZFromUnicodePCharTransformer* m_pUcs22Utf8Html;
    QZUriEncoder* m_pUriEncode;
    QZUriDecoder* m_pUriDecode;
};

// The customary currency sign of a locale key "language_COUNTRY" (exact,
// case-sensitive: "de_DE", not "de-DE"), as a zero-terminated UCS-2 string
// of constant library data; null for an unknown key or a null pointer.
// Thread-safe.
I18N_API const unsigned short* getCurrencySign(const char* locale);

#endif
