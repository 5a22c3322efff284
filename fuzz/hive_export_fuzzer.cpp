// A hive of any keys and values, exported in both .reg formats and imported
// into the other (empty) hive, must come back as it was, or the export must
// be refused cleanly.
//
// Input: writes, each a key path (components from a table of troublemakers
// -- line breaks, zero characters, placeholders, quotes, brackets, bytes
// that are not UTF-8, text code page 1252 lacks -- or raw input bytes), a
// value name and a text, stored through the registry.
// Invariants: a refused export gives an error and no file; an accepted one
// parses without a warning, imports, and the imported hive holds the same
// keys in the same order with the same values (byte for byte where the
// stored text is UTF-8: other bytes are code page 1252 text and come back
// as its UTF-8), so exporting it gives the same file again.
#include <stdlib.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "syscore/regfile.h"
#include "syscore/registry.h"

namespace {

const char* const kPieces[] = {
    "Software",
    "a",
    "A",
    "two\nlines",
    "%QZRoot%",
    "%qzgeneralcfg%",
    "\xC3\xA9",
    "\xE9",
    "\x81\x8D",
    "\xE6\x97\xA5",
    "\xF0\x9F\x98\x80",
    "q\"uote",
    "back\\slash",
    "]",
    "[x]",
    "=hex(1):00",
    " padded ",
    "tab\there",
    "cr\rin",
    "@",
    "-",
    ";comment",
    "",
    "\xE2\x82\xAC",
};
constexpr unsigned kPieceCount = sizeof kPieces / sizeof kPieces[0];

std::string piece(fuzz::Input& in) {
    const uint8_t b = in.byte();
    if (b % 32 < kPieceCount) return kPieces[b % 32];
    return b & 0x20 ? std::string(1, '\0') + in.take(b % 4) : in.take(b % 8);
}

std::string keyPath(fuzz::Input& in) {
    std::string path;
    for (unsigned n = in.byte() % 3 + 1; n; --n) path += (path.empty() ? "" : "\\") + piece(in);
    return path;
}

std::vector<std::string> hiveFiles(const std::string& hive) { return {hive, hive + "-wal", hive + "-shm"}; }

void removeHive(enumRegRoot root) {
    for (const std::string& f : hiveFiles(qzreg::HivePath(root))) unlink(f.c_str());
}

// UTF-8 by ICU's verdict.
bool isUtf8(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, s.data(), int32_t(s.size()), &status);
    return status != U_INVALID_CHAR_FOUND;
}

bool sameStored(const std::string& original, const std::string& imported) {
    return !isUtf8(original) || original == imported;
}

// Key names compare one by one: each is read as UTF-8 or code page 1252 on
// its own.
bool samePath(const std::string& original, const std::string& imported) {
    size_t a = 0, b = 0;
    for (;;) {
        const size_t endA = original.find('\\', a), endB = imported.find('\\', b);
        if ((endA == std::string::npos) != (endB == std::string::npos)) return false;
        if (!sameStored(original.substr(a, endA - a), imported.substr(b, endB - b))) return false;
        if (endA == std::string::npos) return true;
        a = endA + 1;
        b = endB + 1;
    }
}

void checkSameTree(const std::vector<qzreg::KeyEntry>& original,
                   const std::vector<qzreg::KeyEntry>& imported) {
    FUZZ_CHECK(imported.size() == original.size());
    for (size_t k = 0; k < original.size(); ++k) {
        FUZZ_CHECK(samePath(original[k].path, imported[k].path));
        FUZZ_CHECK(imported[k].values.size() == original[k].values.size());
        for (size_t v = 0; v < original[k].values.size(); ++v) {
            FUZZ_CHECK(sameStored(original[k].values[v].name, imported[k].values[v].name));
            FUZZ_CHECK(sameStored(original[k].values[v].text, imported[k].values[v].text));
        }
    }
}

void roundTrip(qzreg::RegFormat format, const std::vector<qzreg::KeyEntry>& tree) {
    const qzreg::RegFormatResult written = qzreg::FormatRegFile(format, eRegRootUser, tree);
    if (!written.ok) {
        FUZZ_CHECK(!written.error.empty() && written.file.empty());
        FUZZ_CHECK(written.error.find('\n') == std::string::npos);
        return;
    }
    qzreg::RegParseResult parsed = qzreg::ParseRegFile(written.file);
    FUZZ_CHECK(parsed.ok);
    FUZZ_CHECK(parsed.warnings.empty());
    for (qzreg::Change& c : parsed.changes) {
        FUZZ_CHECK(c.root == eRegRootUser);
        c.root = eRegRootMachine;
    }
    removeHive(eRegRootMachine);
    FUZZ_CHECK(qzreg::Apply(parsed.changes) == QZREG_OK);
    std::vector<qzreg::KeyEntry> imported;
    FUZZ_CHECK(qzreg::ReadTree(eRegRootMachine, "", imported) == QZREG_OK);
    checkSameTree(tree, imported);
    const qzreg::RegFormatResult again = qzreg::FormatRegFile(format, eRegRootUser, imported);
    FUZZ_CHECK(again.ok && again.file == written.file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where there is a tmpfs: every write commits.
    char dir[] = "/dev/shm/i18n-exportfuzz-XXXXXX";
    if (!mkdtemp(dir)) {
        std::strcpy(dir, "/tmp/i18n-exportfuzz-XXXXXX");
        FUZZ_CHECK(mkdtemp(dir));
    }
    setenv("XDG_CONFIG_HOME", (std::string(dir) + "/user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (std::string(dir) + "/machine").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    removeHive(eRegRootUser);
    fuzz::Input in(data, size);
    for (int writes = 0; !in.empty() && writes < 12; ++writes) {
        const std::string key = keyPath(in);
        const bool keyOnly = in.byte() % 4 == 0;
        const std::string name = piece(in);
        const std::string text = in.byte() % 2 ? piece(in) : in.take(in.byte() % 24);
        qzreg::Change change{keyOnly ? qzreg::Change::CreateKey : qzreg::Change::SetValue, eRegRootUser, key,
                             name, text};
        const long r = qzreg::Apply(std::vector<qzreg::Change>(1, change));
        FUZZ_CHECK((r == QZREG_OK) == !qzreg::ExpandKey(key.c_str()).empty());
    }
    std::vector<qzreg::KeyEntry> tree;
    const long r = qzreg::ReadTree(eRegRootUser, "", tree);
    if (r == QZREG_NOT_FOUND) return 0;
    FUZZ_CHECK(r == QZREG_OK);
    roundTrip(qzreg::RegEdit5, tree);
    roundTrip(qzreg::RegEdit4, tree);
    return 0;
}
