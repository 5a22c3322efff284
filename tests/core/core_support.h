// Shared pieces of the conversion core tests.
#ifndef I18N_TESTS_CORE_SUPPORT_H
#define I18N_TESTS_CORE_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "i18n/charset.h"
#include "i18n/transform.h"
#include "i18n/transformer.h"
#include "os/acp.h"
#include "support/codepages.h"

namespace coretest {

// The dynamic type of an object held by a smart pointer: typeid(*ptr)
// would evaluate the pointer's operator*.
template <class T>
const std::type_info& TypeOf(const T& object) {
    return typeid(object);
}

// Converts `in` with a fresh transformer over `transform`.
inline std::string Convert(const QZTransform* transform, const std::string& in) {
    std::unique_ptr<QZSTLStringTransformer> t(QZSTLStringTransformer::Create(transform));
    if (!t) ADD_FAILURE() << "no transformer";
    std::string s = in;
    return t ? (*t)(s) : s;
}

// A transform over two charsets made by name, owning them.
struct Recipe {
    Recipe(const char* source, int sourceMode, const char* target, int targetMode)
        : from(QZCharset::Create(source)),
          to(QZCharset::Create(target)),
          transform(QZTransform::Create(from.get(), sourceMode, to.get(), targetMode)) {}
    std::string operator()(const std::string& in) const { return Convert(transform.get(), in); }

    std::unique_ptr<QZCharset> from, to;
    std::unique_ptr<QZTransform> transform;
};

// Each test starts and ends with empty registries and a known ANSI code page.
class RegistryFixture : public ::testing::Test {
  protected:
    void SetUp() override { Empty(1252); }
    void TearDown() override { Empty(0); }

    static void Empty(unsigned acp) {
        QZTransformImpl::ReleaseAllTransforms();
        QZCharsetImpl::ReleaseAllCharsets();
        qzos::SetACPForTesting(acp);
    }
};

}  // namespace coretest

#endif
