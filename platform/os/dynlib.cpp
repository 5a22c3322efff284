#include "os/dynlib.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>

#include <string>

namespace qzos {
namespace {

// The absolute path of the object holding this code: libi18n.so, or a
// program that links the library's objects itself; empty when unknown.
// The name the loader recorded may be relative (a relative search path) and
// the main program has none (its argv[0] may be anything), so the path is
// resolved from the link map, or /proc/self/exe for the main program.
std::string resolveThisModule() {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(&LibraryDirectory), &info, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP) ||
        !map || !map->l_name)
        return std::string();
    const char* name = *map->l_name ? map->l_name : "/proc/self/exe";
    char resolved[PATH_MAX];
    return realpath(name, resolved) ? std::string(resolved) : std::string();
}

// Resolved while the library loads, before the program can change its
// working directory under a relative name.
const std::string& thisModule() {
    static const std::string path = resolveThisModule();
    return path;
}
const bool kModuleResolvedAtLoad = !thisModule().empty();

// The data libraries are plug-ins: they do not link libi18n.so but take the
// catalogue they register with from the global scope, so that a program
// holding the library's objects itself never gets a second copy. An
// application that loaded us with RTLD_LOCAL keeps us out of that scope;
// promote this module once before the first plug-in loads.
void joinGlobalScope() {
    static const bool joined = !thisModule().empty() &&
                               dlopen(thisModule().c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL) != nullptr;
    (void)joined;
}

std::string soName(const char* windowsName) {
    std::string name = windowsName;
    const std::string dll = ".dll";
    if (name.size() > dll.size() && name.compare(name.size() - dll.size(), dll.size(), dll) == 0)
        name.replace(name.size() - dll.size(), dll.size(), ".so");
    return name;
}

}  // namespace

const char* LibraryDirectory() {
    static const std::string dir = [] {
        const std::string& module = thisModule();
        return module.empty() ? std::string() : module.substr(0, module.rfind('/')) + "/i18n";
    }();
    return dir.c_str();
}

ModuleHandle LoadLibrary(const char* windowsName) {
    if (!windowsName || !*windowsName) return nullptr;
    std::string file = soName(windowsName);
    if (file.find('/') != std::string::npos) return nullptr;  // a bare name, never a path
    joinGlobalScope();
    if (*LibraryDirectory()) {
        std::string beside = std::string(LibraryDirectory()) + "/" + file;
        if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeLibrary(ModuleHandle module) {
    if (module) dlclose(module);
}

}  // namespace qzos
