// An application that loads libi18n with dlopen(RTLD_LOCAL), as a plug-in
// host would, and converts Shift-JIS through it: the data library for 932
// must still find the catalogue it registers with (the conversion library
// joins the global scope before the first data library loads).
//   local_load_probe PATH_OF_LIBI18N
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "i18n/group.h"
#include "i18n/transformer.h"

template <class F>
F symbol(void* library, const char* name) {
    F f = reinterpret_cast<F>(dlsym(library, name));
    if (!f) std::fprintf(stderr, "no %s: %s\n", name, dlerror());
    return f;
}

int main(int argc, char** argv) {
    void* library = argc == 2 ? dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argc == 2 ? argv[1] : "(none)", dlerror());
        return 2;
    }
    // The static members by their mangled names: nothing of the library is
    // linked into this program.
    auto createGroup = symbol<QZCharsetGroup* (*)(unsigned)>(library, "_ZN14QZCharsetGroup6CreateEj");
    auto createTransformer = symbol<QZPCharTransformer* (*)(const QZTransform*)>(
        library, "_ZN18QZPCharTransformer6CreateEPK11QZTransform");
    if (!createGroup || !createTransformer) return 2;
    QZCharsetGroup* group = createGroup(932);
    if (!group) {
        std::fprintf(stderr, "no charset group for 932: the data library did not register\n");
        return 1;
    }
    QZPCharTransformer* toUtf8 = createTransformer(group->GetTransform(QZTR_CP_TO_UTF8));
    const bool ok = toUtf8 && std::strcmp((*toUtf8)("\x93\xfa\x96\x7b"), "\xe6\x97\xa5\xe6\x9c\xac") == 0;
    if (!ok) std::fprintf(stderr, "932 to UTF-8 gave the wrong text\n");
    delete toUtf8;
    delete group;
    return ok ? 0 : 1;
}
