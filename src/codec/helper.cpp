// The helper facade: transformers of the standard conversions made on first
// request, over the standard registries or over a charset group.
#include "i18n/helper.h"

#include <string>

#include "i18n/group.h"

// Where a helper's standard charsets and transforms come from.
class qz_helper_base {
  public:
    virtual bool IsValid() const = 0;
    // The helper never deletes what the two lookups return; null means that the object is not to
    // be had.
    virtual QZCharset* GetCharset(QZCharsetID id) = 0;
    virtual QZTransform* GetTransform(QZTransformID id) = 0;
    virtual ~qz_helper_base() = default;
};

namespace {

// Borrows from the standard registries, each object once, and gives back
// exactly what it took.
class qz_simple_helper final : public qz_helper_base {
  public:
    qz_simple_helper() = default;
    qz_simple_helper(const qz_simple_helper&) = delete;
    qz_simple_helper& operator=(const qz_simple_helper&) = delete;

    // Releases by id just the slots that were filled, so each successful borrow is matched by one
    // release and a failed one by none.
    ~qz_simple_helper() override {
        for (int id = 0; id < 5; ++id)
            if (m_pTransforms[id]) QZTransform::ReleaseTransform(QZTransformID(id));
        for (int id = 0; id < 3; ++id)
            if (m_pCharsets[id]) QZCharset::ReleaseCharset(QZCharsetID(id));
    }

    bool IsValid() const override { return true; }

    QZCharset* GetCharset(QZCharsetID id) override {
        // The id indexes the array directly, so anything outside 0 to 2 is turned away first; it
        // gives null, as a failed lookup does.
        if (id < 0 || id > 2) return nullptr;
        // A filled slot answers later calls without touching the registry, which keeps the borrow
        // count at one. Null is not remembered as a failure: the next call asks again.
        if (!m_pCharsets[id]) m_pCharsets[id] = QZCharset::GetCharset(id);
        return m_pCharsets[id];
    }

    QZTransform* GetTransform(QZTransformID id) override {
        if (id < 0 || id > 4) return nullptr;
        if (!m_pTransforms[id]) m_pTransforms[id] = QZTransform::GetTransform(id);
        return m_pTransforms[id];
    }

  private:
    // The null start values matter: the getters read null as not borrowed yet, and the destructor
    // as nothing to release.
    QZCharset* m_pCharsets[3] = {};
    QZTransform* m_pTransforms[5] = {};
};

// Serves from a charset group it owns.
class qz_group_helper final : public qz_helper_base {
  public:
    explicit qz_group_helper(unsigned int codePage) : m_pGroup(QZCharsetGroup::Create(codePage)) {}
    ~qz_group_helper() override { delete m_pGroup; }
    qz_group_helper(const qz_group_helper&) = delete;
    qz_group_helper& operator=(const qz_group_helper&) = delete;

    bool IsValid() const override { return m_pGroup != nullptr; }
    QZCharset* GetCharset(QZCharsetID id) override { return m_pGroup ? m_pGroup->GetCharset(id) : nullptr; }
    QZTransform* GetTransform(QZTransformID id) override {
        return m_pGroup ? m_pGroup->GetTransform(id) : nullptr;
    }

  private:
    QZCharsetGroup* m_pGroup;
};

// Never returns null, and the caller owns the result. When no group can be created, the standard
// registries serve instead, so a code page without a group raises no error here.
qz_helper_base* makeSource(unsigned int codePage) {
    qz_group_helper* group = new qz_group_helper(codePage);
    if (group->IsValid()) return group;
    delete group;
    return new qz_simple_helper;
}

// Turns a null from the do_ functions into an exception, so that the accessors can return
// references. For "qz_2_html" the text is "qz_i18n_helper::qz_2_html: no conversion available";
// std::runtime_error keeps its own copy, so the temporary string may go.
template <class T>
T& available(T* object, const char* accessor) {
    if (!object)
        throw qz_i18n_unavailable(
            (std::string("qz_i18n_helper::") + accessor + ": no conversion available").c_str());
    return *object;
}

// Takes the pointer by reference so that the caller's slot itself becomes null. Deleting null does
// nothing, so slots never filled need no test.
template <class T>
void destroy(T*& object) {
    delete object;
    object = nullptr;
}

}  // namespace

