// The i18n.xml loader on any file.
// Invariants: no crash, no leak, no read outside the file (the parser
// resolves external entities and DTDs to nothing: seeds refer to a file
// whose text would turn up in the results otherwise), bounded entity
// expansion.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>

#include "fuzz_support.h"
#include "settings/i18nxmlconfigloader.h"

namespace {

std::string& root() {
    static std::string dir;
    return dir;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Held for the whole run, so each loader's own initialisation is only
    // counted instead of starting the XML library afresh every time.
    xercesc::XMLPlatformUtils::Initialize();
    char dir[] = "/tmp/i18n-xmlfuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(dir));
    root() = dir;
    FUZZ_CHECK(mkdir((root() + "/scripts").c_str(), 0700) == 0);
    // The file an external entity of the seeds names: were it read, its
    // text would turn up in the results.
    static const char secret[] = "LEAKED";
    writeFile(root() + "/secret.txt", reinterpret_cast<const uint8_t*>(secret), sizeof secret - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeFile(root() + "/scripts/i18n.xml", data, size);
    I18NXMLConfigLoader loader{qz_utf8string(root().c_str())};
    loader.loadConfig();
    for (const _Long_Short_Name& rec : loader.getLanguages()) {
        FUZZ_CHECK(rec.longName.str().find("LEAKED") == std::string::npos);
        FUZZ_CHECK(rec.shortName.str().find("LEAKED") == std::string::npos);
    }
    for (const auto& entry : loader.getLocales())
        FUZZ_CHECK(entry.second.str().find("LEAKED") == std::string::npos);
    FUZZ_CHECK(loader.getCsLang().str().find("LEAKED") == std::string::npos);
    loader.getFontFinder();
    loader.getFontFinder2();
    loader.getT1();
    loader.getTTF();
    return 0;
}
