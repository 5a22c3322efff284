#include "hive.h"

#include "keypath.h"

#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace qzreg_detail {
namespace {

const long kApplicationId = 0x515A5247;  // "QZRG": marks a file as a registry hive
std::atomic<int> gBusyTimeoutMs(5000);

long resultOf(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return QZREG_OK;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return QZREG_BUSY;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CANTOPEN:
            return QZREG_ACCESS_DENIED;
        case SQLITE_FULL:
            return QZREG_DISK_FULL;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
            return QZREG_BAD_DB;
        case SQLITE_TOOBIG:
            return QZREG_INVALID_PARAMETER;
        default:
            return QZREG_WRITE_FAULT;
    }
}

long resultOfErrno(int err) {
    switch (err) {
        case ENOENT:
            return QZREG_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return QZREG_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
            return QZREG_DISK_FULL;
        case ENOTDIR:
            return QZREG_BAD_DB;
        default:
            return QZREG_WRITE_FAULT;
    }
}

// Creates the directories of a file's path; mode for those it makes.
long makeParentDirectories(const std::string& file, mode_t mode) {
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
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

// The connection's statement for sql, prepared on first use and kept: the
// same few statements run for every value read.
int prepared(Hive::Connection& c, const char* sql, sqlite3_stmt*& stmt) {
    for (const auto& entry : c.statements)
        if (entry.first == sql || std::strcmp(entry.first, sql) == 0) {
            stmt = entry.second;
            return SQLITE_OK;
        }
    int rc = sqlite3_prepare_v3(c.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc == SQLITE_OK) c.statements.emplace_back(sql, stmt);
    return rc;
}

void closeConnection(Hive::Connection& c);

// A connection to a file that was replaced closes without the checkpoint
// and WAL removal of a normal close, which go by file name and would reach
// the new file's WAL.
void closeStale(Hive::Connection& c) {
    sqlite3_db_config(c.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    closeConnection(c);
}

void closeConnection(Hive::Connection& c) {
    for (const auto& entry : c.statements) sqlite3_finalize(entry.second);
    c.statements.clear();
    sqlite3_close_v2(c.db);
    c.db = nullptr;
}

class Statement {
  public:
    Statement(Hive::Connection& c, const char* sql) : m_stmt(nullptr) { m_rc = prepared(c, sql, m_stmt); }
    ~Statement() { sqlite3_reset(m_stmt); }  // ends the statement's read; it stays prepared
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
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }
    KeyId id(int column) const { return sqlite3_column_int64(m_stmt, column); }

  private:
    sqlite3_stmt* m_stmt;
    int m_rc;
};

// A connection serves again only the file it opened (a hive deleted and
// made again is another file), and only while the file is unchanged: its
// page cache would hide a change that did not go through SQLite, and an
// immutable connection does not look for changes at all.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The process's idle connections. Opening a hive costs far more than a
// read (schema, WAL index), and start-up reads thousands of values. A forked
// child leaves its parent's connections alone: SQLite forbids using them
// there, and closing them could touch the parent's locks.
class ConnectionPool {
  public:
    // Never destroyed, so that calls from other exit handlers still work;
    // the idle connections are closed at exit, which ends their WAL files.
    static ConnectionPool& instance() {
        static ConnectionPool* pool = create();
        return *pool;
    }

    bool take(const std::string& file, Hive::Mode mode, const struct stat& now, Hive::Connection& out) {
        std::lock_guard<std::mutex> lock(m_mutex);
        forgetParentConnections();
        for (std::size_t i = m_idle.size(); i-- > 0;) {
            Hive::Connection& c = m_idle[i];
            if (c.mode != mode || c.file != file) continue;
            if (!sameFile(c.opened, now)) {
                closeStale(c);
                m_idle.erase(m_idle.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            out = c;
            m_idle.erase(m_idle.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        return false;
    }

    void give(const Hive::Connection& c) {
        std::lock_guard<std::mutex> lock(m_mutex);
        forgetParentConnections();
        if (c.pid != m_pid) return;  // opened in the parent, before a fork
        if (m_idle.size() >= kMaxIdle) {
            Hive::Connection spare = c;
            closeConnection(spare);
        } else {
            m_idle.push_back(c);
        }
    }

  private:
    static const std::size_t kMaxIdle = 16;

    ConnectionPool() : m_pid(getpid()) {}
    static ConnectionPool* create() {
        ConnectionPool* pool = new ConnectionPool;
        std::atexit([] { instance().closeIdle(); });
        return pool;
    }
    void closeIdle() {
        std::lock_guard<std::mutex> lock(m_mutex);
        forgetParentConnections();
        for (Hive::Connection& c : m_idle) {
            struct stat now;
            if (stat(c.file.c_str(), &now) == 0 && sameFile(c.opened, now))
                closeConnection(c);
            else
                closeStale(c);
        }
        m_idle.clear();
    }
    void forgetParentConnections() {
        if (m_pid == getpid()) return;
        m_idle.clear();
        m_pid = getpid();
    }

    std::mutex m_mutex;
    pid_t m_pid;
    std::vector<Hive::Connection> m_idle;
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

long Hive::run(const char* sql) {
    int rc = Statement(m_conn, sql).step();
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

// A writer takes the write lock at once: upgrading a read lock later could
// deadlock with another writer.
long Hive::begin(Mode mode) {
    const long r = run(mode == ForWrite ? "BEGIN IMMEDIATE" : "BEGIN");
    m_inTransaction = r == QZREG_OK;
    return r;
}

long Hive::exec(const char* sql) {
    int rc = sqlite3_exec(m_conn.db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? QZREG_OK : fail(rc);
}

long Hive::open(const std::string& file, enumRegRoot root, Mode mode) {
    m_conn.mode = mode;
    int flags = SQLITE_OPEN_NOMUTEX |
                (mode == ForWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
    if (mode == ForWrite) {
        long made = makeParentDirectories(file, root == eRegRootUser ? 0700 : 0755);
        if (made < 0) return made;
    }
    int rc = sqlite3_open_v2(file.c_str(), &m_conn.db, flags, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(m_conn.db, 1);
    sqlite3_busy_timeout(m_conn.db, gBusyTimeoutMs.load());
    if (mode == ForRead) return QZREG_OK;
    if (sqlite3_db_readonly(m_conn.db, "main") == 1) return QZREG_ACCESS_DENIED;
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
        Statement query(m_conn, "PRAGMA journal_mode");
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
    closeConnection(m_conn);
    int rc = sqlite3_open_v2(uriOf(file).c_str(), &m_conn.db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_extended_result_codes(m_conn.db, 1);
    return QZREG_OK;
}

long Hive::checkSchema(bool& empty) {
    empty = false;
    Statement app(m_conn, "PRAGMA application_id");
    int rc = app.step();
    if (rc != SQLITE_ROW) return fail(rc);
    if (app.id(0) == kApplicationId) return QZREG_OK;
    Statement tables(m_conn, "SELECT count(*) FROM sqlite_master");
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
    r = begin(mode);
    if (r < 0) return r;
    bool empty = false;
    r = checkSchema(empty);
    if (r == QZREG_ACCESS_DENIED && mode == ForRead) {
        m_inTransaction = false;
        r = openImmutable(file);
        if (r == QZREG_OK) r = begin(ForRead);
        if (r < 0) return r;
        r = checkSchema(empty);
    }
    if (r < 0) return r;
    if (empty) return mode == ForWrite ? createSchema() : QZREG_NOT_FOUND;
    return QZREG_OK;
}

void Hive::close() {
    bool clean = !m_inTransaction || run("ROLLBACK") == QZREG_OK;
    m_inTransaction = false;
    if (m_conn.db && clean && m_reusable)
        ConnectionPool::instance().give(m_conn);
    else
        closeConnection(m_conn);
    m_conn = Connection();
    m_reusable = false;
}

// An idle connection to the file, in a new transaction; false when there is
// none or it no longer serves (the slow path then says why).
bool Hive::resume(const std::string& file, Mode mode, const struct stat& now) {
    if (!ConnectionPool::instance().take(file, mode, now, m_conn)) return false;
    sqlite3_busy_timeout(m_conn.db, gBusyTimeoutMs.load());
    bool empty = false;
    if (begin(mode) == QZREG_OK) {
        m_reusable = checkSchema(empty) == QZREG_OK && !empty;
        if (m_reusable) return true;
    }
    close();
    return false;
}

// SQLite answers "busy" without waiting where waiting could deadlock (a
// journal-mode change, a lock upgrade); such attempts are made again until
// the busy timeout is spent.
long Hive::Begin(enumRegRoot root, Mode mode) {
    std::string file = qzreg::HivePath(root, mode == ForWrite);
    if (file.empty()) return QZREG_INVALID_PARAMETER;
    struct stat st;
    bool exists = stat(file.c_str(), &st) == 0;
    if (!exists && mode == ForRead) return resultOfErrno(errno);
    if (exists && resume(file, mode, st)) return QZREG_OK;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gBusyTimeoutMs.load());
    for (int round = 0;; ++round) {
        long r = attempt(file, root, mode);
        if (r == QZREG_OK && stat(file.c_str(), &m_conn.opened) == 0) {
            m_conn.file = file;
            m_conn.mode = mode;
            m_conn.pid = getpid();
            m_reusable = true;
        }
        if (r != QZREG_BUSY || std::chrono::steady_clock::now() >= deadline) return r;
        close();
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + (round * 7 + getpid()) % 20));
    }
}

// The connection stays open after the call, so the WAL is copied into the
// database and emptied now rather than at close: a reader that cannot use
// the WAL (an unwritable directory) sees the change too, and no WAL with
// frames outlives the database it belongs to. Readers in the way leave
// that to a later write: the checkpoint does not wait for them.
long Hive::Commit() {
    long r = run("COMMIT");
    if (r != QZREG_OK) return r;  // the destructor rolls back
    m_inTransaction = false;
    sqlite3_busy_timeout(m_conn.db, 0);
    sqlite3_wal_checkpoint_v2(m_conn.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(m_conn.db, gBusyTimeoutMs.load());
    stat(m_conn.file.c_str(), &m_conn.opened);  // the file as this write left it
    return r;
}

long Hive::FindKey(const std::string& expanded, KeyId& id) {
    std::vector<std::string> prefixes = foldedPrefixes(SplitKey(expanded));
    if (prefixes.empty()) return QZREG_NOT_FOUND;
    Statement find(m_conn, "SELECT id FROM keys WHERE fold=?1");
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
        Statement find(m_conn, "SELECT id, path FROM keys WHERE fold=?1");
        int rc = find.bind(1, prefixes[i]).step();
        if (rc == SQLITE_ROW) {
            parent = find.id(0);
            parentPath = find.blob(1);
            continue;
        }
        if (rc != SQLITE_DONE) return fail(rc);
        // A new key keeps the letter case of its existing parents.
        std::string path = parentPath.empty() ? parts[i] : parentPath + '\\' + parts[i];
        Statement insert(m_conn, "INSERT INTO keys(parent, path, fold) VALUES(?1, ?2, ?3)");
        rc = insert.bind(1, parent).bind(2, path).bind(3, prefixes[i]).step();
        if (rc != SQLITE_DONE) return fail(rc);
        parent = sqlite3_last_insert_rowid(m_conn.db);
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
    Statement del(m_conn, "DELETE FROM keys WHERE fold=?1 OR (fold>=?2 AND fold<?3)");
    int rc = del.bind(1, key).bind(2, key + '\\').bind(3, key + ']').step();
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::ReadValue(KeyId key, const std::string& name, std::string& text) {
    Statement read(m_conn, "SELECT data FROM vals WHERE key=?1 AND fold=?2");
    int rc = read.bind(1, key).bind(2, Fold(name)).step();
    if (rc == SQLITE_DONE) return QZREG_NOT_FOUND;
    if (rc != SQLITE_ROW) return fail(rc);
    text = read.blob(0);
    return QZREG_OK;
}

long Hive::WriteValue(KeyId key, const std::string& name, const std::string& text) {
    Statement write(m_conn,
                    "INSERT INTO vals(key, name, fold, data) VALUES(?1, ?2, ?3, ?4)"
                    " ON CONFLICT(key, fold) DO UPDATE SET data=excluded.data");
    int rc = write.bind(1, key).bind(2, name).bind(3, Fold(name)).bind(4, text).step();
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::DeleteValue(KeyId key, const std::string& name) {
    Statement del(m_conn, "DELETE FROM vals WHERE key=?1 AND fold=?2");
    int rc = del.bind(1, key).bind(2, Fold(name)).step();
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::SubKeys(KeyId parent, std::vector<std::string>& paths, std::vector<KeyId>& ids) {
    Statement list(m_conn, "SELECT id, path FROM keys WHERE parent IS ?1 ORDER BY id");
    list.bind(1, parent);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW) {
        ids.push_back(list.id(0));
        paths.push_back(list.blob(1));
    }
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::Values(KeyId key, std::vector<qzreg::Value>& values) {
    Statement list(m_conn, "SELECT name, data FROM vals WHERE key=?1 ORDER BY seq");
    list.bind(1, key);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW) values.push_back(qzreg::Value{list.blob(0), list.blob(1)});
    return rc == SQLITE_DONE ? QZREG_OK : fail(rc);
}

long Hive::KeyPath(KeyId key, std::string& path) {
    Statement read(m_conn, "SELECT path FROM keys WHERE id=?1");
    int rc = read.bind(1, key).step();
    if (rc == SQLITE_DONE) return QZREG_NOT_FOUND;
    if (rc != SQLITE_ROW) return fail(rc);
    path = read.blob(0);
    return QZREG_OK;
}

void SetBusyTimeoutMs(int milliseconds) { gBusyTimeoutMs.store(milliseconds < 0 ? 0 : milliseconds); }

}  // namespace qzreg_detail
