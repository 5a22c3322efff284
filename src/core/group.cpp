/*
 * Builds one code page's charset, its web charset and UTF-8, plus five transforms between them,
 * and lends them out by id. Create runs Init, which gets the two names from the catalogue, then
 * makes the charsets and the transforms that use them. The group owns all eight objects, and its
 * destructor deletes them whatever the counts say.
 */
#include "core/group.h"

#include <memory>

#include "core/standard.h"
#include "i18n/catalog.h"

QZCharsetGroup::~QZCharsetGroup() = default;

QZCharsetGroup* QZCharsetGroup::Create(unsigned int codePage) { return QZCharsetGroupImpl::Create(codePage); }

QZCharsetGroup* QZCharsetGroupImpl::Create(unsigned int codePage) {
    std::unique_ptr<QZCharsetGroupImpl> group(new QZCharsetGroupImpl);
    if (!group->Init(codePage)) return nullptr;
    return group.release();
}

bool QZCharsetGroupImpl::Init(unsigned int codePage) {
    const char* name = nullptr;
    const char* webName = nullptr;
    if (!QZCharsetCatalog::GetInstance()->GetCPGroupNames(codePage, name, webName)) return false;
    // Code page 1251 has windows-1251 for both names: two charset objects then share one catalogue
    // record, each holding its own counted use.
    m_pCharsets[QZCS_CODEPAGE] = QZCharset::Create(name);
    m_pCharsets[QZCS_WEB] = QZCharset::Create(webName);
    m_pCharsets[QZCS_UTF8] = QZCharset::Create("UTF-8");
    for (QZCharset* charset : m_pCharsets)
        if (!charset) return false;

    // Row i becomes the transform lent for id i, so reordering the table changes what callers get.
    for (int i = 0; i < 5; ++i) {
        const QZStandardTransform& r = kStandardTransforms[i];
        m_pTransforms[i] =
            QZTransform::Create(m_pCharsets[r.source], r.sourceMode, m_pCharsets[r.target], r.targetMode);
        if (!m_pTransforms[i]) return false;
    }
    return true;
}

// Charsets 0, 1, 2, then the transforms; a transform never touches its
// charsets when deleted, so the order is safe.
QZCharsetGroupImpl::~QZCharsetGroupImpl() {
    for (QZCharset* charset : m_pCharsets) delete charset;
    for (QZTransform* transform : m_pTransforms) delete transform;
}

QZCharset* QZCharsetGroupImpl::GetCharset(QZCharsetID id) {
    if (id < 0 || id > 2 || !m_pCharsets[id]) return nullptr;
    ++m_CharsetCount;
    return m_pCharsets[id];
}

void QZCharsetGroupImpl::ReleaseCharset(QZCharsetID id) {
    // One count covers all three ids; an id out of range leaves it alone.
    if (id >= 0 && id <= 2) --m_CharsetCount;
}

QZTransform* QZCharsetGroupImpl::GetTransform(QZTransformID id) {
    if (id < 0 || id > 4 || !m_pTransforms[id]) return nullptr;
    ++m_TransformCount;
    return m_pTransforms[id];
}

void QZCharsetGroupImpl::ReleaseTransform(QZTransformID id) {
    if (id >= 0 && id <= 4) --m_TransformCount;
}
