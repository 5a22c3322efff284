/*
 * Carries out reads and changes of the two registry hives through Hive objects that live for one
 * call. A read passes through guardedRead and openKey, which expands the key path and turns it
 * into a KeyId for the calls that follow. Writes and deletions become Change records and meet in
 * Apply, which checks them all and then runs one transaction per root. Exceptions become result
 * codes, and the first failure of each hive stays in process-wide atomics that ReadFailure
 * reports.
 */
#include "syscore/registry.h"

#include "hive.h"

#include <algorithm>
#include <atomic>

using qzreg_detail::Hive;
using qzreg_detail::KeyId;

namespace {

bool validRoot(enumRegRoot root) { return root == eRegRootUser || root == eRegRootMachine; }

// Turns a full stored path into the bare key name: in "Software\Quazelle" the last separator is at
// 8, so the text from 9 on, "Quazelle", is returned.
std::string lastComponent(const std::string& path) {
    std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// No call lets an exception out: running out of memory is an I/O failure.
template <class F>
long guarded(F work) {
    try {
        return work();
    } catch (...) {
        return QZREG_WRITE_FAULT;
    }
}

// Static storage starts at zero, which is QZREG_OK, so a hive without a failed read reports
// success.
std::atomic<long> gReadFailures[2];  // user's hive, machine hive

std::atomic<long>& readFailureOf(enumRegRoot root) { return gReadFailures[root == eRegRootMachine]; }

// A read that failed for the hive's sake is remembered, so that a caller
// learns of the damage without reading the hive again.
template <class F>
long guardedRead(enumRegRoot root, F work) {
    const long r = guarded(work);
    if (r < 0 && r != QZREG_NOT_FOUND && r != QZREG_INVALID_PARAMETER) {
        // The exchange succeeds only while the slot still holds QZREG_OK, so a later failure, even
        // on another thread, cannot replace the first one.
        long none = QZREG_OK;
        readFailureOf(root).compare_exchange_strong(none, r);
    }
    return r;
}

// Opens a snapshot and finds the key; an empty path is the hive's top.
long openKey(Hive& hive, enumRegRoot root, const char* key, KeyId& id) {
    if (!validRoot(root)) return QZREG_INVALID_PARAMETER;
    long r = hive.Begin(root, Hive::ForRead);
    if (r < 0) return r;
    std::string expanded = qzreg::ExpandKey(key);
    // Id 0 with a successful result stands for the hive's top, which is not a key itself. Callers
    // must test for it before they ask for values.
    id = 0;
    return expanded.empty() ? QZREG_OK : hive.FindKey(expanded, id);
}

// Runs one change inside the transaction its caller has opened. SetValue creates the key path
// first, so a batch needs no separate CreateKey before it.
long applyOne(Hive& hive, const qzreg::Change& change) {
    std::string expanded = qzreg::ExpandKey(change.key.c_str());
    KeyId id = 0;
    long r;
    switch (change.kind) {
        case qzreg::Change::SetValue:
            r = hive.CreateKeyPath(expanded, id);
            return r < 0 ? r : hive.WriteValue(id, change.name, change.text);
        case qzreg::Change::CreateKey:
            return hive.CreateKeyPath(expanded, id);
        case qzreg::Change::DeleteValue:
            r = hive.FindKey(expanded, id);
            // With the key missing, the value is already gone; passing the code on would make
            // applyToRoot abandon the whole batch.
            if (r == QZREG_NOT_FOUND) return QZREG_OK;
            return r < 0 ? r : hive.DeleteValue(id, change.name);
        case qzreg::Change::DeleteKey:
            return hive.DeleteKey(expanded);
    }
    return QZREG_INVALID_PARAMETER;
}

// Applies this root's changes in the order given, so a later change sees the effect of earlier
// ones. Any negative result, from Begin or from a change, returns before Commit, which is what
// makes the batch all or nothing.
long applyToRoot(enumRegRoot root, const std::vector<qzreg::Change>& changes) {
    Hive hive;
    long r = hive.Begin(root, Hive::ForWrite);
    for (const qzreg::Change& change : changes) {
        if (r < 0) return r;
        if (change.root == root) r = applyOne(hive, change);
    }
    return r < 0 ? r : hive.Commit();
}

}  // namespace

namespace qzreg {

long ListValues(enumRegRoot root, const char* key, std::vector<Value>& out) {
    return guardedRead(root, [&]() -> long {
        out.clear();
        Hive hive;
        KeyId id = 0;
        long r = openKey(hive, root, key, id);
        if (r < 0) return r;
        // The hive's top has no values of its own, so an empty path is reported as not found.
        return id ? hive.Values(id, out) : QZREG_NOT_FOUND;
    });
}

long ListSubKeys(enumRegRoot root, const char* key, std::vector<std::string>& out) {
    return guardedRead(root, [&]() -> long {
        out.clear();
        Hive hive;
        KeyId id = 0;
        long r = openKey(hive, root, key, id);
        if (r < 0) return r;
        std::vector<std::string> paths;
        std::vector<KeyId> ids;
        r = hive.SubKeys(id, paths, ids);
        // The hive hands back full paths, while callers of this function expect names relative to
        // the key.
        for (const std::string& path : paths) out.push_back(lastComponent(path));
        return r;
    });
}

// Walks the tree with an explicit stack, so deep nesting uses no call stack. The same Hive serves
// the whole walk, which keeps it within one snapshot. After a negative result, out may hold part
// of the tree, and its last entry may be incomplete.
long ReadTree(enumRegRoot root, const char* key, std::vector<KeyEntry>& out) {
    return guardedRead(root, [&]() -> long {
        out.clear();
        Hive hive;
        KeyId top = 0;
        long r = openKey(hive, root, key, top);
        if (r < 0) return r;
        std::vector<KeyId> stack;  // depth first; children pushed in reverse to pop in order
        if (top) {
            stack.push_back(top);
        } else {
            std::vector<std::string> paths;
            // An empty path starts from all top-level keys. Their ids go straight into the stack
            // and are then reversed, so that the first one created is popped first.
            r = hive.SubKeys(0, paths, stack);
            std::reverse(stack.begin(), stack.end());
        }
        while (r >= 0 && !stack.empty()) {
            KeyId id = stack.back();
            stack.pop_back();
            KeyEntry entry;
            r = hive.KeyPath(id, entry.path);
            if (r >= 0) r = hive.Values(id, entry.values);
            std::vector<std::string> paths;
            std::vector<KeyId> children;
            if (r >= 0) r = hive.SubKeys(id, paths, children);
            // With children A and B the stack receives B, then A; A is popped next and its whole
            // sub-tree is listed before B.
            stack.insert(stack.end(), children.rbegin(), children.rend());
            out.push_back(entry);
        }
        return r < 0 ? r : QZREG_OK;
    });
}

long Apply(const std::vector<Change>& changes) {
    return guarded([&]() -> long {
        // The whole batch is checked before a hive is opened; otherwise a bad machine change could
        // be found after the user hive had been committed.
        for (const Change& change : changes) {
            if (!validRoot(change.root)) return QZREG_INVALID_PARAMETER;
            if (ExpandKey(change.key.c_str()).empty()) return QZREG_INVALID_PARAMETER;
        }
        long r = QZREG_OK;
        const enumRegRoot roots[] = {eRegRootUser, eRegRootMachine};
        // Each root has its own transaction, user first. A failed user batch keeps the machine
        // hive untouched, but a machine failure does not undo user changes already committed.
        for (enumRegRoot root : roots) {
            bool used = false;
            for (const Change& change : changes) used = used || change.root == root;
            if (used && r >= 0) r = applyToRoot(root, changes);
        }
        return r;
    });
}

long DeleteValue(enumRegRoot root, const char* key, const char* name) {
    // A null name means the default value, while a null key becomes an empty path, which Apply
    // refuses.
    Change change{Change::DeleteValue, root, key ? key : "", name ? name : "", ""};
    return Apply(std::vector<Change>(1, change));
}

long DeleteKey(enumRegRoot root, const char* key) {
    Change change{Change::DeleteKey, root, key ? key : "", "", ""};
    return Apply(std::vector<Change>(1, change));
}

void SetBusyTimeout(int milliseconds) { qzreg_detail::SetBusyTimeoutMs(milliseconds); }

long ReadFailure(enumRegRoot root) { return validRoot(root) ? readFailureOf(root).load() : QZREG_OK; }

const char* ResultText(long result) {
    switch (result) {
        case QZREG_NOT_FOUND:
            return "not found";
        case QZREG_ACCESS_DENIED:
            return "the hive cannot be written";
        case QZREG_WRITE_FAULT:
            return "input/output error";
        case QZREG_INVALID_PARAMETER:
            return "invalid root, key or name";
        case QZREG_DISK_FULL:
            return "disk full";
        case QZREG_BUSY:
            return "the hive is locked by another process";
        case QZREG_NO_MORE_ITEMS:
            return "no more items";
        case QZREG_BAD_DB:
            return "the hive is damaged or not a registry database";
        default:
            return result < 0 ? "error" : "success";
    }
}

}  // namespace qzreg

CQZRegValue::CQZRegValue(enumRegRoot root, const char* key, const char* valueName)
    : m_root(root), m_key(key ? key : ""), m_valueName(valueName ? valueName : "") {}

long CQZRegValue::Read(const char* valueName, e_data_struct& data) const {
    return guardedRead(m_root, [&]() -> long {
        data.clear();
        Hive hive;
        KeyId id = 0;
        long r = openKey(hive, m_root, m_key.c_str(), id);
        if (r < 0) return r;
        if (!id) return QZREG_NOT_FOUND;
        std::string text;
        // Only a null valueName falls back to the name given at construction; an empty string
        // selects the default value even when such a name exists.
        r = hive.ReadValue(id, valueName ? valueName : m_valueName, text);
        if (r >= 0) data.assign(text);
        return r;
    });
}

long CQZRegValue::Write(const char* valueName, const char* text) {
    return guarded([&]() -> long {
        // This test must come before the Change is built, because constructing a std::string from
        // a null pointer is undefined.
        if (!text) return QZREG_INVALID_PARAMETER;
        qzreg::Change change{qzreg::Change::SetValue, m_root, m_key, valueName ? valueName : m_valueName,
                             text};
        return qzreg::Apply(std::vector<qzreg::Change>(1, change));
    });
}

struct CQZRegEnumKey::Names {
    std::vector<std::string> list;
};

CQZRegEnumKey::CQZRegEnumKey(enumRegRoot root, const char* key)
    : m_names(nullptr), m_next(0), m_status(QZREG_OK) {
    try {
        m_names = new Names;
        // ListSubKeys turns its own exceptions into a code, so the handler below serves the
        // allocation of Names, after which m_names is still null.
        m_status = qzreg::ListSubKeys(root, key, m_names->list);
    } catch (...) {  // out of memory: enumerate nothing
        m_status = QZREG_WRITE_FAULT;
    }
}

CQZRegEnumKey::~CQZRegEnumKey() { delete m_names; }

// Once the end is reached, further calls keep returning the same code and leave name unchanged.
long CQZRegEnumKey::GetNext(std::string& name) {
    if (!m_names || m_next >= m_names->list.size()) return QZREG_NO_MORE_ITEMS;
    name = m_names->list[m_next++];
    return QZREG_OK;
}
