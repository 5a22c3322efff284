#include "os/dynlib.h"

#include <dlfcn.h>

#include <string>

namespace qzos {
namespace {

std::string directoryOfThisModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) || !info.dli_fname) return ".";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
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
    std::string beside = std::string(LibraryDirectory()) + "/" + file;
    if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeLibrary(ModuleHandle module) {
    if (module) dlclose(module);
}

}  // namespace qzos
