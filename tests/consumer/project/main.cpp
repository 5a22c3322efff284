// Converts text through an installed libi18n: Shift-JIS needs the code page
// 932 data library, so success shows that the installed tree finds it.
// Built with CONSUMER_SETTINGS it also reads the language settings from the
// registry hives the test filled from examples/setup.reg, and compares
// strings by the document language's collation.
// Built as C++11, the oldest standard the public headers promise.
#include <cstdio>
#include <cstring>

#include "i18n/i18n.h"
#ifdef CONSUMER_SETTINGS
#include "i18n/origininfo.h"
#include "i18n/sort.h"
#endif

static bool expect(const char* what, const char* got, const char* want) {
    if (std::strcmp(got, want) == 0) return true;
    std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what, got, want);
    return false;
}

static bool convert() {
    QZCharsetGroup* group = QZCharsetGroup::Create(932);
    if (!group) {
        std::fprintf(stderr, "no charset group for code page 932: data library not found\n");
        return false;
    }
    bool ok = expect("charset", group->GetCharset(QZCS_CODEPAGE)->GetName(), "windows-932");
    QZPCharTransformer* toUtf8 = QZPCharTransformer::Create(group->GetTransform(QZTR_CP_TO_UTF8));
    ok = expect("932 to UTF-8", (*toUtf8)("\x93\xfa\x96\x7b"), "\xe6\x97\xa5\xe6\x9c\xac") && ok;
    delete toUtf8;
    delete group;

    qz_i18n_helper helper(1252);
    ok = expect("1252 to HTML", helper.qz_2_html()("caf\xe9 <b>"), "caf\xe9 &lt;b&gt;") && ok;
    return expect("URI", helper.uri_encode()("a b&c"), "a+b%26c") && ok;
}

#ifdef CONSUMER_SETTINGS
static int compare(const char* a, const char* b) {
    return i18nSort::CompareStrings(a, a + std::strlen(a), b, b + std::strlen(b));
}

static bool settings() {
    gOrgInfo.QZReadCurrLangUI(NULL);
    bool ok = expect("document language", gOrgInfo.QZGetLongName(), "English");
    ok = expect("document locale", gOrgInfo.GetLocale(), "en_US") && ok;
    // Collation, not bytes: "a" before "B", and accents only after letters.
    try {
        if (!(compare("a", "B") < 0 && compare("cot\xc3\xa9", "c\xc3\xb4te") < 0 && compare("x", "x") == 0)) {
            std::fprintf(stderr, "comparison does not follow the English collation\n");
            ok = false;
        }
    } catch (const QZException&) {
        std::fprintf(stderr, "the document language has no collation\n");
        ok = false;
    }
    return ok;
}
#endif

int main() {
    bool ok = convert();
#ifdef CONSUMER_SETTINGS
    ok = settings() && ok;
#endif
    if (ok) std::printf("i18n consumer: ok\n");
    return ok ? 0 : 1;
}
