#include "os/dynlib.h"

#include <dlfcn.h>

#include <string>

namespace qzos {
namespace {

// The shared object holding this code: libi18n.so, or a program that links
// the library's objects itself.
const char* thisModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info)) return nullptr;
    return info.dli_fname;
}

std::string directoryOfThisModule() {
    const char* module = thisModulePath();
    std::string path = module ? module : "";
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The data libraries are plug-ins: they do not link libi18n.so but take the
// catalogue they register with from the global scope, so that a program
// holding the library's objects itself never gets a second copy. An
// application that loaded us with RTLD_LOCAL keeps us out of that scope;
// promote this module once before the first plug-in loads.
void joinGlobalScope() {
    static const bool joined = [] {
        const char* module = thisModulePath();
        return module && dlopen(module, RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL) != nullptr;
    }();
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
    static const std::string dir = directoryOfThisModule() + "/i18n";
    return dir.c_str();
}

ModuleHandle LoadLibrary(const char* windowsName) {
    if (!windowsName || !*windowsName) return nullptr;
    std::string file = soName(windowsName);
    if (file.find('/') != std::string::npos) return nullptr;  // a bare name, never a path
    joinGlobalScope();
    std::string beside = std::string(LibraryDirectory()) + "/" + file;
    if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeLibrary(ModuleHandle module) {
    if (module) dlclose(module);
}

}  // namespace qzos
