// The library's charset classes. Every charset the library hands out is a
// QZCharsetBase: transforms and iterators ask it for their decoders,
// encoders and iterators.
#ifndef I18N_CORE_CHARSETS_H
#define I18N_CORE_CHARSETS_H

#include <string>

#include "codec/stages.h"
#include "i18n/charset.h"

class QZPCharIterator;
struct cs_data;

// Encoder kinds asked of CreateOutputCtx.
enum QZOutputKind : int {
    QZOUT_PLAIN = 0,
    QZOUT_HTML = 1,  // markup and unencodable characters as references
    QZOUT_NCR = 2    // unencodable characters as numeric references
};

class QZCharsetBase : public QZCharsetImpl {
  public:
    const char* GetName() const override { return m_pName; }
    const char* GetLabel() const override { return m_pLabel; }

    // A new decoder, owned by the caller. `mainTable` false selects the
    // alternate decoding table where the charset has one.
    virtual QZInputCtx* CreateInputCtx(bool mainTable) const = 0;
    // A new encoder of `kind`, owned by the caller. `strict` (plain
    // table-driven encoder only) refuses fallback mappings.
    virtual QZOutputCtx* CreateOutputCtx(bool strict, int kind) const = 0;
    // A new iterator owned by the caller, or null when the charset has none.
    virtual QZPCharIterator* CreateIterator() const = 0;
    // The decoding table, or null for charsets that are not table-driven.
    virtual const int* GetDecodeTable(bool mainTable) const = 0;

    // `charset` as one of the library's own, or null (null or foreign).
    static const QZCharsetBase* From(const QZCharset* charset) {
        return dynamic_cast<const QZCharsetBase*>(charset);
    }

  protected:
    QZCharsetBase(const char* name, const char* label) : m_pName(name), m_pLabel(label) {}

  private:
    const char* m_pName;   // not owned
    const char* m_pLabel;  // not owned
};

// Table-driven: tables of a charset data library, through the catalogue.
class QZQZCharsetCharset final : public QZCharsetBase {
  public:
    // Takes over one counted use of `data` (from GetCharsetData).
    explicit QZQZCharsetCharset(cs_data* data);
    ~QZQZCharsetCharset() override;
    QZQZCharsetCharset(const QZQZCharsetCharset&) = delete;
    QZQZCharsetCharset& operator=(const QZQZCharsetCharset&) = delete;

    QZInputCtx* CreateInputCtx(bool mainTable) const override;
    QZOutputCtx* CreateOutputCtx(bool strict, int kind) const override;
    QZPCharIterator* CreateIterator() const override;
    const int* GetDecodeTable(bool mainTable) const override;

    const cs_data* Data() const { return m_pData; }

  private:
    cs_data* m_pData;  // the catalogue's record
};

class QZUTF8Charset final : public QZCharsetBase {
  public:
    QZUTF8Charset() : QZCharsetBase("UTF-8", "") {}

    QZInputCtx* CreateInputCtx(bool mainTable) const override;
    QZOutputCtx* CreateOutputCtx(bool strict, int kind) const override;
    QZPCharIterator* CreateIterator() const override;
    const int* GetDecodeTable(bool mainTable) const override;
};

// The ANSI code page, converted by the system (iconv); named
// "windows-<ANSI code page>".
class QZDefaultCharset final : public QZCharsetBase {
  public:
    QZDefaultCharset();

    const char* GetName() const override { return m_Name.c_str(); }
    QZInputCtx* CreateInputCtx(bool mainTable) const override;
    QZOutputCtx* CreateOutputCtx(bool strict, int kind) const override;
    QZPCharIterator* CreateIterator() const override;
    const int* GetDecodeTable(bool mainTable) const override;

  private:
    std::string m_Name;
};

#endif
