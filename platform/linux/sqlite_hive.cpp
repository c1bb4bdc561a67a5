#include "platform/linux/sqlite_hive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_codes.h"
#include "platform/folders.h"
#include "platform/linux/owned_file.h"

namespace vt::platform {

namespace {

// Numbers of the registry's own failures (the rest are in error_codes.h).
constexpr uint32_t kErrorOpenFailed = 110;
constexpr uint32_t kErrorBusy = 170;
constexpr uint32_t kErrorBadDatabase = 1009;
constexpr uint32_t kErrorRegistryIoFailed = 1016;

// Key paths and value names compare with NOCASE (ASCII case folding); WITHOUT
// ROWID keeps each value in the primary-key b-tree, one lookup per read.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS registry_values ("
                                " key_path TEXT NOT NULL COLLATE NOCASE,"
                                " name TEXT NOT NULL COLLATE NOCASE,"
                                " type INTEGER NOT NULL,"
                                " data BLOB NOT NULL,"
                                " PRIMARY KEY (key_path, name)"
                                ") WITHOUT ROWID";

constexpr const char* kReadSql = "SELECT type, data FROM registry_values WHERE key_path = ?1 AND name = ?2";
constexpr const char* kWriteSql =
    "INSERT INTO registry_values (key_path, name, type, data) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT (key_path, name) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr const char* kRemoveSql = "DELETE FROM registry_values WHERE key_path = ?1 AND name = ?2";
constexpr const char* kListSql = "SELECT name, type, data FROM registry_values WHERE key_path = ?1 ORDER BY name";

bool isPermissionErrno(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The number for a failed file or folder creation. A missing folder is 3, so
// that 2 keeps meaning "no such value".
uint32_t fileErrorNumber(int error)
{
    if (isPermissionErrno(error))
        return kErrorAccessDenied;
    if (error == ENOENT)
        return kErrorPathNotFound;
    return systemErrorFromErrno(error);
}

uint32_t errorNumber(int sqliteResult, int systemErrno)
{
    switch (sqliteResult & 0xFF) {
    case SQLITE_OK:
        return 0;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kErrorBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return kErrorAccessDenied;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return kErrorBadDatabase;
    case SQLITE_FULL:
        return kErrorDiskFull;
    case SQLITE_NOMEM:
        return kErrorNotEnoughMemory;
    case SQLITE_IOERR:
        return isPermissionErrno(systemErrno) ? kErrorAccessDenied : kErrorRegistryIoFailed;
    case SQLITE_CANTOPEN:
        if (isPermissionErrno(systemErrno) || systemErrno == ENOENT || systemErrno == ENOTDIR)
            return fileErrorNumber(systemErrno);
        return kErrorOpenFailed;
    default:
        return kErrorGenFailure;
    }
}

// Creates every missing folder above `file` with mode 0700 (existing
// folders keep their mode). Returns 0 or an errno value.
int createParentFolders(const std::filesystem::path& file)
{
    std::filesystem::path prefix;
    for (const auto& part : file.parent_path()) {
        prefix /= part;
        if (prefix == prefix.root_path())
            continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

// The database's own folder holds its journal files too: it must be a
// folder of this user (not a link), and one that others could use is
// narrowed to owner-only access. Checked on the opened folder, so that the
// folder checked is the one narrowed. Returns 0 or an errno value (EPERM
// with `problem` set when the folder is refused).
int checkDatabaseFolder(const std::filesystem::path& folder, std::string& problem)
{
    if (folder.empty())
        return 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link in the folder's place fails as "not a folder" too.
        const int openError = errno;
        struct stat link {};
        if (openError != ELOOP && (::lstat(folder.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)))
            return openError;
        problem = "its folder is a symbolic link";
        return EPERM;
    }
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (info.st_uid != ::geteuid()) {
        problem = "its folder belongs to another user";
        error = EPERM;
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
        error = errno;
    }
    ::close(fd);
    return error;
}

// Creates the database file with mode 0600 when it does not exist yet, so
// that SQLite (which gives its -wal and -shm files the same mode) never
// creates it world-readable, and checks one that exists: it must be a
// regular file (not a link), belong to this user or to root, and nobody
// else may write to it; one of this user's that others could read is
// narrowed to owner-only access. Returns 0 or an errno value (EPERM with
// `problem` set when the file is refused).
int preparePrivateFile(const std::filesystem::path& file, std::string& problem)
{
    const int fd = openOwnedFile(file, O_RDONLY | O_CREAT, OthersAccess::Narrow, problem);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

bool isDamagedDatabase(int sqliteResult)
{
    return (sqliteResult & 0xFF) == SQLITE_NOTADB || (sqliteResult & 0xFF) == SQLITE_CORRUPT;
}

// Moves a damaged database and its journal files aside to "<name>.damaged"
// (replacing an older one), so that a new file can take its place while
// the old content stays for whoever wants to look at it.
std::filesystem::path moveAside(const std::filesystem::path& file)
{
    std::filesystem::path aside = file;
    aside += ".damaged";
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path journal = file, journalAside = aside;
        journal += suffix;
        journalAside += suffix;
        std::error_code ignored;
        std::filesystem::remove(journalAside, ignored);
        std::filesystem::rename(journal, journalAside, ignored);
    }
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    return error ? std::filesystem::path() : aside;
}

// Runs `sql`, retrying while the file is busy, for at most `timeout`. Two
// processes that create the file at the same moment race on the switch to
// WAL mode, and SQLite reports the loser busy at once instead of calling its
// busy handler; waiting here is the same lock wait the busy timeout gives
// every other statement (a wait on another process, so real time).
int execWaitingOnBusy(sqlite3* db, const char* sql, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if ((result & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return result;
        sqlite3_sleep(1);
    }
}

// Resets a statement and drops its bindings when a call is done with it.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement_;
};

int bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A zero-length blob bound through a null pointer would be SQL NULL; bind
// an explicit empty blob instead.
int bindBlob(sqlite3_stmt* statement, int index, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return sqlite3_bind_zeroblob(statement, index, 0);
    return sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

HiveValue columnValue(sqlite3_stmt* statement, int typeColumn, int dataColumn)
{
    HiveValue value;
    value.type = static_cast<ValueType>(static_cast<uint32_t>(sqlite3_column_int64(statement, typeColumn)));
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, dataColumn));
    const int size = sqlite3_column_bytes(statement, dataColumn);
    if (bytes && size > 0)
        value.data.assign(bytes, bytes + size);
    return value;
}

} // namespace

std::optional<std::filesystem::path> defaultHivePath()
{
    auto folder = configFolder();
    if (!folder)
        return std::nullopt;
    return *folder / "pexlin" / "registry.db";
}

SqliteHive::SqliteHive(std::filesystem::path file, std::chrono::milliseconds busyTimeout)
    : file_(std::move(file)), busyTimeout_(busyTimeout)
{
}

SqliteHive::~SqliteHive()
{
    std::lock_guard<std::mutex> guard(mutex_);
    closeLocked();
}

std::string SqliteHive::lastErrorText() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return lastError_;
}

uint32_t SqliteHive::open()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return openLocked();
}

