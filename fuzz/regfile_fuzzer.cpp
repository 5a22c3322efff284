// The .reg parser on any file, and the writer on whatever it accepts.
// Invariants: a refused file yields no changes; an accepted one only
// changes keys of roots 1 and 5 with a non-empty path; the state its
// changes describe, written as a version 5.00 file and read again, is the
// same state (a value's text ends at its first zero character: the
// registry holds C strings), unless the writer refuses it cleanly; so is a
// REGEDIT4 file the writer accepts to write.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "syscore/regfile.h"

namespace {

// Keys by (root, path) in file order of first appearance, values by name.
struct State {
    std::vector<std::pair<enumRegRoot, std::string>> order;
    std::map<std::pair<enumRegRoot, std::string>, bool> seen;
    std::map<std::pair<enumRegRoot, std::string>, std::map<std::string, std::string>> keys;

    void touch(enumRegRoot root, const std::string& path) {
        const auto id = std::make_pair(root, path);
        if (keys.emplace(id, std::map<std::string, std::string>()).second && !seen.count(id)) {
            seen.emplace(id, true);
            order.push_back(id);
        }
    }
    void apply(const qzreg::Change& c) {
        const auto id = std::make_pair(c.root, c.key);
        switch (c.kind) {
            case qzreg::Change::CreateKey:
                touch(c.root, c.key);
                break;
            case qzreg::Change::SetValue:
                touch(c.root, c.key);
                keys[id][c.name] = c.text.substr(0, c.text.find('\0'));
                break;
            case qzreg::Change::DeleteValue:
                if (keys.count(id)) keys[id].erase(c.name);
                break;
            case qzreg::Change::DeleteKey:
                keys.erase(id);
                break;
        }
    }
    std::vector<qzreg::KeyEntry> entries(enumRegRoot root) const {
        std::vector<qzreg::KeyEntry> out;
        for (const auto& id : order) {
            auto it = keys.find(id);
            if (id.first != root || it == keys.end()) continue;
            qzreg::KeyEntry e;
            e.path = id.second;
            for (const auto& v : it->second) e.values.push_back(qzreg::Value{v.first, v.second});
            out.push_back(e);
        }
        return out;
    }
};

State stateOf(const qzreg::RegParseResult& r) {
    State s;
    for (const qzreg::Change& c : r.changes) s.apply(c);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qzreg::RegParseResult parsed =
        qzreg::ParseRegFile(std::string(reinterpret_cast<const char*>(data), size));
    if (!parsed.ok) {
        FUZZ_CHECK(parsed.changes.empty() && !parsed.error.empty());
        return 0;
    }
    for (const qzreg::Change& c : parsed.changes) {
        FUZZ_CHECK(c.root == eRegRootUser || c.root == eRegRootMachine);
        FUZZ_CHECK(!qzreg::ExpandKey(c.key.c_str()).empty());
    }
    const State state = stateOf(parsed);
    for (enumRegRoot root : {eRegRootUser, eRegRootMachine}) {
        const std::vector<qzreg::KeyEntry> keys = state.entries(root);
        // What a file gave may still be refused (a name with a zero
        // character, a path with a placeholder or an empty component):
        // refused cleanly, naming a key.
        const qzreg::RegFormatResult written = qzreg::FormatRegFile(qzreg::RegEdit5, root, keys);
        FUZZ_CHECK(written.ok != written.file.empty() && written.ok == written.error.empty());
        if (!written.ok) continue;
        const qzreg::RegParseResult again = qzreg::ParseRegFile(written.file);
        FUZZ_CHECK(again.ok);
        FUZZ_CHECK(stateOf(again).entries(root).size() == keys.size());
        const std::vector<qzreg::KeyEntry> reread = stateOf(again).entries(root);
        for (size_t i = 0; i < keys.size(); ++i) {
            FUZZ_CHECK(reread[i].path == keys[i].path);
            FUZZ_CHECK(reread[i].values.size() == keys[i].values.size());
            for (size_t v = 0; v < keys[i].values.size(); ++v) {
                FUZZ_CHECK(reread[i].values[v].name == keys[i].values[v].name);
                FUZZ_CHECK(reread[i].values[v].text == keys[i].values[v].text);
            }
        }
        const qzreg::RegFormatResult written4 = qzreg::FormatRegFile(qzreg::RegEdit4, root, keys);
        FUZZ_CHECK(!written4.ok || qzreg::ParseRegFile(written4.file).ok);
    }
    return 0;
}