qz_i18n_unavailable::qz_i18n_unavailable(const char* what) : std::runtime_error(what) {}
qz_i18n_unavailable::~qz_i18n_unavailable() = default;

qz_i18n_helper::qz_i18n_helper() : m_pSource(new qz_simple_helper) { init(); }

qz_i18n_helper::qz_i18n_helper(unsigned int codePage) : m_pSource(makeSource(codePage)) { init(); }

qz_i18n_helper::~qz_i18n_helper() {
    // Must come before the source goes: apart from the URI coders, what is deleted here was made
    // from objects that m_pSource lends.
    free();
    delete m_pSource;
}

// Marks every slot as not made yet. It overwrites without deleting, so it belongs in the
// constructors, before any accessor has run.
void qz_i18n_helper::init() {
    m_pUcs2OutTransform = nullptr;
    m_pUcs2InTransform = nullptr;
    m_pUtf8HtmlTransform = nullptr;
    m_pUcs2HtmlTransform = nullptr;
    m_pQz2Utf8 = m_pUtf82Qz = m_pQz2Html = m_pHtml2Qz = m_pQzHtml2Html = m_pUtf82Utf8Html = nullptr;
    m_pUcs22Qz = m_pUcs22Utf8Html = nullptr;
    m_pQz2Ucs2 = nullptr;
    m_pUriEncode = nullptr;
    m_pUriDecode = nullptr;
}

// Every transformer goes before the transform it was made from.
void qz_i18n_helper::free() {
    destroy(m_pQz2Utf8);
    destroy(m_pUtf82Qz);
    destroy(m_pQz2Html);
    destroy(m_pHtml2Qz);
    destroy(m_pQzHtml2Html);
    destroy(m_pUcs22Qz);
    destroy(m_pQz2Ucs2);
    // do_ucs2_2_qz() created this transform itself, so unlike those lent by m_pSource it is
    // deleted here.
    destroy(m_pUcs2OutTransform);
    destroy(m_pUcs2InTransform);
    destroy(m_pUriEncode);
    destroy(m_pUriDecode);
    destroy(m_pUtf82Utf8Html);
    destroy(m_pUtf8HtmlTransform);
    destroy(m_pUcs22Utf8Html);
    destroy(m_pUcs2HtmlTransform);
}

// The slot must be null on entry, because it is overwritten without a delete. If the source has no
// such transform, the slot stays null and that null travels back to available().
QZPCharTransformer* qz_i18n_helper::standard(QZPCharTransformer*& slot, QZTransformID id) {
    QZTransform* transform = m_pSource->GetTransform(id);
    if (transform) slot = QZPCharTransformer::Create(transform);
    return slot;
}

QZPCharTransformer* qz_i18n_helper::do_qz_2_utf8() { return standard(m_pQz2Utf8, QZTR_CP_TO_UTF8); }
QZPCharTransformer* qz_i18n_helper::do_utf8_2_qz() { return standard(m_pUtf82Qz, QZTR_UTF8_TO_CP); }
QZPCharTransformer* qz_i18n_helper::do_qz_2_html() { return standard(m_pQz2Html, QZTR_CP_TO_HTML); }
QZPCharTransformer* qz_i18n_helper::do_html_2_qz() { return standard(m_pHtml2Qz, QZTR_HTML_TO_CP); }
QZPCharTransformer* qz_i18n_helper::do_qzhtml_2_html() {
    return standard(m_pQzHtml2Html, QZTR_CPHTML_TO_WEB);
}

// Works in two stages with a slot each: a transform for the code page charset, then the
// transformer over it. If the second stage fails, the next call reuses the transform already made.
QZFromUnicodePCharTransformer* qz_i18n_helper::do_ucs2_2_qz() {
    if (!m_pUcs2OutTransform)
        m_pUcs2OutTransform = QZFromUnicodeTransform::Create(m_pSource->GetCharset(QZCS_CODEPAGE), 0);
    if (m_pUcs2OutTransform) m_pUcs22Qz = QZFromUnicodePCharTransformer::Create(m_pUcs2OutTransform);
    return m_pUcs22Qz;
}

