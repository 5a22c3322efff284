// Administration of the registry hives beyond the value and enumeration
// classes: listing, deleting, batches of changes and whole sub-trees, for
// the registry tool and for .reg import and export. Key paths take the same
// form as in syscore.h (placeholders included); results are the QZREG_*
// codes.
#ifndef SYSCORE_REGISTRY_H
#define SYSCORE_REGISTRY_H

#include "syscore/syscore.h"

#include <string>
#include <vector>

namespace qzreg {

// One key of a sub-tree: its path as stored (original letter case) and its
// values, both in creation order.
struct KeyEntry {
    std::string path;
    std::vector<Value> values;
};

SYSCORE_API long ListValues(enumRegRoot root, const char* key, std::vector<Value>& out);
SYSCORE_API long ListSubKeys(enumRegRoot root, const char* key, std::vector<std::string>& out);

// The key and every key below it, parents before children, siblings in
// creation order, read in one consistent snapshot.
SYSCORE_API long ReadTree(enumRegRoot root, const char* key, std::vector<KeyEntry>& out);

struct Change {
    enum Kind { SetValue, DeleteValue, CreateKey, DeleteKey };
    Kind kind;
    enumRegRoot root;
    std::string key;
    std::string name;  // SetValue, DeleteValue
    std::string text;  // SetValue
};

// Applies the changes of each root in one transaction: either all of a
// root's changes are stored or none. Deleting what does not exist succeeds.
SYSCORE_API long Apply(const std::vector<Change>& changes);

SYSCORE_API long DeleteValue(enumRegRoot root, const char* key, const char* name);
SYSCORE_API long DeleteKey(enumRegRoot root, const char* key);  // with its sub-tree

// How long a call waits for another process's lock (default 5000 ms).
SYSCORE_API void SetBusyTimeout(int milliseconds);

// The first failure of a read from the root's hive in this process (a hive
// damaged, locked or not readable), or QZREG_OK. Missing keys and values and
// bad arguments are not failures of the hive.
SYSCORE_API long ReadFailure(enumRegRoot root);

// A short English description of a QZREG_* result.
SYSCORE_API const char* ResultText(long result);

}  // namespace qzreg

#endif