uint32_t SqliteHive::openLocked()
{
    if (db_)
        return 0;
    if (file_.empty())
        return failLocked("open", kErrorPathNotFound,
                          "no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");

    if (int error = createParentFolders(file_))
        return failLocked("open", fileErrorNumber(error),
                          "cannot create the folder of " + file_.string() + ": " + std::strerror(error));
    std::string problem;
    if (int error = checkDatabaseFolder(file_.parent_path(), problem)) {
        if (!problem.empty())
            return failLocked("open", kErrorAccessDenied, "refusing " + file_.string() + ": " + problem);
        return failLocked("open", fileErrorNumber(error),
                          "cannot use the folder of " + file_.string() + ": " + std::strerror(error));
    }
    if (int error = preparePrivateFile(file_, problem)) {
        if (!problem.empty())
            return failLocked("open", kErrorAccessDenied, "refusing " + file_.string() + ": " + problem);
        return failLocked("open", fileErrorNumber(error),
                          "cannot create " + file_.string() + ": " + std::strerror(error));
    }
    int result = openDatabaseLocked();
    if (isDamagedDatabase(result)) {
        // Settings are not worth a client that cannot start: keep the damaged
        // file aside and begin anew, and say so in the log.
        const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
        closeLocked();
        const std::filesystem::path aside = moveAside(file_);
        if (!aside.empty()) {
            reportHiveNotice("The settings database " + file_.string() + " was damaged (" + why +
                             "); it was moved to " + aside.string() + " and a new, empty one was made");
            problem.clear();
            if (int error = preparePrivateFile(file_, problem))
                return failLocked("open", problem.empty() ? fileErrorNumber(error) : kErrorAccessDenied,
                                  "cannot create " + file_.string() + ": " +
                                      (problem.empty() ? std::strerror(error) : problem));
            result = openDatabaseLocked();
        } else {
            result = SQLITE_NOTADB;
        }
    }
    if (result != SQLITE_OK) {
        const uint32_t error = failLocked((std::string("open (") + openStep_ + ")").c_str(), result);
        closeLocked();
        return error;
    }
    return 0;
}

