// Charsets, transforms, transformers and locales of the current languages.
//
// Each language's conversion objects hang off its index entry: the first
// request builds them there from one charset group, and every current record
// of that language takes a copy of the entry's pointers. Locales are kept
// apart, in m_Locales, so that a switch or Release never frees one a caller
// still holds.
#include <clocale>

#include "i18n/group.h"
#include "i18n/helper.h"
#include "settings/ki18noriginInfo.h"
#include "i18n/transformer.h"

void CQZOriginInfoImpl::BuildCache(_Long_Short_Name& entry) {
    QZCharsetGroup* group = QZCharsetGroup::Create(static_cast<unsigned int>(entry.codepage));
    if (!group) return;
    entry.pCharsetGroup = group;
    entry.pCodePageCharset = group->GetCharset(QZCS_CODEPAGE);
    entry.pWebCharset = group->GetCharset(QZCS_WEB);
    entry.pToUtf8Transform = group->GetTransform(QZTR_CP_TO_UTF8);
    entry.pFromUtf8Transform = group->GetTransform(QZTR_UTF8_TO_CP);
    entry.pToHtmlTransform = group->GetTransform(QZTR_CP_TO_HTML);
    entry.pToUtf8Transformer = QZPCharTransformer::Create(entry.pToUtf8Transform);
    entry.pFromUtf8Transformer = QZPCharTransformer::Create(entry.pFromUtf8Transform);
    entry.pLocale = nullptr;
}

// A record without a group may still carry pointers Release freed, so they
// are replaced in every case; its locale belongs to m_Locales and is kept.
bool CQZOriginInfoImpl::SetCharsetGroup(CQZOriginInfo& o, _Long_Short_Name& rec) {
    if (rec.pCharsetGroup) return true;
    qz_locale* const locale = rec.pLocale;
    QZLangIndex::iterator entry = o.m_LangIndex.find(rec.longName);
    if (entry == o.m_LangIndex.end()) {
        // Nothing could own a cache built here (a cleared record, or one
        // kept across Release before start-up runs again).
        rec.ClearCache();
    } else {
        if (!entry->second.pCharsetGroup) BuildCache(entry->second);
        rec = entry->second;
    }
    rec.pLocale = locale;
    return rec.pCharsetGroup != nullptr;
}

QZCharset* CQZOriginInfoImpl::CharsetOf(CQZOriginInfo& o, _Long_Short_Name& rec, QZCharsetID id) {
    if (!SetCharsetGroup(o, rec)) return nullptr;
    switch (id) {
        case QZCS_CODEPAGE:
            return rec.pCodePageCharset;
        case QZCS_WEB:
            return rec.pWebCharset;
        default:
            return nullptr;
    }
}

QZTransform* CQZOriginInfoImpl::TransformOf(CQZOriginInfo& o, _Long_Short_Name& rec, QZTransformID id) {
    if (!SetCharsetGroup(o, rec)) return nullptr;
    switch (id) {
        case QZTR_CP_TO_UTF8:
            return rec.pToUtf8Transform;
        case QZTR_UTF8_TO_CP:
            return rec.pFromUtf8Transform;
        case QZTR_CP_TO_HTML:
            return rec.pToHtmlTransform;
        default:
            return nullptr;
    }
}

// The UTF-8 to HTML-escaped UTF-8 transformer does not depend on the code
// page, so one helper serves every language, whichever record made it.
QZPCharTransformer* CQZOriginInfoImpl::TransformerOf(CQZOriginInfo& o, _Long_Short_Name& rec,
                                                     QZTransformID id) {
    if (!SetCharsetGroup(o, rec)) return nullptr;
    if (id == QZTR_CP_TO_UTF8) return rec.pToUtf8Transformer;
    if (id == QZTR_UTF8_TO_CP) return rec.pFromUtf8Transformer;
    if (!o.m_pHelper) o.m_pHelper = new qz_i18n_helper(static_cast<unsigned int>(rec.codepage));
    try {
        return &o.m_pHelper->utf8_2_utf8html();
    } catch (const qz_i18n_unavailable&) {
        return nullptr;
    }
}

const qz_locale* CQZOriginInfoImpl::LocaleOf(CQZOriginInfo& o, _Long_Short_Name& rec) {
    if (rec.pLocale && rec.pLocale->name() == rec.locale) return rec.pLocale;
    std::shared_ptr<qz_locale>& kept = o.m_Locales[rec.locale];
    if (!kept) kept.reset(new qz_locale(rec.locale));
    rec.pLocale = kept.get();
    return rec.pLocale;
}

QZCharset* CQZOriginInfo::GetCharset(QZCharsetID id) {
    return CQZOriginInfoImpl::CharsetOf(*this, m_CurrLang, id);
}
QZCharset* CQZOriginInfo::GetCharset_CS(QZCharsetID id) {
    return CQZOriginInfoImpl::CharsetOf(*this, m_CurrLang_CS, id);
}
QZCharset* CQZOriginInfo::GetCharset_UI(QZCharsetID id) {
    return CQZOriginInfoImpl::CharsetOf(*this, m_CurrLang_UI, id);
}
QZTransform* CQZOriginInfo::GetTransform(QZTransformID id) {
    return CQZOriginInfoImpl::TransformOf(*this, m_CurrLang, id);
}
QZTransform* CQZOriginInfo::GetTransform_UI(QZTransformID id) {
    return CQZOriginInfoImpl::TransformOf(*this, m_CurrLang_UI, id);
}
QZPCharTransformer* CQZOriginInfo::GetTransformer(QZTransformID id) {
    return CQZOriginInfoImpl::TransformerOf(*this, m_CurrLang, id);
}
QZPCharTransformer* CQZOriginInfo::GetTransformer_UI(QZTransformID id) {
    return CQZOriginInfoImpl::TransformerOf(*this, m_CurrLang_UI, id);
}
const qz_locale* CQZOriginInfo::GetQzLocale() { return CQZOriginInfoImpl::LocaleOf(*this, m_CurrLang); }
const qz_locale* CQZOriginInfo::GetQzLocaleUI() { return CQZOriginInfoImpl::LocaleOf(*this, m_CurrLang_UI); }

void CQZOriginInfo::SetLocale(qz_utf8string& name, bool ui) {
    name = (ui ? m_CurrLang_UI : m_CurrLang).forsetlocale;
    const ucs2string wide(name);
    std::setlocale(LC_ALL, qz_utf8string(wide).c_str());
    name = wide;
}
