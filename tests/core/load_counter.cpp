#include "load_counter.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {

std::mutex& counterLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, int>& counts() {
    static std::map<std::string, int> calls;
    return calls;
}

void note(const char* file) {
    std::string name = file ? file : "";
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::lock_guard<std::mutex> hold(counterLock());
    ++counts()[name];
    ++counts()[""];
}

}  // namespace

// Defined in the program, so it takes the place of the C library's dlopen for
// every caller in the process (the program's symbols come first).
extern "C" void* dlopen(const char* file, int mode) {
    using Dlopen = void* (*)(const char*, int);
    static const Dlopen real = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
    if (file) note(file);
    return real(file, mode);
}

namespace loadcount {

int callsFor(const std::string& fileName) {
    std::lock_guard<std::mutex> hold(counterLock());
    auto found = counts().find(fileName);
    return found == counts().end() ? 0 : found->second;
}

int total() { return callsFor(""); }

}  // namespace loadcount