int SqliteHive::openDatabaseLocked()
{
    // WAL lets readers run beside a writer. NORMAL synchronisation keeps
    // every commit atomic and durable across a crash of the process; only a
    // power cut may lose the last commits (the Windows registry flushes
    // lazily too). secure_delete overwrites what a change or a removal
    // frees, so that an old token or code does not stay readable in the
    // file's free space.
    const struct {
        const char* what;
        const char* sql;
        sqlite3_stmt** statement; // nullptr: run once
    } steps[] = {{"set WAL mode", "PRAGMA journal_mode=WAL", nullptr},
                 {"set synchronous mode", "PRAGMA synchronous=NORMAL", nullptr},
                 {"set secure delete", "PRAGMA secure_delete=ON", nullptr},
                 {"create the table", kSchema, nullptr},
                 {"prepare reading", kReadSql, &readStatement_},
                 {"prepare writing", kWriteSql, &writeStatement_},
                 {"prepare removing", kRemoveSql, &removeStatement_},
                 {"prepare listing", kListSql, &listStatement_}};
    openStep_ = "open";
    int result = sqlite3_open_v2(file_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout_.count()));
    for (const auto& entry : steps) {
        if (result != SQLITE_OK)
            break;
        openStep_ = entry.what;
        if (entry.statement)
            result = sqlite3_prepare_v3(db_, entry.sql, -1, SQLITE_PREPARE_PERSISTENT, entry.statement, nullptr);
        else
            result = execWaitingOnBusy(db_, entry.sql, busyTimeout_);
    }
    return result;
}

