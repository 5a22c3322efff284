// The three charsets and QZCharset::Create: which decoder, encoder and
// iterator each one makes.
#include "core/charsets.h"

#include <strings.h>

#include <cstdio>

#include "codec/default_codec.h"
#include "codec/html_output.h"
#include "codec/iterators.h"
#include "codec/table_codec.h"
#include "codec/utf8_codec.h"
#include "i18n/catalog.h"
#include "os/acp.h"

QZCharset::~QZCharset() = default;
QZCharsetImpl::~QZCharsetImpl() = default;

QZCharset* QZCharset::Create(const char* name) { return QZCharsetImpl::Create(name); }

// Null for a null charset, the system default charset, or a charset that is
// not one of the library's.
QZPCharIterator* QZPCharIterator::Create(QZCharset* charset) {
    const QZCharsetBase* base = QZCharsetBase::From(charset);
    return base ? base->CreateIterator() : nullptr;
}

// UTF-8 by name in any letter case; otherwise the catalogue's record (which
// may load a data library); otherwise the system default charset.
QZCharset* QZCharsetImpl::Create(const char* name) {
    if (!name) return nullptr;
    if (strcasecmp(name, "UTF-8") == 0) return new QZUTF8Charset;
    cs_data* data = nullptr;
    if (QZCharsetCatalog::GetInstance()->GetCharsetData(name, data)) {
        try {
            return new QZQZCharsetCharset(data);
        } catch (...) {
            QZCharsetCatalog::GetInstance()->ReleaseCharsetData(data);
            throw;
        }
    }
    return new QZDefaultCharset;
}

int QZCharsetImpl::GetQZCharsetACP() { return int(qzos::GetACP()); }

// 14 bytes hold "windows-", the five digits of any 16-bit code page and the
// terminator; a larger number is cut at `size`, never written beyond it.
int QZCharsetImpl::GetWinCharsetNameFromCP(unsigned int codePage, char* buffer, unsigned int size) {
    if (!buffer || size < 14) return 0;
    int written = std::snprintf(buffer, size, "windows-%u", codePage);
    if (written < 0) return 0;
    return unsigned(written) < size ? written : int(size - 1);
}

int QZCharsetImpl::GetQZCharsetName(char* buffer, unsigned int size) {
    return GetWinCharsetNameFromCP(qzos::GetACP(), buffer, size);
}

// --- table-driven ---

QZQZCharsetCharset::QZQZCharsetCharset(cs_data* data)
    : QZCharsetBase(data->name, data->label), m_pData(data) {}

// The record belongs to the catalogue, which must still exist.
QZQZCharsetCharset::~QZQZCharsetCharset() { QZCharsetCatalog::GetInstance()->ReleaseCharsetData(m_pData); }

QZInputCtx* QZQZCharsetCharset::CreateInputCtx(bool mainTable) const {
    return new QZQZCharsetInputCtx(GetDecodeTable(mainTable));
}

QZOutputCtx* QZQZCharsetCharset::CreateOutputCtx(bool strict, int kind) const {
    switch (kind) {
        case QZOUT_PLAIN:
            return new QZQZCharsetOutputCtx(m_pData->encodeIndex, m_pData->encodeEntries, strict);
        case QZOUT_HTML:
            return new QZQZCharsetHTMLOutputCtx(m_pData->encodeIndex, m_pData->encodeEntries);
        default:
            return new QZQZCharsetNCROutputCtx(m_pData->encodeIndex, m_pData->encodeEntries);
    }
}

QZPCharIterator* QZQZCharsetCharset::CreateIterator() const {
    return new QZPCharIteratorImpl(m_pData->decodeTable);
}

const int* QZQZCharsetCharset::GetDecodeTable(bool mainTable) const {
    return mainTable ? m_pData->decodeTable : m_pData->altDecodeTable;
}

// --- UTF-8 ---

QZInputCtx* QZUTF8Charset::CreateInputCtx(bool) const { return new QZUTF8InputCtx; }

// Numeric references add nothing to UTF-8, which encodes every character:
// only the HTML kind differs from plain output.
QZOutputCtx* QZUTF8Charset::CreateOutputCtx(bool, int kind) const {
    if (kind == QZOUT_PLAIN || kind == QZOUT_NCR) return new QZUTF8OutputCtx;
    return new QZUTF8HTMLOutputCtx;
}

QZPCharIterator* QZUTF8Charset::CreateIterator() const { return new QZPCharIteratorUTF8Impl; }
const int* QZUTF8Charset::GetDecodeTable(bool) const { return nullptr; }

// --- system default ---

QZDefaultCharset::QZDefaultCharset() : QZCharsetBase("", "") {
    char name[50];
    GetQZCharsetName(name, sizeof name);
    m_Name = name;
}

QZInputCtx* QZDefaultCharset::CreateInputCtx(bool) const { return new QZDefaultCharsetInputCtx; }

QZOutputCtx* QZDefaultCharset::CreateOutputCtx(bool, int kind) const {
    switch (kind) {
        case QZOUT_PLAIN:
            return new QZDefaultCharsetOuputCtx;
        case QZOUT_HTML:
            return new QZDefaultCharsetHTMLOuputCtx;
        default:
            return new QZDefaultCharsetNCROuputCtx;
    }
}

QZPCharIterator* QZDefaultCharset::CreateIterator() const { return nullptr; }
const int* QZDefaultCharset::GetDecodeTable(bool) const { return nullptr; }