QZToUnicodePCharTransformer* qz_i18n_helper::do_qz_2_ucs2() {
    if (!m_pUcs2InTransform)
        m_pUcs2InTransform = QZToUnicodeTransform::Create(m_pSource->GetCharset(QZCS_CODEPAGE), 0);
    if (m_pUcs2InTransform) m_pQz2Ucs2 = QZToUnicodePCharTransformer::Create(m_pUcs2InTransform);
    return m_pQz2Ucs2;
}

QZPCharTransformer* qz_i18n_helper::do_utf8_2_utf8html() {
    if (!m_pUtf8HtmlTransform) {
        QZCharset* utf8 = m_pSource->GetCharset(QZCS_UTF8);
        m_pUtf8HtmlTransform = QZTransform::Create(utf8, 0, utf8, QZMODE_OUT_HTML);
    }
    if (m_pUtf8HtmlTransform) m_pUtf82Utf8Html = QZPCharTransformer::Create(m_pUtf8HtmlTransform);
    return m_pUtf82Utf8Html;
}

QZFromUnicodePCharTransformer* qz_i18n_helper::do_ucs2_2_utf8html() {
    if (!m_pUcs2HtmlTransform)
        m_pUcs2HtmlTransform =
            QZFromUnicodeTransform::Create(m_pSource->GetCharset(QZCS_UTF8), QZMODE_OUT_HTML);
    if (m_pUcs2HtmlTransform) m_pUcs22Utf8Html = QZFromUnicodePCharTransformer::Create(m_pUcs2HtmlTransform);
    return m_pUcs22Utf8Html;
}

// Needs nothing from m_pSource, so the URI coders do not depend on the code page.
QZUriEncoder* qz_i18n_helper::do_uri_encode() { return m_pUriEncode = QZUriEncoder::Create(); }
QZUriDecoder* qz_i18n_helper::do_uri_decode() { return m_pUriDecode = QZUriDecoder::Create(); }

// The pattern of every accessor: a filled slot is returned at once, otherwise the matching do_
// function builds and stores the object. The reference stays good until free() runs. After a throw
// the slot is still null, so the next call tries again.
QZPCharTransformer& qz_i18n_helper::qz_2_utf8() {
    return available(m_pQz2Utf8 ? m_pQz2Utf8 : do_qz_2_utf8(), "qz_2_utf8");
}
QZPCharTransformer& qz_i18n_helper::utf8_2_qz() {
    return available(m_pUtf82Qz ? m_pUtf82Qz : do_utf8_2_qz(), "utf8_2_qz");
}
QZPCharTransformer& qz_i18n_helper::qz_2_html() {
    return available(m_pQz2Html ? m_pQz2Html : do_qz_2_html(), "qz_2_html");
}
QZPCharTransformer& qz_i18n_helper::html_2_qz() {
    return available(m_pHtml2Qz ? m_pHtml2Qz : do_html_2_qz(), "html_2_qz");
}
QZPCharTransformer& qz_i18n_helper::qzhtml_2_html() {
    return available(m_pQzHtml2Html ? m_pQzHtml2Html : do_qzhtml_2_html(), "qzhtml_2_html");
}
QZFromUnicodePCharTransformer& qz_i18n_helper::ucs2_2_qz() {
    return available(m_pUcs22Qz ? m_pUcs22Qz : do_ucs2_2_qz(), "ucs2_2_qz");
}
QZToUnicodePCharTransformer& qz_i18n_helper::qz_2_ucs2() {
    return available(m_pQz2Ucs2 ? m_pQz2Ucs2 : do_qz_2_ucs2(), "qz_2_ucs2");
}
QZPCharTransformer& qz_i18n_helper::utf8_2_utf8html() {
    return available(m_pUtf82Utf8Html ? m_pUtf82Utf8Html : do_utf8_2_utf8html(), "utf8_2_utf8html");
}
QZFromUnicodePCharTransformer& qz_i18n_helper::ucs2_2_utf8html() {
    return available(m_pUcs22Utf8Html ? m_pUcs22Utf8Html : do_ucs2_2_utf8html(), "ucs2_2_utf8html");
}
QZUriEncoder& qz_i18n_helper::uri_encode() {
    return available(m_pUriEncode ? m_pUriEncode : do_uri_encode(), "uri_encode");
}
QZUriDecoder& qz_i18n_helper::uri_decode() {
    return available(m_pUriDecode ? m_pUriDecode : do_uri_decode(), "uri_decode");
}
