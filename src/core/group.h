// The library's charset group.
#ifndef I18N_CORE_GROUP_H
#define I18N_CORE_GROUP_H

#include "i18n/group.h"

class QZCharsetGroupImpl final : public QZCharsetGroup {
  public:
    // Same as QZCharsetGroup::Create.
    static QZCharsetGroup* Create(unsigned int codePage);
    ~QZCharsetGroupImpl() override;
    QZCharsetGroupImpl(const QZCharsetGroupImpl&) = delete;
    QZCharsetGroupImpl& operator=(const QZCharsetGroupImpl&) = delete;

    QZCharset* GetCharset(QZCharsetID id) override;
    void ReleaseCharset(QZCharsetID id) override;
    QZTransform* GetTransform(QZTransformID id) override;
    void ReleaseTransform(QZTransformID id) override;

    // The bookkeeping counts (taken less given back; may go below zero).
    int CharsetCount() const { return m_CharsetCount; }
    int TransformCount() const { return m_TransformCount; }

  private:
    QZCharsetGroupImpl() = default;
    // Makes the charsets (0, 2, 1) and the five transforms; false when the
    // catalogue does not know the code page or a member cannot be made.
    bool Init(unsigned int codePage);

    QZCharset* m_pCharsets[3] = {};
    int m_CharsetCount = 0;
    QZTransform* m_pTransforms[5] = {};
    int m_TransformCount = 0;
};

#endif
