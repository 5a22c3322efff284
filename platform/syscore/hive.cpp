#include "hive.h"

#include "keypath.h"

#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace qzreg_detail {
namespace {

const long kApplicationId = 0x515A5247;  // "QZRG": marks a file as a registry hive
std::atomic<int> gBusyTimeoutMs(5000);

long resultOf(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return QZREG_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QZREG_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return QZREG_ACCESS_DENIED;
    case SQLITE_FULL: return QZREG_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH: return QZREG_BAD_DB;
    case SQLITE_TOOBIG: return QZREG_INVALID_PARAMETER;
    default: return QZREG_WRITE_FAULT;
    }
}

long resultOfErrno(int err) {
    switch (err) {
    case ENOENT: return QZREG_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return QZREG_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return QZREG_DISK_FULL;
    case ENOTDIR: return QZREG_BAD_DB;
    default: return QZREG_WRITE_FAULT;
    }
}

// Creates the directories of a file's path; mode for those it makes.
long makeParentDirectories(const std::string& file, mode_t mode) {
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        std::string dir = file.substr(0, slash);
        if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return resultOfErrno(errno);
    }
    return QZREG_OK;
}

std::string uriOf(const std::string& file) {
    std::string uri = "file:";
    for (unsigned char c : file) {
        if (c == '?' || c == '#' || c == '%' || c < 0x20 || c >= 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?immutable=1";
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_stmt(nullptr) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& bytes) {
        if (m_rc == SQLITE_OK)
            m_rc = sqlite3_bind_blob64(m_stmt, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, KeyId id) {
        if (m_rc == SQLITE_OK)
            m_rc = id ? sqlite3_bind_int64(m_stmt, index, id) : sqlite3_bind_null(m_stmt, index);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error (also one from prepare or bind).
    int step() {
        if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW) return m_rc;
        m_rc = sqlite3_step(m_stmt);
        return m_rc;
    }
    std::string blob(int column) const {
        const char* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    KeyId id(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt;
    int m_rc;
};

// The folded form of each prefix of a path, component by component.
std::vector<std::string> foldedPrefixes(const std::vector<std::string>& parts) {
    std::vector<std::string> prefixes;
    std::string folded;
    for (const std::string& part : parts) {
        if (!folded.empty()) folded += '\\';
        folded += Fold(part);
        prefixes.push_back(folded);
    }
    return prefixes;
}

}  // namespace

Hive::~Hive() { close(); }

long Hive::fail(int rc) {
    long result = resultOf(rc);
    return result < 0 ? result : QZREG_WRITE_FAULT;
}

long Hive::exec(const char* sql) {
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? QZREG_OK : fail(rc);
}

long Hive::open(const std::string& file, enumRegRoot root, Mode mode) {
    m_mode = mode;
    int flags = SQLITE_OPEN_NOMUTEX | (mode == ForWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
    if (mode == ForWrite) {
        long made = makeParentDirectories(file, root == eRegRootUser ? 0700 : 0755);
        if (made < 0) return made;
    }
    int rc = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, gBusyTimeoutMs.load());
    if (mode == ForRead) return QZREG_OK;
    if (sqlite3_db_readonly(m_db, "main") == 1) return QZREG_ACCESS_DENIED;
    // Another application's database is left exactly as it is, not even
    // switched to WAL.
    bool empty = false;
    long r = checkSchema(empty);
    if (r < 0) return r;
    // WAL lets readers go on while one process writes; FULL makes each
    // acknowledged write durable. The mode is kept in the file, so it is
    // switched once, not on every write.
    std::string journal;
    {
        Statement query(m_db, "PRAGMA journal_mode");
        rc = query.step();
        if (rc != SQLITE_ROW) return fail(rc);
        journal = query.blob(0);
    }
    if (journal != "wal") r = exec("PRAGMA journal_mode=WAL");
    if (r == QZREG_OK) r = exec("PRAGMA synchronous=FULL");
    if (r == QZREG_OK) r = exec("PRAGMA foreign_keys=ON");
    return r;
}

// A hive in a directory we cannot write (a machine hive read by a user) has
// no WAL index to share; it is read as it stands on disk.
long Hive::openImmutable(const std::string& file) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    int rc = sqlite3_open_v2(uriOf(file).c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(m_db, 1);
    return QZREG_OK;
}

long Hive::checkSchema(bool& empty) {
    empty = false;
    Statement app(m_db, "PRAGMA application_id");
    int rc = app.step();
    if (rc != SQLITE_ROW) return fail(rc);
    if (app.id(0) == kApplicationId) return QZREG_OK;
    Statement tables(m_db, "SELECT count(*) FROM sqlite_master");
    rc = tables.step();
    if (rc != SQLITE_ROW) return fail(rc);
    if (app.id(0) == 0 && tables.id(0) == 0) {
        empty = true;
        return QZREG_OK;
    }
    return QZREG_BAD_DB;  // another application's database
}

long Hive::createSchema() {
    return exec(
        "CREATE TABLE keys(id INTEGER PRIMARY KEY,"
        " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
        " path BLOB NOT NULL, fold BLOB NOT NULL UNIQUE);"
        "CREATE INDEX keys_by_parent ON keys(parent, id);"
        "CREATE TABLE vals(seq INTEGER PRIMARY KEY,"
        " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
        " name BLOB NOT NULL, fold BLOB NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
        "PRAGMA application_id=0x515A5247;"
        "PRAGMA user_version=1;");
}

long Hive::attempt(const std::string& file, enumRegRoot root, Mode mode) {
    long r = open(file, root, mode);
    if (r < 0) return r;
    r = exec(mode == ForWrite ? "BEGIN IMMEDIATE" : "BEGIN");
    if (r < 0) return r;
    m_inTransaction = true;
    bool empty = false;
    r = checkSchema(empty);
    if (r == QZREG_ACCESS_DENIED && mode == ForRead) {
        m_inTransaction = false;
        r = openImmutable(file);
        if (r == QZREG_OK) r = exec("BEGIN");
        if (r < 0) return r;
        m_inTransaction = true;
        r = checkSchema(empty);
    }
    if (r < 0) return r;
    if (empty) return mode == ForWrite ? createSchema() : QZREG_NOT_FOUND;
    return QZREG_OK;
}

void Hive::close() {
    if (m_inTransaction) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_inTransaction = false;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// SQLite answers "busy" without waiting where waiting could deadlock (a
// journal-mode change, a lock upgrade); such attempts are made again until
// the busy timeout is spent.
long Hive::Begin(enumRegRoot root, Mode mode) {
    std::string file = qzreg::HivePath(root, mode == ForWrite);
    if (file.empty()) return QZREG_INVALID_PARAMETER;
    struct stat st;
    if (mode == ForRead && stat(file.c_str(), &st) != 0) return resultOfErrno(errno);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gBusyTimeoutMs.load());
    for (int round = 0;; ++round) {
        long r = attempt(file, root, mode);
        if (r != QZREG_BUSY || std::chrono::steady_clock::now() >= deadline) return r;
        close();
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + (round * 7 + getpid()) % 20));
    }
}

long Hive::Commit() {
    long r = exec("COMMIT");
    if (r == QZREG_OK) m_inTransaction = false;  // on failure the destructor rolls back
    return r;
}

long Hive::FindKey(const std::string& expanded, KeyId& id) {
    std::vector<std::string> prefixes = foldedPrefixes(SplitKey(expanded));
    if (prefixes.empty()) return QZREG_NOT_FOUND;
    Statement find(m_db, "SELECT id FROM keys WHERE fold=?1");
    int rc = find.bind(1, prefixes.back()).step();
    if (rc == SQLITE_DONE) return QZREG_NOT_FOUND;
    if (rc != SQLITE_ROW) return fail(rc);
    id = find.id(0);
    return QZREG_OK;
}

long Hive::CreateKeyPath(const std::string& expanded, KeyId& id) {
    std::vector<std::string> parts = SplitKey(expanded);
    std::vector<std::string> prefixes = foldedPrefixes(parts);
    if (parts.empty()) return QZREG_INVALID_PARAMETER;
    KeyId parent = 0;
    std::string parentPath;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Statement find(m_db, "SELECT id, path FROM keys WHERE fold=?1");
        int rc = find.bind(1, prefixes[i]).step();
        if (rc == SQLITE_ROW) {
            parent = find.id(0);
            parentPath = find.blob(1);
            continue;
        }
        if (rc != SQLITE_DONE) return fail(rc);
        // A new key keeps the letter case of its existing parents.
        std::string path = parentPath.empty() ? parts[i] : parentPath + '\\' + parts[i];
        Statement insert(m_db, "INSERT INTO keys(parent, path, fold) VALUES(?1, ?2, ?3)");
        rc = insert.bind(1, parent).bind(2, path).bind(3, prefixes[i]).step();
        if (rc != SQLITE_DONE) return fail(rc);
        parent = sqlite3_last_insert_rowid(m_db);
        parentPath = path;
    }
    id = parent;
    return QZREG_OK;
}

