// One call's use of a hive database, on one thread. The connection comes
// from the process's idle ones when it has one for the file, and goes back
// to them afterwards: each transaction still sees every commit made before
// it, by any process.
#ifndef SYSCORE_HIVE_H
#define SYSCORE_HIVE_H

#include "syscore/syscore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qzreg_detail {

typedef sqlite3_int64 KeyId;

class Hive {
  public:
    enum Mode { ForRead, ForWrite };

    // An open database and what it was opened for.
    struct Connection {
        sqlite3* db = nullptr;
        std::string file;
        Mode mode = ForRead;
        struct stat opened = {};                                        // the file when it was opened
        pid_t pid = 0;                                                  // the process that opened it
        std::vector<std::pair<const char*, sqlite3_stmt*>> statements;  // prepared once, by SQL text
    };

    Hive() : m_inTransaction(false), m_reusable(false) {}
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
    bool resume(const std::string& file, Mode mode, const struct stat& now);
    void close();
    long open(const std::string& file, enumRegRoot root, Mode mode);
    long openImmutable(const std::string& file);
    long checkSchema(bool& empty);
    long createSchema();
    long exec(const char* sql);
    long run(const char* sql);
    long begin(Mode mode);
    long fail(int rc);

    Connection m_conn;
    bool m_inTransaction;
    bool m_reusable;  // Begin succeeded: the connection may serve another call
};

void SetBusyTimeoutMs(int milliseconds);

}  // namespace qzreg_detail

#endif
