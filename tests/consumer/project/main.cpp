// Converts text through an installed libi18n: Shift-JIS needs the code page
// 932 data library, so success shows that the installed tree finds it.
// Built as C++11, the oldest standard the public headers promise.
#include <cstdio>
#include <cstring>

#include "i18n/i18n.h"

static bool expect(const char* what, const char* got, const char* want) {
    if (std::strcmp(got, want) == 0) return true;
    std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what, got, want);
    return false;
}

int main() {
    QZCharsetGroup* group = QZCharsetGroup::Create(932);
    if (!group) {
        std::fprintf(stderr, "no charset group for code page 932: data library not found\n");
        return 1;
    }
    bool ok = expect("charset", group->GetCharset(QZCS_CODEPAGE)->GetName(), "windows-932");
    QZPCharTransformer* toUtf8 = QZPCharTransformer::Create(group->GetTransform(QZTR_CP_TO_UTF8));
    ok = expect("932 to UTF-8", (*toUtf8)("\x93\xfa\x96\x7b"), "\xe6\x97\xa5\xe6\x9c\xac") && ok;
    delete toUtf8;
    delete group;

    qz_i18n_helper helper(1252);
    ok = expect("1252 to HTML", helper.qz_2_html()("caf\xe9 <b>"), "caf\xe9 &lt;b&gt;") && ok;
    ok = expect("URI", helper.uri_encode()("a b&c"), "a+b%26c") && ok;
    if (ok) std::printf("i18n consumer: ok\n");
    return ok ? 0 : 1;
}