long Hive::DeleteKey(const std::string& expanded) {
    std::vector<std::string> prefixes = foldedPrefixes(SplitKey(expanded));
    if (prefixes.empty()) return QZREG_INVALID_PARAMETER;
    // The key and its descendants: every folded path from "key\" up to,
    // excluding, "key]" (']' follows '\').
    const std::string& key = prefixes.back();
    Statement del(m_db, "DELETE FROM keys WHERE fold=?1 OR (fold>=?2 AND fold<?3)");
    int rc = del.bind(1, key).bind(2, key + '\\').bind(3, key + ']').step();
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::ReadValue(KeyId key, const std::string& name, std::string& text) {
    Statement read(m_db, "SELECT data FROM vals WHERE key=?1 AND fold=?2");
    int rc = read.bind(1, key).bind(2, Fold(name)).step();
    if (rc == SQLITE_DONE) return QZREG_NOT_FOUND;
    if (rc != SQLITE_ROW) return fail(rc);
    text = read.blob(0);
    return QZREG_OK;
}

long Hive::WriteValue(KeyId key, const std::string& name, const std::string& text) {
    Statement write(m_db,
                    "INSERT INTO vals(key, name, fold, data) VALUES(?1, ?2, ?3, ?4)"
                    " ON CONFLICT(key, fold) DO UPDATE SET data=excluded.data");
    int rc = write.bind(1, key).bind(2, name).bind(3, Fold(name)).bind(4, text).step();
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::DeleteValue(KeyId key, const std::string& name) {
    Statement del(m_db, "DELETE FROM vals WHERE key=?1 AND fold=?2");
    int rc = del.bind(1, key).bind(2, Fold(name)).step();
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::SubKeys(KeyId parent, std::vector<std::string>& paths, std::vector<KeyId>& ids) {
    Statement list(m_db, "SELECT id, path FROM keys WHERE parent IS ?1 ORDER BY id");
    list.bind(1, parent);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW) {
        ids.push_back(list.id(0));
        paths.push_back(list.blob(1));
    }
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::Values(KeyId key, std::vector<qzreg::Value>& values) {
    Statement list(m_db, "SELECT name, data FROM vals WHERE key=?1 ORDER BY seq");
    list.bind(1, key);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW) values.push_back(qzreg::Value{list.blob(0), list.blob(1)});
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::KeyPath(KeyId key, std::string& path) {
    Statement read(m_db, "SELECT path FROM keys WHERE id=?1");
    int rc = read.bind(1, key).step();
    if (rc == SQLITE_DONE) return QZREG_NOT_FOUND;
    if (rc != SQLITE_ROW) return fail(rc);
    path = read.blob(0);
    return QZREG_OK;
}

void SetBusyTimeoutMs(int milliseconds) { gBusyTimeoutMs.store(milliseconds < 0 ? 0 : milliseconds); }

}  // namespace qzreg_detail
