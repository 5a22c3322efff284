// The settings object gOrgInfo: construction at load, copying, release.
#include "settings/ki18noriginInfo.h"

#include "i18n/group.h"
#include "i18n/helper.h"
#include "i18n/transformer.h"
#include "settings/settings_trace.h"

// Objects of the library that exist from load to unload, constructed in this
// order and destroyed in the reverse one (the priorities order them across
// the library's files):
//   1. the trace log's start and clock objects, so that every later object
//      may trace while it lives;
//   2. gOrgInfo, empty;
//   3. the static i18nSort of the string comparison (src/sort, priority 1003).
// The conversion core's exit clean-up orders itself (src/core/registry.cpp).
// gOrgInfo's destructor frees no conversion object, so it does not depend on
// the conversion core still being there (freeing is Release()'s task).
static Jotter::Start gTraceStart __attribute__((init_priority(1000)));
static Jotter::Clock gTraceClock __attribute__((init_priority(1001)));
CQZOriginInfo gOrgInfo __attribute__((init_priority(1002)));

_Long_Short_Name::_Long_Short_Name() : codepage(0), status(0) { ClearCache(); }

void _Long_Short_Name::ClearCache() {
    pToUtf8Transformer = nullptr;
    pFromUtf8Transformer = nullptr;
    pCharsetGroup = nullptr;
    pCodePageCharset = nullptr;
    pWebCharset = nullptr;
    pToUtf8Transform = nullptr;
    pFromUtf8Transform = nullptr;
    pToHtmlTransform = nullptr;
    pLocale = nullptr;
}

CQZOriginInfo::CQZOriginInfo()
    : m_bOrgDBCS(false),
      m_bNeedInit(true),
      m_bUseCsLang(false),
      m_bChangeLocale(false),
      m_bForceDocLanguage(false),
      m_bDocToChange(false),
      m_bTranscod(false),
      m_bOlbQZString(false),
      m_pHelper(nullptr),
      m_bServerMode(false),
      m_bSubstituteAllFonts(false) {}

CQZOriginInfo::CQZOriginInfo(const CQZOriginInfo& other) = default;
CQZOriginInfo& CQZOriginInfo::operator=(const CQZOriginInfo& other) = default;
CQZOriginInfo::~CQZOriginInfo() = default;

void CQZOriginInfoImpl::ReleaseCache(CQZOriginInfo& o, _Long_Short_Name& rec) {
    for (_Long_Short_Name* shared :
         {&o.m_CurrLang, &o.m_CurrLang_CS, &o.m_CurrLang_UI, &o.m_TargetLang, &o.m_SourceLang}) {
        if (shared != &rec && shared->pCharsetGroup == rec.pCharsetGroup) {
            qz_locale* locale = shared->pLocale;
            shared->ClearCache();
            shared->pLocale = locale;
        }
    }
    delete rec.pLocale;
    delete rec.pFromUtf8Transformer;
    delete rec.pToUtf8Transformer;
    if (QZCharsetGroup* group = rec.pCharsetGroup) {
        group->ReleaseCharset(QZCS_CODEPAGE);
        group->ReleaseCharset(QZCS_WEB);
        group->ReleaseTransform(QZTR_CP_TO_UTF8);
        group->ReleaseTransform(QZTR_UTF8_TO_CP);
        group->ReleaseTransform(QZTR_CP_TO_HTML);
        delete group;
    }
    rec.ClearCache();  // the charsets and transforms went with the group
}

void CQZOriginInfoImpl::TakeOverCache(CQZOriginInfo& o, _Long_Short_Name& rec, _Long_Short_Name& existing) {
    if (rec.codepage == existing.codepage) {
        rec.pToUtf8Transformer = existing.pToUtf8Transformer;
        rec.pFromUtf8Transformer = existing.pFromUtf8Transformer;
        rec.pCharsetGroup = existing.pCharsetGroup;
        rec.pCodePageCharset = existing.pCodePageCharset;
        rec.pWebCharset = existing.pWebCharset;
        rec.pToUtf8Transform = existing.pToUtf8Transform;
        rec.pFromUtf8Transform = existing.pFromUtf8Transform;
        rec.pToHtmlTransform = existing.pToHtmlTransform;
        rec.pLocale = existing.pLocale;
    } else {
        if (existing.pCharsetGroup) ReleaseCache(o, existing);
        rec.ClearCache();
    }
    existing.ClearCache();  // one owner only
}

void CQZOriginInfo::Release() {
    Jotter::Scope scope("CQZOriginInfo::Release ()");
    for (QZLangIndex::iterator it = m_LangIndex.begin(); it != m_LangIndex.end(); ++it) {
        if (it->second.pCharsetGroup) CQZOriginInfoImpl::ReleaseCache(*this, it->second);
    }
    m_LangIndex.clear();
    m_XmlLanguages.clear();
    m_PresentLanguages.clear();
    m_T1.clear();
    m_TTF.clear();
    m_bNeedInit = true;
    delete m_pHelper;
    m_pHelper = nullptr;
}
