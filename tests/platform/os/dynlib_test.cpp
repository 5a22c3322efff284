#include "os/dynlib.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Which of the two probe libraries of the same name was loaded.
std::string whereFrom(qzos::ModuleHandle module) {
    auto where = reinterpret_cast<const char* (*)()>(dlsym(module, "qzos_probe_where"));
    return where ? where() : "no symbol";
}

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? buffer : path;
}

TEST(LoadLibrary, SearchesTheDirectoryBesideTheModuleFirst) {
    EXPECT_EQ(realPath(qzos::LibraryDirectory()), realPath(I18N_BINARY_DIR "/bin/i18n"));
    qzos::ModuleHandle module = qzos::LoadLibrary("qzosprobe.dll");
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_EQ(whereFrom(module), "beside");
    // The normal search alone finds the other library of that name (through
    // the program's run path; sanitizer runtimes hide it, as they call dlopen).
    if (void* searched = dlopen("qzosprobe.so", RTLD_NOW)) {
        EXPECT_EQ(whereFrom(searched), "search");
        dlclose(searched);
    }
    qzos::FreeLibrary(module);
}

// Run by the test below in a child: prints the directory LoadLibrary uses.
TEST(LoadLibrary, ChildPrintsItsDirectory) {
    if (!std::getenv("QZOS_PRINT_DIRECTORY"))
        GTEST_SKIP() << "run by BesideDirectoryNeverDependsOnTheWorkingDirectory";
    std::printf("[%s]\n", qzos::LibraryDirectory());
}

// A program started through PATH has a bare argv[0]; taking that as its
// location would search ./i18n in whatever directory it runs in.
TEST(LoadLibrary, BesideDirectoryNeverDependsOnTheWorkingDirectory) {
    const std::string self = realPath("/proc/self/exe");
    const std::string dir = self.substr(0, self.rfind('/'));
    const std::string name = self.substr(self.rfind('/') + 1);
    std::string out = "/tmp/qzos_dynlib_child_XXXXXX";
    int fd = mkstemp(&out[0]);
    ASSERT_GE(fd, 0);
    std::string command = "cd / && PATH='" + dir + "' QZOS_PRINT_DIRECTORY=1 " + name +
                          " --gtest_filter=LoadLibrary.ChildPrintsItsDirectory > " + out;
    int status = std::system(command.c_str());
    close(fd);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::FILE* f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    std::fclose(f);
    std::remove(out.c_str());
    EXPECT_NE(text.find("[" + dir + "/i18n]"), std::string::npos) << text;
}

TEST(LoadLibrary, FallsBackToTheNormalSearch) {
    qzos::ModuleHandle module = qzos::LoadLibrary("libm.so.6");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(dlsym(module, "cos"), nullptr);
    qzos::FreeLibrary(module);
}

TEST(LoadLibrary, TakesANameWithoutDllAsItIs) {
    qzos::ModuleHandle module = qzos::LoadLibrary("qzosprobe.so");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(whereFrom(module), "beside");
    qzos::FreeLibrary(module);
    EXPECT_EQ(qzos::LoadLibrary("qzosprobe"), nullptr);
}

TEST(LoadLibrary, RefusesMissingNamesAndPaths) {
    const char* refused[] = {
        "qzos_no_such_library.dll",
        "",
        "i18n/qzosprobe.dll",
        "../bin/i18n/qzosprobe.dll",
        "./qzosprobe.dll",
        I18N_BINARY_DIR "/bin/i18n/qzosprobe.dll",
        I18N_BINARY_DIR "/bin/i18n/qzosprobe.so",
    };
    for (const char* name : refused) EXPECT_EQ(qzos::LoadLibrary(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(qzos::LoadLibrary(nullptr), nullptr);
    qzos::FreeLibrary(nullptr);  // harmless
}

}  // namespace
