// One connection to a hive database, used by one call on one thread.
#ifndef SYSCORE_HIVE_H
#define SYSCORE_HIVE_H

#include "syscore/registry.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace qzreg_detail {

typedef sqlite3_int64 KeyId;

class Hive {
public:
    enum Mode { ForRead, ForWrite };

    Hive() : m_db(nullptr), m_inTransaction(false), m_mode(ForRead) {}
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    // Opens the root's database and starts a transaction: a snapshot for
    // reading, or a write transaction that holds the write lock and makes
    // the schema (and the file and its directory) when missing. A missing
    // or still empty hive opened for reading gives QZREG_NOT_FOUND.
    long Begin(enumRegRoot root, Mode mode);
    long Commit();

    // The key's id, or QZREG_NOT_FOUND. An empty path is not a key.
    long FindKey(const std::string& expanded, KeyId& id);
    long CreateKeyPath(const std::string& expanded, KeyId& id);
    long DeleteKey(const std::string& expanded);

    long ReadValue(KeyId key, const std::string& name, std::string& text);
    long WriteValue(KeyId key, const std::string& name, const std::string& text);
    long DeleteValue(KeyId key, const std::string& name);

    // Sub-keys in creation order; parent 0 lists the top-level keys.
    long SubKeys(KeyId parent, std::vector<std::string>& paths, std::vector<KeyId>& ids);
    long Values(KeyId key, std::vector<qzreg::Value>& values);
    long KeyPath(KeyId key, std::string& path);

private:
    long attempt(const std::string& file, enumRegRoot root, Mode mode);
    void close();
    long open(const std::string& file, enumRegRoot root, Mode mode);
    long openImmutable(const std::string& file);
    long checkSchema(bool& empty);
    long createSchema();
    long exec(const char* sql);
    long fail(int rc);

    sqlite3* m_db;
    bool m_inTransaction;
    Mode m_mode;
};

void SetBusyTimeoutMs(int milliseconds);

}  // namespace qzreg_detail

#endif