void SqliteHive::closeLocked()
{
    for (sqlite3_stmt** statement : {&readStatement_, &writeStatement_, &removeStatement_, &listStatement_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    // Closing also removes the -wal and -shm files when this was the last
    // connection.
    sqlite3_close(db_);
    db_ = nullptr;
}

uint32_t SqliteHive::failLocked(const char* operation, int sqliteResult)
{
    const int systemErrno = db_ ? sqlite3_system_errno(db_) : 0;
    std::string text = file_.string() + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(sqliteResult));
    text += " (SQLite " + std::to_string(db_ ? sqlite3_extended_errcode(db_) : sqliteResult);
    if (systemErrno)
        text += std::string(", ") + std::strerror(systemErrno);
    return failLocked(operation, errorNumber(sqliteResult, systemErrno), text + ")");
}

uint32_t SqliteHive::failLocked(const char* operation, uint32_t error, const std::string& text)
{
    lastError_ = std::string("registry ") + operation + " failed with " + std::to_string(error) + ": " + text;
    return error;
}

uint32_t SqliteHive::read(const std::string& keyPath, const std::string& name, HiveValue& out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (uint32_t error = openLocked())
        return error;
    StatementUse use(readStatement_);
    int result = bindText(readStatement_, 1, keyPath);
    if (result == SQLITE_OK)
        result = bindText(readStatement_, 2, name);
    if (result == SQLITE_OK)
        result = sqlite3_step(readStatement_);
    if (result == SQLITE_DONE)
        return kErrorFileNotFound;
    if (result != SQLITE_ROW)
        return failLocked("read", result);
    out = columnValue(readStatement_, 0, 1);
    return 0;
}

int SqliteHive::writeLocked(const std::string& keyPath, const std::string& name, const HiveValue& value)
{
    StatementUse use(writeStatement_);
    int result = bindText(writeStatement_, 1, keyPath);
    if (result == SQLITE_OK)
        result = bindText(writeStatement_, 2, name);
    if (result == SQLITE_OK)
        result = sqlite3_bind_int64(writeStatement_, 3, static_cast<uint32_t>(value.type));
    if (result == SQLITE_OK)
        result = bindBlob(writeStatement_, 4, value.data);
    if (result == SQLITE_OK)
        result = sqlite3_step(writeStatement_);
    return result == SQLITE_DONE ? SQLITE_OK : result;
}

uint32_t SqliteHive::write(const std::string& keyPath, const std::string& name, const HiveValue& value)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (uint32_t error = openLocked())
        return error;
    // One autocommit statement: SQLite takes the write lock before it reads,
    // so a concurrent writer makes it wait (busy timeout), never lose data.
    const int result = writeLocked(keyPath, name, value);
    return result == SQLITE_OK ? 0 : failLocked("write", result);
}

uint32_t SqliteHive::writeValues(const std::string& keyPath, const std::vector<HiveEntry>& values)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (uint32_t error = openLocked())
        return error;
    // IMMEDIATE takes the write lock at the start (waiting through the busy
    // handler), so the transaction cannot fail later on another writer.
    int result = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (size_t i = 0; result == SQLITE_OK && i < values.size(); ++i)
        result = writeLocked(keyPath, values[i].name, values[i].value);
    if (result == SQLITE_OK)
        result = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        return 0;
    const uint32_t error = failLocked("write", result);
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
}

uint32_t SqliteHive::remove(const std::string& keyPath, const std::string& name)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (uint32_t error = openLocked())
        return error;
    StatementUse use(removeStatement_);
    int result = bindText(removeStatement_, 1, keyPath);
    if (result == SQLITE_OK)
        result = bindText(removeStatement_, 2, name);
    if (result == SQLITE_OK)
        result = sqlite3_step(removeStatement_);
    if (result != SQLITE_DONE)
        return failLocked("remove", result);
    return sqlite3_changes(db_) > 0 ? 0 : kErrorFileNotFound;
}

uint32_t SqliteHive::list(const std::string& keyPath, std::vector<HiveEntry>& out)
{
    std::lock_guard<std::mutex> guard(mutex_);
    out.clear();
    if (uint32_t error = openLocked())
        return error;
    StatementUse use(listStatement_);
    int result = bindText(listStatement_, 1, keyPath);
    std::vector<HiveEntry> entries;
    while (result == SQLITE_OK || result == SQLITE_ROW) {
        result = sqlite3_step(listStatement_);
        if (result == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(listStatement_, 0));
            entries.push_back({std::string(text ? text : "", sqlite3_column_bytes(listStatement_, 0)),
                               columnValue(listStatement_, 1, 2)});
        }
    }
    if (result != SQLITE_DONE)
        return failLocked("list", result);
    out = std::move(entries);
    return 0;
}

Hive& defaultHive()
{
    // Created on first use and never destroyed: worker threads may still
    // read settings while the process exits. SQLite recovers the WAL at the
    // next open just as after a crash.
    static SqliteHive* hive = new SqliteHive(defaultHivePath().value_or(std::filesystem::path()));
    return *hive;
}

} // namespace vt::platform
